/*
 * Wraps short strings to a pixel width and compares the result byte for byte, then checks that
 * colour runs still cover their characters afterwards. The fixture's font has fixed widths, which
 * makes the break points easy to work out by hand. wrapText returns the wrapped string and, when
 * it is given runs, rewrites their start bytes in place, so that they refer to the returned text.
 */
#include <gtest/gtest.h>

#include "fontfixture.h"

namespace {

using namespace fonts;

// Every glyph of the wrapping font is 5 wide and the space 3: a multi-byte character measures
// 5 per byte.
constexpr const char* FixedKeys = "  fixed-glyph-width: 5\n  space-width: 3\n";

class TextWrapTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { FontFiles::startServices(); }
    static void TearDownTestSuite() { FontFiles::stopServices(); }
    void SetUp() override { m_font = gridFont(m_files, FixedKeys); }

    FontFiles m_files;
    BitmapFontPtr m_font;
};

// As the case names show, hyphens 0 means none, 1 manual and 2 auto, while overflowWrap 0 is
// normal and 2 anywhere. Fields not set here keep their defaults.
TextWrapOptions options(int overflowWrap, int hyphens, bool keepCjk = false)
{
    TextWrapOptions result;
    result.overflowWrap = overflowWrap;
    result.hyphens = hyphens;
    result.keepCjk = keepCjk;
    return result;
}

struct WrapCase
{
    const char* name;
    std::string text;
    int maxWidth;
    TextWrapOptions options;
    std::string expected;
};

void PrintTo(const WrapCase& row, std::ostream* out)
{
    *out << row.name;
}

class Wrapping : public TextWrapTest, public testing::WithParamInterface<WrapCase>
{
};

TEST_P(Wrapping, BreaksWhereTheRulesSay)
{
    const WrapCase& row = GetParam();
    EXPECT_EQ(m_font->wrapText(row.text, row.maxWidth, row.options), row.expected);
}

const TextWrapOptions defaults;

// With the space, ab measures 5 + 5 + 3 = 13, so c would reach 18 and goes to a new line at 14. An
// inserted hyphen is not counted: ab- comes to 15 at a limit of 14. A hyphen already in the text
// is counted, so abc- reaches 20 at 15 and the hyphen moves down alone. Multi-byte characters move
// whole. Literals are split after an escape because a following c or d would be read as further
// hex digits.
INSTANTIATE_TEST_SUITE_P(
    TextWrap, Wrapping,
    testing::Values(WrapCase{"EmptyText", "", 10, defaults, ""},
                    WrapCase{"NoWidthLeavesTheText", "abc def", 0, defaults, "abc def"},
                    WrapCase{"LineExactlyAsWideIsKept", "abc", 15, defaults, "abc"},
                    WrapCase{"SpaceStaysOnTheFirstLine", "ab cd", 14, defaults, "ab \ncd"},
                    WrapCase{"LongWordBreaksWithoutHyphenWhenManual", "abc", 14, options(1, 1), "ab\nc"},
                    WrapCase{"LongWordGetsHyphenWhenAuto", "abc", 14, options(1, 2), "ab-\nc"},
                    WrapCase{"NormalOverflowStartsALineWithoutHyphen", "abc", 14, options(0, 2), "ab\nc"},
                    WrapCase{"AnywhereBreaksWithHyphenWhenAuto", "abc", 14, options(2, 2), "ab-\nc"},
                    WrapCase{"BreakAfterAHyphen", "ab-cd", 16, defaults, "ab-\ncd"},
                    WrapCase{"OverflowingHyphenStartsTheLine", "abc-", 15, options(1, 2), "abc\n-"},
                    WrapCase{"SoftHyphenBreakEndsWithHyphenWhenManual",
                             "ab\xC2\xAD"
                             "cd",
                             14, options(1, 1), "ab-\ncd"},
                    WrapCase{"SoftHyphenBreakEndsWithHyphenWhenAuto",
                             "ab\xC2\xAD"
                             "cd",
                             14, options(1, 2), "ab-\ncd"},
                    WrapCase{"SoftHyphenBreakWithoutHyphenWhenNone",
                             "ab\xC2\xAD"
                             "cd",
                             14, options(1, 0), "ab\ncd"},
                    WrapCase{"UnusedSoftHyphenIsDropped",
                             "ab\xC2\xAD"
                             "c",
                             100, defaults, "abc"},
                    WrapCase{"ZeroWidthSpaceBreaksAndIsDropped",
                             "ab\xE2\x80\x8B"
                             "cd",
                             14, defaults, "ab\ncd"},
                    WrapCase{"TabBecomesASpace", "a\tb", 100, defaults, "a b"},
                    WrapCase{"LoneLeadByteAtTheEndIsOneByte", "ab\xC3", 12, defaults, "ab\n\xC3"},
                    WrapCase{"TwoByteCharacterMeasuresBothBytes", "a\xC3\xA9", 14, defaults, "a\n\xC3\xA9"},
                    WrapCase{"CjkBreaksAnywhere", "ab\xE4\xB8\x80", 12, options(0, 2), "ab-\n\xE4\xB8\x80"},
                    WrapCase{"KeptCjkOnlyStartsALine", "ab\xE4\xB8\x80", 12, options(0, 2, true), "ab\n\xE4\xB8\x80"},
                    WrapCase{"LineBreakResetsTheWidth", "abc\nabc", 15, defaults, "abc\nabc"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextWrapTest, SpecialCharactersWithTheirOptionOffAreOrdinary)
{
    TextWrapOptions off;
    off.softHyphenBreaks = false;
    off.zeroWidthSpaceBreaks = false;
    // Copied, and measured as the two or three bytes they are.
    EXPECT_EQ(m_font->wrapText("ab\xC2\xAD", 100, off), "ab\xC2\xAD");
    // The three bytes count 15 on top of 10, and 25 exceeds 24, so the kept character moves to the
    // next line.
    EXPECT_EQ(m_font->wrapText("ab\xE2\x80\x8B", 24, off), "ab\n\xE2\x80\x8B");
}

// The colour of every character of the output that is not a line break or an inserted hyphen.
std::string colourOfEachCharacter(const std::string& text, const TextColorRuns& runs)
{
    std::string colours;
    // The index only moves forward, so the run starts must ascend, and there must be at least one
    // run.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        while (run + 1 < runs.size() && static_cast<int>(i) >= runs[run + 1].first) ++run;
        // The red channel doubles as the digit, which works for 0 to 9. A hyphen of the text
        // itself would be skipped too, so the rows use none.
        if (text[i] != '\n' && text[i] != '-') colours += static_cast<char>('0' + runs[run].second.r());
    }
    return colours;
}

struct RunCase
{
    const char* name;
    std::string text;
    TextWrapOptions options;
    std::string expected;
    std::string colours; // one digit per visible character of the output
};

void PrintTo(const RunCase& row, std::ostream* out)
{
    *out << row.name;
}

class ColourRuns : public TextWrapTest, public testing::WithParamInterface<RunCase>
{
};

// Runs start at 'c' (colour 2) and at 'e' (colour 3); the text before is colour 1.
TEST_P(ColourRuns, KeepTheirCharacters)
{
    const RunCase& row = GetParam();
    // Starts are byte offsets in the unwrapped text: in "ab cdef" they are 0, 3 and 5. Both
    // letters must occur, c before e, since find would otherwise give no usable start.
    TextColorRuns runs{{0, Color(1, 0, 0)},
                       {static_cast<int>(row.text.find('c')), Color(2, 0, 0)},
                       {static_cast<int>(row.text.find('e')), Color(3, 0, 0)}};
    // The call changes the runs. In the first row of the table the two inserted breaks move the
    // starts from 3 and 5 to 4 and 7.
    const std::string wrapped = m_font->wrapText(row.text, 14, row.options, &runs);
    EXPECT_EQ(wrapped, row.expected);
    EXPECT_EQ(colourOfEachCharacter(wrapped, runs), row.colours);
}

// An added byte pushes later starts on and a dropped character pulls them back. With the
// zero-width space, e moves from 8 to 7: two breaks added, three bytes dropped. With the soft
// hyphen it moves from 7 to 8: two breaks and a hyphen added, two bytes dropped. The space after
// ab counts as a visible character, which brings the first colour to three digits.
INSTANTIATE_TEST_SUITE_P(TextWrap, ColourRuns,
                         testing::Values(RunCase{"OverInsertedBreaks", "ab cdef", defaults, "ab \ncd\nef",
                                                 "111"
                                                 "22"
                                                 "33"},
                                         RunCase{"OverInsertedHyphens", "ab cdef", options(1, 2), "ab \ncd-\nef",
                                                 "111"
                                                 "22"
                                                 "33"},
                                         RunCase{"OverADroppedZeroWidthSpace",
                                                 "ab cd\xE2\x80\x8B"
                                                 "ef",
                                                 defaults, "ab \ncd\nef",
                                                 "111"
                                                 "22"
                                                 "33"},
                                         RunCase{"OverADroppedSoftHyphen",
                                                 "ab cd\xC2\xAD"
                                                 "ef",
                                                 defaults, "ab \ncd-\nef",
                                                 "111"
                                                 "22"
                                                 "33"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
