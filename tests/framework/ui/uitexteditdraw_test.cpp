#include <algorithm>
#include <string>
#include <vector>

// Before the fixtures: X11 defines None, a display type name.
#include "framework/ui/uitextedit.h"

#include "framework/core/clock.h"
#include "uifontdrawfixture.h"

namespace probes {

// Sets the active state and moves the blink phase by hand.
class UITextEditDrawProbe : public UITextEdit
{
public:
    void setActive(bool active) { setStateBit(Fw::ActiveState, active); }
    void setElapsed(int64_t millis) { cursorTicks() = g_clock.millis() - millis; }
    int64_t elapsed() { return g_clock.millis() - cursorTicks(); }
    const std::vector<Rect>& selectionRects() const { return cachedSelectionRects(); }
};

} // namespace probes

using probes::UITextEditDrawProbe;

namespace {

using namespace fonts;

constexpr uint32_t Red = 0xff0000ff;
constexpr uint32_t Green = 0xff00ff00;
constexpr uint32_t Blue = 0xffff0000;

class UITextEditDrawTest : public GridFontDrawTest
{
protected:
    void SetUp() override
    {
        GridFontDrawTest::SetUp();
        if (HasFatalFailure()) return;
        edit->setFont("grid");
        edit->setRect(Rect(0, 0, 60, 30));
        edit->setColor(Color(Red));
        edit->setSelectionColor(Color(Green));
        edit->setSelectionBackgroundColor(Color(Blue));
        edit->setActive(true);
    }

    std::vector<uint32_t> draw()
    {
        return colors(fill(DrawPoolType::ForegroundUI, [&] { edit->drawSelf(DrawPoolType::ForegroundUI); }));
    }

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
    for (const Case& c : std::vector<Case>{{0, true}, {333, true}, {334, false}, {665, false}}) {
        edit->setElapsed(c.elapsed);
        EXPECT_EQ(draw(), c.drawn ? std::vector<uint32_t>{Red} : std::vector<uint32_t>{}) << c.elapsed;
    }
    edit->setElapsed(666);
    EXPECT_TRUE(draw().empty());
    EXPECT_EQ(edit->elapsed(), 0) << "a new period begins";
    EXPECT_EQ(draw(), std::vector<uint32_t>{Red});
}

TEST_F(UITextEditDrawTest, NoCursorWhenDisabledInactiveOrOutOfView)
{
    edit->setElapsed(0);
    edit->setEnabled(false);
    EXPECT_TRUE(draw().empty());
    edit->setEnabled(true);
    edit->setActive(false);
    EXPECT_TRUE(draw().empty());
    edit->setActive(true);
    ASSERT_EQ(draw(), std::vector<uint32_t>{Red});

    edit->setAutoScroll(false);
    edit->setText(std::string(40, 'x'));
    edit->setCursorPos(0);
    edit->setTextVirtualOffset(Point(50, 0));
    EXPECT_FALSE(edit->isCursorInView());
    const std::vector<uint32_t> drawn = draw();
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), Red), 1) << "the glyphs only";
}

TEST_F(UITextEditDrawTest, SelectionsHighlightLineBreaksAndRecolourTheCursor)
{
    edit->setMultiline(true);
    edit->setText("ab\ncd");
    edit->setCursorPos(2);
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
        edit->setSelection(c.start, c.end);
        const std::vector<uint32_t> drawn = draw();
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), Green), c.greens) << c.end;
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), Blue), 1) << c.end;
    }
}

} // namespace
