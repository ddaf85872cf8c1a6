/*
 * Each test puts a text edit into a known state, records its drawSelf in the foreground draw pool
 * and compares the colours that come out. Text, selected text, selection background and
 * placeholder have different packed colours, so the list tells which parts were drawn. A probe
 * subclass opens the active state and the blink clock, so a test sets the blink phase by hand
 * instead of waiting. The exact phase checks need g_clock to give the same reading from setElapsed
 * to the comparison.
 */
#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// Before the fixtures: X11 defines None, a display type name.
#include "framework/ui/uitextedit.h"

#include "framework/core/clock.h"
#include "framework/klml/klmldocument.h"
#include "framework/klml/klmlnode.h"
#include "uifontdrawfixture.h"

namespace probes {

// Sets the active state and moves the blink phase by hand.
class UITextEditDrawProbe : public UITextEdit
{
public:
    void setActive(bool active) { setStateBit(Fw::ActiveState, active); }
    // Backdates the tick the blink counts from, so elapsed() reads back exactly millis while
    // g_clock stands still.
    void setElapsed(int64_t millis) { cursorTicks() = g_clock.millis() - millis; }
    int64_t elapsed() { return g_clock.millis() - cursorTicks(); }
    const std::vector<Rect>& selectionRects() const { return cachedSelectionRects(); }
};

} // namespace probes

using probes::UITextEditDrawProbe;

namespace {

using namespace fonts;

// Packed with alpha in the top byte, then blue, green and red in the lowest, so yellow is
// 0xff00ffff: full green and full red.
constexpr uint32_t Red = 0xff0000ff;
constexpr uint32_t Green = 0xff00ff00;
constexpr uint32_t Blue = 0xffff0000;
constexpr uint32_t Yellow = 0xff00ffff;

class UITextEditDrawTest : public GridFontDrawTest
{
protected:
    void SetUp() override
    {
        GridFontDrawTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this
        // check the lines below would still run.
        if (HasFatalFailure()) return;
        edit->setFont("grid");
        edit->setRect(Rect(0, 0, 60, 30));
        edit->setColor(Color(Red));
        edit->setSelectionColor(Color(Green));
        edit->setSelectionBackgroundColor(Color(Blue));
        // The cursor is drawn for an active field, so tests that count the colours of text alone
        // turn this off again.
        edit->setActive(true);
    }

    std::vector<uint32_t> draw() { return draw(edit); }
    // Takes the field as a parameter for tests that build their own. Neighbouring glyphs of one
    // colour share an entry, so the list counts runs, not glyphs.
    static std::vector<uint32_t> draw(const std::shared_ptr<UITextEditDrawProbe>& field)
    {
        return colors(fill(DrawPoolType::ForegroundUI, [&] { field->drawSelf(DrawPoolType::ForegroundUI); }));
    }

    // Built with the fixture object, before SetUp runs, so it cannot pick up a default that SetUp
    // changes.
    const std::shared_ptr<UITextEditDrawProbe> edit = std::make_shared<UITextEditDrawProbe>();
};

TEST_F(UITextEditDrawTest, TheCursorBlinksInPeriodsOf666Millis)
{
    // An empty field without placeholder draws the cursor alone.
    struct Case
    {
        int64_t elapsed;
        bool drawn;
    };
    // The first half of the period shows the cursor, 333 included; 334 to 665 hide it.
    for (const Case& c : std::vector<Case>{{0, true}, {333, true}, {334, false}, {665, false}}) {
        edit->setElapsed(c.elapsed);
        EXPECT_EQ(draw(), c.drawn ? std::vector<uint32_t>{Red} : std::vector<uint32_t>{}) << c.elapsed;
    }
    // The draw that finds the period over shows nothing but restarts the count, so the cursor is
    // back on the next draw.
    edit->setElapsed(666);
    EXPECT_TRUE(draw().empty());
    EXPECT_EQ(edit->elapsed(), 0) << "a new period begins";
    EXPECT_EQ(draw(), std::vector<uint32_t>{Red});
}

TEST_F(UITextEditDrawTest, NoCursorWhenDisabledInactiveOrOutOfView)
{
    // Phase 0 lies in the visible half, so a missing cursor below comes from the state under test
    // and not from the blink.
    edit->setElapsed(0);
    edit->setEnabled(false);
    EXPECT_TRUE(draw().empty());
    edit->setEnabled(true);
    edit->setActive(false);
    EXPECT_TRUE(draw().empty());
    edit->setActive(true);
    // Proves the cursor returns once both states are restored, so the empty draws above had no
    // other cause.
    ASSERT_EQ(draw(), std::vector<uint32_t>{Red});

    // With auto scroll off the view stays where the offset puts it. Forty glyphs of 5 make 200
    // pixels in a field of 60, and an offset of 50 leaves position 0 outside the view.
    edit->setAutoScroll(false);
    edit->setText(std::string(40, 'x'));
    edit->setCursorPos(0);
    edit->setTextVirtualOffset(Point(50, 0));
    EXPECT_FALSE(edit->isCursorInView());
    const std::vector<uint32_t> drawn = draw();
    // The cursor is red too and takes an entry of its own, so drawing it would make the count 2.
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), Red), 1) << "the glyphs only";
}

TEST_F(UITextEditDrawTest, SelectionsHighlightLineBreaksAndRecolourTheCursor)
{
    edit->setMultiline(true);
    edit->setText("ab\ncd");
    edit->setCursorPos(2);
    // Position 2 is the line break itself, which has no glyph; it still gets a highlight, a
    // quarter of the glyph height wide.
    edit->setSelection(2, 3);
    edit->setElapsed(0);
    draw();
    ASSERT_EQ(edit->selectionRects().size(), 1u);
    EXPECT_EQ(edit->selectionRects()[0].width(), GlyphHeight / 4);

    struct Case
    {
        int start, end;
        long greens;
    };
    // Selected glyphs are green; the cursor at 2 joins them only inside the selection.
    for (const Case& c : std::vector<Case>{{0, 2, 2}, {0, 1, 1}}) {
        // From 0 to 2 the green entries are the run "ab" and the cursor, as the selection's end
        // counts as inside. From 0 to 1 just the "a" is green. Either selection lies on one line
        // and gives one blue rectangle.
        edit->setSelection(c.start, c.end);
        const std::vector<uint32_t> drawn = draw();
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), Green), c.greens) << c.end;
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), Blue), 1) << c.end;
    }
}

TEST_F(UITextEditDrawTest, OnlyAnEmptyFieldDrawsItsPlaceholder)
{
    // Made after the grid font became the default: that is its placeholder font.
    const auto field = std::make_shared<UITextEditDrawProbe>();
    field->setFont("grid");
    field->setRect(Rect(0, 0, 60, 30));
    field->setColor(Color(Red));
    field->setPlaceholder("hint");
    field->setPlaceholderColor(Color(Yellow));
    g_dispatcher.poll(); // the geometry event lays the field out
    const std::vector<uint32_t> drawn = draw(field);
    EXPECT_FALSE(drawn.empty());
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), Yellow), static_cast<long>(drawn.size())) << "no cursor either";

    field->setPlaceholderColor(Color(0, 0, 0, 0));
    EXPECT_TRUE(draw(field).empty()) << "a colour packed as 0 draws nothing";
    // The visible colour is set again first, so that it is the text and not the colour 0 that
    // makes the hint go.
    field->setPlaceholderColor(Color(Yellow));
    field->setText("x");
    EXPECT_EQ(draw(field), std::vector<uint32_t>{Red});
}

TEST_F(UITextEditDrawTest, ColouredSegmentsFollowTheWrappedText)
{
    edit->setActive(false);
    edit->setTextWrap(true);
    // A width of 18 holds three glyphs of 5 but not four, hence a break after each third letter.
    edit->setRect(Rect(0, 0, 18, 60));
    // The green run starts at real 6, displayed 8, past two inserted breaks.
    edit->setColoredText("abcdef{ghij, #00ff00}");
    ASSERT_EQ(edit->getDisplayedText(), "abc\ndef\nghi\nj");
    // The pool joins neighbouring glyphs of one colour: one run each, six vertices a glyph.
    const auto& drawn = fill(DrawPoolType::ForegroundUI, [&] { edit->drawSelf(DrawPoolType::ForegroundUI); });
    EXPECT_EQ(colors(drawn), (std::vector<uint32_t>{Red, Green}));
    // Six red glyphs give 36 vertices and four green ones 24; the inserted breaks add none.
    EXPECT_EQ(vertexCounts(drawn), (std::vector<int>{6 * 6, 4 * 6}));
}

TEST_F(UITextEditDrawTest, EditsAndSideMovesRestartTheBlinkClicksAndLineMovesKeepIt)
{
    const auto parent = UIWidget::create();
    const auto other = UIWidget::create();
    parent->addChild(edit);
    parent->addChild(other);
    edit->setMultiline(true);
    edit->setText("ab\ncd");
    edit->setCursorPos(4);
    struct Case
    {
        const char* action;
        std::function<void()> run;
        bool restarts;
    };
    // The rows run in order on one field. Backspace takes back the typed x, so the text is
    // "ab\ncd" again and glyph record 4 is the "d" when the click comes.
    const std::vector<Case> cases{
        {"typing", [&] { edit->onKeyText("x"); }, true},
        {"Backspace", [&] { edit->onKeyPress(Fw::KeyBackspace, 0, 0); }, true},
        {"Left", [&] { edit->onKeyPress(Fw::KeyLeft, 0, 0); }, true},
        {"Up", [&] { edit->onKeyPress(Fw::KeyUp, 0, 0); }, false},
        {"click", [&] { edit->onMousePress(edit->getGlyphRecords()[4].first.center(), Fw::MouseLeftButton); }, false},
        {"mouse focus", [&] { parent->focusChild(edit, Fw::MouseFocusReason); }, true},
        {"keyboard focus", [&] { parent->focusChild(edit, Fw::KeyboardFocusReason); }, false},
    };
    for (const Case& c : cases) {
        // The sibling takes the focus first, so that the two focus rows really change it.
        parent->focusChild(other, Fw::ActiveFocusReason);
        // Any phase other than 0 would do: a restart is seen as 0, and an untouched blink still
        // reads 400.
        edit->setElapsed(400);
        c.run();
        EXPECT_EQ(edit->elapsed() == 0, c.restarts) << c.action;
    }
    parent->destroy();
}

TEST_F(UITextEditDrawTest, AMultilineFieldStyledCentredDrawsAtTheTopCentredAcross)
{
    // The odd width leaves an odd rest, 61 - 10 = 51, which makes the truncation to 25 visible.
    edit->setRect(Rect(0, 0, 61, 30));
    std::istringstream style("TextEdit\n  multiline: true\n  text-align: center\n  text: hi\n");
    edit->applyStyle(KLMLDocument::parse(style, "/test.klui")->children().front());
    // The style says just center, yet the multiline field keeps only its horizontal half and
    // aligns to the top.
    ASSERT_EQ(edit->getTextAlign(), uint32_t{Fw::AlignTop | Fw::AlignHorizontalCenter});
    edit->setActive(false);
    draw();
    // Two glyphs of 5 in a field of 61 by 30: half of the 51 left over, truncated, to their left.
    EXPECT_EQ(edit->getGlyphRecords()[0].first.topLeft(), Point(25, 0));
    EXPECT_EQ(edit->getDrawArea().topLeft(), Point(25, 0));
}

} // namespace
