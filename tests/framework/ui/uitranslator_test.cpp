/*
 * Feeds style words to the translators and CSS parsers and compares the numbers or enum members
 * they return. The tables dwell on upper case, stray blanks, empty text and unknown words, because
 * the parsers differ in how they treat them. The flex shorthand is tested through a widget, since
 * it sets grow, shrink and basis together.
 */
#include <gtest/gtest.h>

#include "framework/ui/layouts/uicssvalues.h"
#include "framework/ui/uitranslator.h"

namespace {

// The first row of a table names this type because the list's type is deduced from it; bare braces
// alone would not compile.
struct WordCase
{
    const char* text;
    int expected;
};

TEST(UITranslator, AlignmentDropsAllWhiteSpace)
{
    // Blanks inside the text go as well as those around it. "middle" is unknown here and gives 0,
    // while placement reads it as 48.
    for (const WordCase row : {WordCase{" Bottom Right ", 10}, {"Top Left", 5}, {"center", 48}, {"middle", 0}})
        EXPECT_EQ(static_cast<int>(translateAlignment(row.text)), row.expected) << row.text;
}

TEST(UITranslator, PlacementOnlyLowerCases)
{
    // " center" keeps its blank and so falls back to 5 like the misspelt "centre"; empty text and
    // "auto" give 0 instead.
    for (const WordCase row : {WordCase{"Center", 48},
                               {" center", 5},
                               {"", 0},
                               {"auto", 0},
                               {"centre", 5},
                               {"center-bottom", 24},
                               {"middle", 48}})
        EXPECT_EQ(translatePlacement(row.text), row.expected) << row.text;
}

TEST(UITranslator, StateTrimsAndFallsBackToMinusOne)
{
    for (const WordCase row : {WordCase{" Hover ", 4}, {"focused", -1}, {"mobile", 8192}, {"", -1}})
        EXPECT_EQ(translateState(row.text), row.expected) << row.text;
}

TEST(UITranslator, AnchorEdgeAndFocusPolicy)
{
    // Case and inner blanks don't matter, so both spellings match.
    EXPECT_EQ(translateAnchorEdge("Horizontal Center"), Fw::AnchorHorizontalCenter);
    EXPECT_EQ(translateAnchorEdge("verticalCenter"), Fw::AnchorVerticalCenter);
    EXPECT_EQ(translateAnchorEdge("middle"), Fw::AnchorNone);
    EXPECT_EQ(translateAutoFocusPolicy(" First "), Fw::AutoFocusFirst);
    EXPECT_EQ(translateAutoFocusPolicy("none"), Fw::AutoFocusNone);
}

TEST(CssValues, KeywordParsersFallBackToTheDefaultMember)
{
    using namespace cssvalue;
    EXPECT_EQ(parseJustifyContent("Right"), JustifyFlexEnd);
    EXPECT_EQ(parseJustifyContent("left"), JustifyFlexStart);
    // A word known to one parser may be unknown to another: "baseline" falls back to stretch here
    // but has its own member for align-items.
    EXPECT_EQ(parseAlignContent("baseline"), ContentStretch);
    EXPECT_EQ(parseAlignItems("baseline"), ItemsBaseline);
    EXPECT_EQ(parseAlignSelf("bottom"), SelfFlexEnd);
    EXPECT_EQ(parseAlignSelf("auto"), SelfAuto);
    EXPECT_EQ(parseAlignSelf("bogus"), SelfStretch);
    EXPECT_EQ(parseFlexDirection("Column-Reverse"), FlexColumnReverse);
    EXPECT_EQ(parseFlexWrap("wrap-reverse"), FlexWrapReverse);
}

TEST(CssValues, GapLengths)
{
    // Fractions are rounded, 1.5 to 2, and a unit without a number counts as 0.
    for (const WordCase row : {WordCase{"Normal", 0}, {"", 0}, {"12px", 12}, {" 1.5 ", 2}, {"px", 0}})
        EXPECT_EQ(cssvalue::parseGapLength(row.text), row.expected) << row.text;
}

TEST(CssValues, FlexBasis)
{
    struct Case
    {
        const char* text;
        uint8_t unit;
        float value;
    };
    // The suffix decides the unit even when no number can be read, so "px" is a length of 0 and
    // "x%" is 0 percent, while "abc" has neither and becomes auto.
    for (const Case row : {Case{"25%", cssvalue::BasisPercent, 25},
                           {"abc", cssvalue::BasisAuto, 0},
                           {"px", cssvalue::BasisLength, 0},
                           {" 10PX ", cssvalue::BasisLength, 10},
                           {"content", cssvalue::BasisContent, 0},
                           {"7.5", cssvalue::BasisLength, 7.5f},
                           {"x%", cssvalue::BasisPercent, 0}}) {
        const FlexBasis basis = cssvalue::parseFlexBasis(row.text);
        EXPECT_EQ(basis.unit, row.unit) << row.text;
        EXPECT_FLOAT_EQ(basis.value, row.value) << row.text;
    }
}

TEST(CssValues, FlexShorthand)
{
    struct Case
    {
        const char* text;
        float grow;
        float shrink;
        uint8_t unit;
        float basis;
    };
    // A lone number sets grow, with shrink 1 and a basis of length 0. A lone length sets the basis
    // and leaves grow 0 and shrink 1. The negative number in the last row leaves grow at 0.
    for (const Case row : {Case{"AUTO", 1, 1, cssvalue::BasisAuto, 0},
                           {"none", 0, 0, cssvalue::BasisAuto, 0},
                           {"1", 1, 1, cssvalue::BasisLength, 0},
                           {"2 3 50%", 2, 3, cssvalue::BasisPercent, 50},
                           {"10px", 0, 1, cssvalue::BasisLength, 10},
                           {"1 auto", 1, 1, cssvalue::BasisAuto, 0},
                           {"-2 content", 0, 1, cssvalue::BasisContent, 0}}) {
        const UIWidgetPtr widget = UIWidget::create();
        // Starts from values no row expects, so a part the shorthand failed to write would show as
        // 9.
        widget->setFlex("9 9 9px");
        widget->setFlex(row.text);
        EXPECT_FLOAT_EQ(widget->getFlexGrow(), row.grow) << row.text;
        EXPECT_FLOAT_EQ(widget->getFlexShrink(), row.shrink) << row.text;
        EXPECT_EQ(widget->getFlexBasis().unit, row.unit) << row.text;
        EXPECT_FLOAT_EQ(widget->getFlexBasis().value, row.basis) << row.text;
    }
    const UIWidgetPtr widget = UIWidget::create();
    widget->setFlex("2 3 50%");
    widget->setFlex("   ");
    EXPECT_FLOAT_EQ(widget->getFlexGrow(), 2) << "blank text changes nothing";
}

} // namespace
