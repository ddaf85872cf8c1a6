/*
 * Pins down how text becomes a Color and how a Color stores its channels. Text goes in through the
 * stream operator, which may stop partway through its input, or through stdext::cast, which also
 * demands that nothing is left over. Unknown text is reported as a failure and leaves the colour
 * alone, while a malformed number inside a recognised form raises an exception. The later tests
 * cover the packed integer, the float channels and the 8-bit palette.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "framework/core/color.h"
#include "framework/stdext/cast.h"
#include "framework/stdext/exception.h"

namespace {

struct Rgba
{
    int r, g, b, a;
};

void expectColor(const Color& color, Rgba want, const std::string& context)
{
    EXPECT_EQ(color.r(), want.r) << context;
    EXPECT_EQ(color.g(), want.g) << context;
    EXPECT_EQ(color.b(), want.b) << context;
    EXPECT_EQ(color.a(), want.a) << context;
}

struct ParseCase
{
    const char* text;
    Rgba want;
};

TEST(ColorReader, AcceptedForms)
{
    // A short hash form doubles its digits, so the 8 in #f008 is 0x88 = 136. An alpha without a
    // point, exponent or percent sign is a byte (1 stays 1), otherwise a fraction (1.0 gives 255).
    // Channels out of range are clamped, 300 to 255 and -5 to 0. Names match in their exact case
    // first and then without regard to case: green is (0, 255, 0), Green and GREEN are (0, 128,
    // 0).
    const ParseCase cases[] = {
        {"#f00", {255, 0, 0, 255}},
        {"#ff0000", {255, 0, 0, 255}},
        {"#FF0000", {255, 0, 0, 255}},
        {"#f008", {255, 0, 0, 136}},
        {"#12345678", {0x12, 0x34, 0x56, 0x78}},
        {"#0g0000", {0, 0, 0, 255}}, // a pair is read up to its first non-digit
        {"rgb(255, 128, 0)", {255, 128, 0, 255}},
        {"rgb(255,128,0)", {255, 128, 0, 255}},
        {"rgb(100%,50%,0%)", {255, 128, 0, 255}},
        {"rgb(300,-5,7)", {255, 0, 7, 255}},
        {"rgb(1,2,3) ", {1, 2, 3, 255}}, // trailing blanks after a functional form are consumed
        {"rgba(255,0,0,0.5)", {255, 0, 0, 128}},
        {"rgba(255,0,0,1)", {255, 0, 0, 1}},
        {"rgba(255,0,0,1.0)", {255, 0, 0, 255}},
        {"rgba(0,0,0,50%)", {0, 0, 0, 128}},
        {"rgba(0,0,0,5e-1)", {0, 0, 0, 128}},
        {"rgba(0,0,0,2.5)", {0, 0, 0, 255}},
        {"rgba(0,0,0,999)", {0, 0, 0, 255}},
        {"hsl(120,100%,50%)", {0, 255, 0, 255}},
        {"hsl(0,0%,50%)", {128, 128, 128, 255}},
        {"hsl(0,100%,25%)", {128, 0, 0, 255}}, // 127.5 rounds away from zero
        {"hsl(-120, 100%, 50%)", {0, 0, 255, 255}},
        {"hsl(480,1,0.5)", {0, 255, 0, 255}}, // fractions without "%", hue wrapped
        {"hsla(240,100%,50%,0.5)", {0, 0, 255, 128}},
        {"hsl(60,100%,150%)", {255, 255, 255, 255}},
        {"alpha", {0, 0, 0, 0}},
        {"green", {0, 255, 0, 255}},
        {"Green", {0, 128, 0, 255}},
        {"GREEN", {0, 128, 0, 255}},
        {"orange", {255, 140, 0, 255}},
        {"Orange", {255, 165, 0, 255}},
        {"darkRed", {128, 0, 0, 255}},
        {"darkred", {139, 0, 0, 255}},
        {"lightGray", {192, 192, 192, 255}},
        {"gray", {160, 160, 160, 255}},
        {"grey", {128, 128, 128, 255}},
        {"aliceblue", {240, 248, 255, 255}},
        {"RebeccaPurple", {102, 51, 153, 255}},
        {"yellowgreen", {154, 205, 50, 255}},
        {"transparent", {0, 0, 0, 0}},
        {"TRANSPARENT", {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Color color = Color::black;
        EXPECT_TRUE(stdext::cast(c.text, color)) << c.text;
        expectColor(color, c.want, c.text);
    }
}

TEST(ColorReader, RejectedWordsAreUnreadAndKeepTheColour)
{
    // A partly readable text such as rgb(1, 2) is put back whole, inner blank included, so its
    // position is 0. Leading blanks stay skipped, which gives 2 for the indented name.
    const struct
    {
        const char* text;
        std::streamoff position; // where the stream stands afterwards
    } cases[] = {
        {"#ff000", 0},       {"#ff00000", 0},      {"#ff", 0},          {"#", 0},        {"nosuchcolour", 0},
        {"  notacolour", 2}, {"rgba(255,0,0)", 0}, {"rgb(1,2,3,4)", 0}, {"hsl(1,2)", 0}, {"hsla(1,2,3)", 0},
        {"rgb(1, 2)", 0},    {"rgb(1,2", 0},       {"hsl(1, 2", 0},     {"Alpha", 0},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        Color color = Color::blue;
        in >> color;
        EXPECT_EQ(color, Color::blue) << c.text;
        // tellg gives -1 while the stream is in its fail state, so the state has to be cleared
        // first.
        in.clear();
        EXPECT_EQ(static_cast<std::streamoff>(in.tellg()), c.position) << c.text;
        EXPECT_FALSE(stdext::cast(c.text, color)) << c.text;
    }

    Color color = Color::blue;
    EXPECT_FALSE(stdext::cast(" #ff0000", color)) << "blanks before the hash take the word path";
    EXPECT_FALSE(stdext::cast("red ", color)) << "names leave trailing blanks unread";
}

TEST(ColorReader, ReadsOneColourAtATime)
{
    // The rgb form takes the blank behind it, so the next read starts right at the hash. A blank
    // left there would send #00ff00 down the word path, which rejects it. Before the two names a
    // blank does no harm.
    std::istringstream in("rgb(1, 2, 3) #00ff00 teal Teal");
    Color a, b, c, d;
    in >> a >> b >> c >> d;
    EXPECT_FALSE(in.fail());
    expectColor(a, {1, 2, 3, 255}, "a");
    expectColor(b, {0, 255, 0, 255}, "b");
    expectColor(c, {0, 255, 255, 255}, "c");
    expectColor(d, {0, 128, 128, 255}, "d");
}

TEST(ColorReader, ConversionErrorsLeaveTheReader)
{
    const auto read = [](const char* text) {
        std::istringstream in(text);
        Color color;
        in >> color;
    };
    // These have the outline of a functional form, so their arguments are converted, and one
    // without a number raises instead of counting as an unknown word.
    const struct
    {
        const char* text;
        const char* message;
    } invalid[] = {{"rgb(a,0,0)", "invalid stoi argument"},
                   {"rgb(,0,0)", "invalid stoi argument"},
                   {"rgba(0,0,0,x)", "invalid stoi argument"}};
    for (const auto& c : invalid) {
        try {
            read(c.text);
            ADD_FAILURE() << c.text << " did not raise";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
    }
    try {
        read("rgb(99999999999,0,0)");
        ADD_FAILURE() << "no out-of-range error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "stoi argument out of range");
    }
    try {
        // A pair must begin with a hexadecimal digit: 0g in the accepted #0g0000 reads as 0, but
        // gg has nothing to read.
        read("#gg0000");
        ADD_FAILURE() << "no hexadecimal error";
    } catch (const stdext::string_error& e) {
        EXPECT_STREQ(e.what(), "Invalid hexadecimal input");
    }
}

TEST(Color, ConstructionAndPackedForm)
{
    const Color color(1, 2, 3, 4);
    EXPECT_EQ(color.rgba(), 0x04030201u) << "red in the low byte";
    EXPECT_FLOAT_EQ(color.rF(), 1 * 0.003921569f);
    EXPECT_FLOAT_EQ(color.aF(), 4 * 0.003921569f);
    EXPECT_EQ(Color(0x04030201u), color);

    // The cast truncates, so a factor below 1/255 could turn v into v - 1. The constant
    // 0.003921569 is 1/255 rounded up.
    for (int v = 0; v < 256; ++v)
        ASSERT_EQ(static_cast<int>(Color(v, v, v, v).rF() * 255.0f), v) << "float channel gives back " << v;

    // 300 is 0x12c, whose low byte is 44. The text reader clamps the same number to 255.
    const Color wide(300, 0, 0, 255);
    EXPECT_EQ(wide.r(), 300 & 0xff) << "the packed form takes the low byte";

    Color edited = Color::black;
    edited.setRed(256 + 7);
    edited.setGreen(8);
    edited.setBlue(9);
    edited.setAlpha(10);
    expectColor(edited, {7, 8, 9, 10}, "setters");
    EXPECT_FLOAT_EQ(edited.rF(), 7 * 0.003921569f);
    EXPECT_EQ(edited.rgba(), 0x0a090807u);

    expectColor(Color(), {255, 255, 255, 255}, "default");
    expectColor(Color("nosuchcolour"), {255, 255, 255, 255}, "rejected text leaves white");
    expectColor(Color(""), {255, 255, 255, 255}, "empty text");
    expectColor(Color("#10203040"), {16, 32, 48, 64}, "text");
    expectColor(Color::orange, {255, 140, 0, 255}, "constant");
    expectColor(Color::alpha, {0, 0, 0, 0}, "constant");

    std::ostringstream out;
    out << Color(255, 128, 0, 10);
    EXPECT_EQ(out.str(), "#ff80000a");
}

TEST(Color, From8bitPalette)
{
    // An index is 36 * r + 6 * g + b with digits from 0 to 5, each worth 51, so 215 is 5, 5, 5.
    expectColor(Color::from8bit(215, 1.0f), {255, 255, 255, 255}, "215");
    expectColor(Color::from8bit(1), {0, 0, 51, 255}, "1");
    expectColor(Color::from8bit(36 + 2 * 6 + 3), {51, 102, 153, 255}, "51");
    expectColor(Color::from8bit(215, 0.5f), {127, 127, 127, 255}, "brightness truncates");
    // The truncated product packs its low byte, as an integer channel does.
    expectColor(Color::from8bit(215, 1.5f), {126, 126, 126, 255}, "382 keeps its low byte");
    expectColor(Color::from8bit(1, 2.0f), {0, 0, 102, 255}, "within range");
    expectColor(Color::from8bit(215, -1.0f), {1, 1, 1, 255}, "-255 keeps its low byte");
    expectColor(Color::from8bit(215, std::numeric_limits<float>::quiet_NaN()), {0, 0, 0, 255}, "NaN brightness");
    // Index 0 and those outside 1 to 215 give a packed 0, which has alpha 0 as well and so is not
    // opaque black.
    for (const int index : {0, 216, -1, 255}) EXPECT_EQ(Color::from8bit(index).rgba(), 0u) << index;
}

} // namespace
