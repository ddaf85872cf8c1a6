/*
 * Pins down which texts stdext::cast accepts for each target type and what happens to the target
 * when it refuses. The checking form returns false and leaves the target as it was, the value form
 * for int raises cast_exception, and safe_cast turns a failure into 0. The rules differ by type:
 * blanks, empty text and exponents that one accepts, another rejects.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "framework/core/color.h"
#include "framework/stdext/cast.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/rect.h"

namespace {

// One text with the expected verdict; value counts only where ok is true.
struct DoubleCase
{
    const char* text;
    bool ok;
    double value;
};

TEST(Cast, DoubleAcceptsOnlyPlainDecimalText)
{
    const DoubleCase cases[] = {
        {"-1.5", true, -1.5}, {"42", true, 42}, {"0.25", true, 0.25}, {"", true, 0},       {"-", true, 0},
        {"1.", false, 0},     {".5", false, 0}, {"1-2", false, 0},    {"1.2.3", false, 0}, {"+1", false, 0},
        {" 1", false, 0},     {"1 ", false, 0}, {"1e5", false, 0},    {"abc", false, 0},
    };
    for (const auto& c : cases) {
        // 99 is not the value of any accepted text, so a refused cast that still wrote to its
        // target would show.
        double out = 99;
        EXPECT_EQ(stdext::cast(c.text, out), c.ok) << '"' << c.text << '"';
        EXPECT_DOUBLE_EQ(out, c.ok ? c.value : 99) << '"' << c.text << '"';
    }
}

TEST(Cast, StreamRuleNeedsTheWholeText)
{
    uint16_t u16 = 7;
    EXPECT_TRUE(stdext::cast("65535", u16));
    EXPECT_EQ(u16, 65535);
    EXPECT_TRUE(stdext::cast(" 12", u16)) << "leading blanks are skipped";
    EXPECT_EQ(u16, 12);
    // Blanks are skipped only in front. Whatever is left after the number, even a blank, fails the
    // cast.
    EXPECT_FALSE(stdext::cast("12 ", u16)) << "trailing blanks fail";
    EXPECT_FALSE(stdext::cast("65536", u16)) << "out of range";
    EXPECT_FALSE(stdext::cast("12x", u16));
    EXPECT_FALSE(stdext::cast("", u16));
    EXPECT_EQ(u16, 12) << "a failed cast leaves the target alone";

    int i = 0;
    EXPECT_TRUE(stdext::cast("-2147483648", i));
    EXPECT_EQ(i, INT32_MIN);
    EXPECT_FALSE(stdext::cast("2147483648", i));

    float f = 0;
    EXPECT_TRUE(stdext::cast("1e3", f));
    EXPECT_FLOAT_EQ(f, 1000.0f);
}

TEST(Cast, SizeAndRect)
{
    Size size;
    EXPECT_TRUE(stdext::cast("32 16", size));
    EXPECT_EQ(size, Size(32, 16));
    EXPECT_FALSE(stdext::cast("32", size));
    EXPECT_FALSE(stdext::cast("32 16 8", size));

    Rect rect;
    ASSERT_TRUE(stdext::cast("10 20 30 40", rect));
    EXPECT_EQ(rect.topLeft(), Point(10, 20));
    // Corners are inclusive: 10 + 30 - 1 = 39 and 20 + 40 - 1 = 59.
    EXPECT_EQ(rect.bottomRight(), Point(39, 59));
    EXPECT_EQ(rect.width(), 30);
    EXPECT_FALSE(stdext::cast("10 20 30", rect));
    EXPECT_FALSE(stdext::cast("10 20 30 40 ", rect));
}

TEST(Cast, ColorUsesTheColourReaderAndNeverThrows)
{
    Color color = Color::black;
    EXPECT_TRUE(stdext::cast("#ff000080", color));
    // Eight digits carry the alpha last: 0x80 is 128.
    EXPECT_EQ(color, Color(255, 0, 0, 128));
    EXPECT_TRUE(stdext::cast("rgb(1, 2, 3)", color)) << "a functional form may hold blanks";
    EXPECT_EQ(color, Color(1, 2, 3));
    EXPECT_FALSE(stdext::cast("nosuchcolour", color));
    EXPECT_FALSE(stdext::cast(" #ff0000", color)) << "blanks before the hash take the word path";
    EXPECT_FALSE(stdext::cast("red ", color)) << "trailing blank";
    // The reader raises for these; the checking form reports failure instead.
    EXPECT_NO_THROW(EXPECT_FALSE(stdext::cast("#gg0000", color)));
    EXPECT_NO_THROW(EXPECT_FALSE(stdext::cast("rgb(a,b,c)", color)));
    // Still the colour of the last successful cast, after five failures.
    EXPECT_EQ(color, Color(1, 2, 3));
}

TEST(Cast, IntValueForm)
{
    EXPECT_EQ(stdext::cast<int>("-17"), -17);
    EXPECT_EQ(stdext::cast<int>("0042"), 42);
    EXPECT_EQ(stdext::cast<int>(""), 0);
    EXPECT_EQ(stdext::cast<int>("-"), 0);
    EXPECT_EQ(stdext::cast<int>("2147483647"), 2147483647);
    EXPECT_EQ(stdext::cast<int>("-2147483648"), -2147483647 - 1);
    // The value is atol's, which the int then takes in its low 32 bits.
    EXPECT_EQ(stdext::cast<int>("2147483648"), -2147483647 - 1);
    // -2147483649 is 0xFFFFFFFF7FFFFFFF in 64 bits; its low half, 0x7FFFFFFF, is the largest int.
    EXPECT_EQ(stdext::cast<int>("-2147483649"), 2147483647);
    // 4294967298 is 2^32 + 2, so the low 32 bits hold 2.
    EXPECT_EQ(stdext::cast<int>("4294967298"), 2);
    // The largest 64-bit long has all its low 32 bits set, which reads as -1 in an int. This row
    // needs a platform with a 64-bit long.
    EXPECT_EQ(stdext::cast<int>("99999999999999999999"), -1) << "atol saturates at the largest long";
    for (const char* bad : {"1 2", "+5", "5-", "1.5", " 5", "x", "--1"}) {
        try {
            stdext::cast<int>(bad);
            // Reached only when nothing was raised. The failure is not fatal, so the remaining
            // texts are still tried.
            ADD_FAILURE() << '"' << bad << "\" did not raise";
        } catch (const stdext::cast_exception& e) {
            EXPECT_STREQ(e.what(), "failed to cast value");
        }
    }
}

// Follows the stream rule and not that of cast<int>: a leading blank passes here but raises there.
// A caller cannot tell a failed cast from the text "0".
TEST(Cast, SafeCastGivesZeroOnFailure)
{
    EXPECT_EQ(stdext::safe_cast<uint32_t>("12"), 12u);
    EXPECT_EQ(stdext::safe_cast<uint32_t>(" 12"), 12u);
    EXPECT_EQ(stdext::safe_cast<uint32_t>("12 "), 0u);
    EXPECT_EQ(stdext::safe_cast<uint32_t>("4294967295"), 4294967295u);
    EXPECT_EQ(stdext::safe_cast<uint32_t>("4294967296"), 0u);
    EXPECT_EQ(stdext::safe_cast<uint32_t>("abc"), 0u);
    EXPECT_EQ(stdext::safe_cast<uint32_t>(""), 0u);
}

} // namespace
