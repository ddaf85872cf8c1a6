/*
 * Checks the text helpers: path resolution, hexadecimal parsing, conversion between Latin-1, UTF-8
 * and UTF-16, trimming, splitting and lenient number reading. They report bad input in different
 * ways: resolve_path and hex_to_dec raise string_error, the conversions return an empty string,
 * and to_rounded_int skips what it cannot use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/stdext/exception.h"
#include "framework/stdext/string.h"

namespace {

TEST(ResolvePath, RelativeFilesResolveBesideTheirSource)
{
    EXPECT_EQ(stdext::resolve_path("img.png", "/modules/game/main.lua"), "/modules/game/img.png");
    EXPECT_EQ(stdext::resolve_path("/data/img.png", "/modules/game/main.lua"), "/data/img.png");
    EXPECT_EQ(stdext::resolve_path("/x", "nosource"), "/x");
    // An empty file name leaves just the directory part of the source, with its slash.
    EXPECT_EQ(stdext::resolve_path("", "/modules/game/"), "/modules/game/");
    EXPECT_EQ(stdext::resolve_path("a.otui", "rel/b.lua"), "rel/a.otui");
    try {
        // With no slash in the source there is no directory to put in front of a relative name, so
        // this raises. The absolute "/x" above never needs one.
        stdext::resolve_path("img.png", "main.lua");
        FAIL() << "no exception";
    } catch (const stdext::string_error& e) {
        EXPECT_STREQ(e.what(), "Invalid source path 'main.lua' for file 'img.png'");
    }
}

TEST(HexToDec, ReadsLeadingDigits)
{
    EXPECT_EQ(stdext::hex_to_dec("ff"), 255u);
    EXPECT_EQ(stdext::hex_to_dec("FFxyz"), 255u);
    EXPECT_EQ(stdext::hex_to_dec("0x1f"), 0u) << "the parse stops at the x";
    // Sixteen digits fill 64 bits exactly. The list below has two values of seventeen digits that
    // no longer fit, the second being 2^64 itself.
    EXPECT_EQ(stdext::hex_to_dec("ffffffffffffffff"), UINT64_MAX);
    EXPECT_EQ(stdext::hex_to_dec("00000000000000000000001"), 1u) << "leading zeros do not overflow";
    for (const char* bad : {"", "g1", " 1", "fffffffffffffffff", "10000000000000000"}) {
        try {
            stdext::hex_to_dec(bad);
            ADD_FAILURE() << '"' << bad << "\" did not raise";
        } catch (const stdext::string_error& e) {
            EXPECT_STREQ(e.what(), "Invalid hexadecimal input");
        }
    }
}

TEST(Utf, Latin1RoundTrip)
{
    EXPECT_EQ(stdext::latin1_to_utf8("caf\xe9"), "caf\xc3\xa9");
    // The explicit lengths are needed because the text holds a zero byte, at which a plain literal
    // would end.
    EXPECT_EQ(stdext::latin1_to_utf8(std::string("\x00\x7f\x80\xff", 4)), std::string("\x00\x7f\xc2\x80\xc3\xbf", 6));

    EXPECT_EQ(stdext::utf8_to_latin1("\xc3\xa9"), "\xe9");
    EXPECT_EQ(stdext::utf8_to_latin1("a\tb\nc\rd"), "a\tb\nc\rd");
    EXPECT_EQ(stdext::utf8_to_latin1("x\xe2\x82\xacy"), "xy") << "U+20AC is dropped";
    // U+0001 and U+0085 are removed, while U+00A0, the first code after the upper control range,
    // stays. Tab, line feed and carriage return are the controls that survive, as shown above.
    EXPECT_EQ(stdext::utf8_to_latin1("\x01\xc2\x85\xc2\xa0"), "\xa0") << "controls are dropped";
    // A valid character outside Latin-1 costs only itself, but one malformed byte empties the
    // whole result, including the good "abc" before it.
    EXPECT_EQ(stdext::utf8_to_latin1("abc\x80"), "") << "a lone continuation byte";
    EXPECT_EQ(stdext::utf8_to_latin1("\xc0\xaf"), "") << "overlong form";
}

TEST(Utf, Utf16Conversions)
{
    EXPECT_EQ(stdext::utf8_to_utf16("a\xc3\xa9\xe2\x82\xac"), (std::wstring{L'a', 0xe9, 0x20ac}));
    // U+1F600 becomes the pair 0xD7C0 + (cp >> 10), 0xDC00 + (cp & 0x3ff).
    EXPECT_EQ(stdext::utf8_to_utf16("\xf0\x9f\x98\x80"), (std::wstring{wchar_t(0xd83d), wchar_t(0xde00)}));
    EXPECT_EQ(stdext::utf8_to_utf16("ok\xff"), L"");
    EXPECT_EQ(stdext::utf8_to_utf16("\xed\xa0\x80"), L"") << "an encoded surrogate is invalid";

    EXPECT_EQ(stdext::utf16_to_utf8(std::wstring{wchar_t(0xd83d), wchar_t(0xde00)}), "\xf0\x9f\x98\x80");
    EXPECT_EQ(stdext::utf16_to_utf8(L"a\u00e9"), "a\xc3\xa9");
    EXPECT_EQ(stdext::utf16_to_utf8(std::wstring{L'a', wchar_t(0xd83d)}), "") << "lone high surrogate";
    EXPECT_EQ(stdext::utf16_to_utf8(std::wstring{wchar_t(0xde00), L'a'}), "") << "lone low surrogate";
    EXPECT_EQ(stdext::utf16_to_utf8(std::wstring{wchar_t(0xd83d), L'a'}), "") << "high surrogate without low";
    // Relies on a wchar_t wider than 16 bits, which can hold a whole code point; such a unit is
    // refused, not encoded.
    EXPECT_EQ(stdext::utf16_to_utf8(std::wstring{L'a', wchar_t(0x1f600)}), "") << "not a 16-bit unit";
}

TEST(Text, CaseAndWhiteSpaceEdits)
{
    // Has all six white-space characters of the C locale around the words, and one blank inside
    // that only eraseWhiteSpace may remove.
    std::string text = "  \t Hello World\n\v\f\r ";
    std::string copy = text;
    stdext::ltrim(copy);
    EXPECT_EQ(copy, "Hello World\n\v\f\r ");
    copy = text;
    stdext::rtrim(copy);
    EXPECT_EQ(copy, "  \t Hello World");
    copy = text;
    stdext::trim(copy);
    EXPECT_EQ(copy, "Hello World");
    copy = text;
    stdext::eraseWhiteSpace(copy);
    EXPECT_EQ(copy, "HelloWorld");
    stdext::tolower(copy);
    EXPECT_EQ(copy, "helloworld");

    std::string blanks = " \t ";
    stdext::trim(blanks);
    EXPECT_EQ(blanks, "");
}

TEST(Split, SeparatorRunsGiveNoEmptyPieces)
{
    using Pieces = std::vector<std::string>;
    // Each character of the second argument is a separator by itself, and runs of them count as
    // one, also at the ends.
    EXPECT_EQ(stdext::split("  a,,b ", " ,"), (Pieces{"a", "b"}));
    EXPECT_EQ(stdext::split("a;b;;c", ";"), (Pieces{"a", "b", "c"}));
    // With no separators the text stays in one piece, blank included.
    EXPECT_EQ(stdext::split("whole text", ""), (Pieces{"whole text"}));
    EXPECT_EQ(stdext::split("", ","), Pieces{});
    EXPECT_EQ(stdext::split(",,,", ","), Pieces{});
    EXPECT_EQ(stdext::split("abc", ","), (Pieces{"abc"}));
}

TEST(ToRoundedInt, LenientNumberText)
{
    const struct
    {
        const char* text;
        int64_t value;
    } cases[] = {
        {"12.5px", 13}, {"-3.4", -3}, {"1.05", 1}, {".7", 1}, {"-0.5", -1}, {"", 0},      {"px", 0},
        {"-", 0},       {"4-2", 42},  {"10%", 10}, {"9.99", 10}, {"1.4999", 1}, {"12.", 12},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stdext::to_rounded_int(c.text), c.value) << '"' << c.text << '"';
    EXPECT_NO_THROW(stdext::to_rounded_int(std::string(400, '9'))) << "long digit runs wrap, not overflow";
}

} // namespace
