/*
 * Feeds input to a single probe widget and checks what its event code does with it: click timing,
 * text areas, sounds, text listener bits, glyph rectangles, geometry events and destroy callbacks.
 * The fixture publishes the widget to Lua as "w" and lets the click timer read a plain variable as
 * its clock. Handlers made by the Lua function record() append to a Lua list, which events() joins
 * into one string and empties, so an expectation covers what happened since the previous call.
 * Geometry events are deferred, so their test has to poll the dispatcher before reading the log.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/fonts/fontfixture.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uitestfixture.h"

namespace eventprobes {

// Opens the text fields the text part fills, so the events can be fed directly.
class UITextProbe : public UIWidget
{
public:
    void setAreas(std::vector<TextEventRect> areas) { m_textEventRects = std::move(areas); }
    void setTextLayout(std::string drawText, BitmapFontPtr font, uint32_t align)
    {
        m_drawText = std::move(drawText);
        m_font = std::move(font);
        m_textAlign = align;
    }
};

} // namespace eventprobes

namespace {

using eventprobes::UITextProbe;

int64_t fakeNow = 0;
int64_t readFakeNow()
{
    return fakeNow;
}

// A probe widget "w" whose handlers log into one list; the click timer runs on fakeNow.
class UIWidgetEventsTest : public UITest
{
protected:
    // The font services start after the base suite is up and stop before it goes down, so they run
    // inside its lifetime. Keep the two functions mirrored.
    static void SetUpTestSuite()
    {
        UITest::SetUpTestSuite();
        fonts::FontFiles::startServices();
    }
    static void TearDownTestSuite()
    {
        fonts::FontFiles::stopServices();
        UITest::TearDownTestSuite();
    }
    void SetUp() override
    {
        UITest::SetUp();
        luafunctions::registerUIWidgetQueries();
        g_lua.registerClass<UITextProbe, UIWidget>();
        // The timer source is a static pointer that outlives the test. It must be set before the
        // first press and put back to null in TearDown, or later tests would read this frozen
        // clock.
        TicksTimer::source = &readFakeNow;
        fakeNow = 10000;
        widget = std::make_shared<UITextProbe>();
        widget->setId("w");
        push_luavalue(UIWidgetPtr(widget));
        g_lua.setGlobal("w");
        // record() logs a handler under its field name without the first two letters, so
        // onMousePress appears as "MousePress". A string argument is added after a space, while
        // arguments of other types are left out. The answer becomes the handler's return value;
        // when it is omitted the handler returns nil.
        run("log = {} "
            "function record(field, answer) "
            "  w[field] = function(self, a) "
            "    table.insert(log, field:sub(3) .. (type(a) == 'string' and (' ' .. a) or '')) return answer "
            "  end "
            "end");
    }
    void TearDown() override
    {
        TicksTimer::source = nullptr;
        widget.reset();
        UITest::TearDown();
    }
    // Reading also clears the list, so calling this twice in a row gives an empty second string.
    std::string events() { return runString("local s = table.concat(log, ' ') log = {} return s"); }
    void pressAt(int64_t now, Fw::MouseButton button = Fw::MouseLeftButton)
    {
        // The clock has to move before the press, because the widget reads it while handling the
        // press.
        fakeNow = now;
        widget->onMousePress(Point(1, 1), button);
    }

    std::shared_ptr<UITextProbe> widget;
};

TEST_F(UIWidgetEventsTest, PressesAtMost200MillisecondsApartMakeADoubleClick)
{
    run("record('onMousePress', false) record('onDoubleClick', false)");
    const struct
    {
        int64_t gap;
        const char* expected;
    } cases[] = {{200, "MousePress DoubleClick MousePress"}, {201, "MousePress MousePress"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        // The cases must lie further apart than the double-click limit. The first starts at 10000
        // + 5000 * 200 = 1010000 and ends at 1010200, the second starts at 1015000, so its first
        // press cannot pair with the previous case.
        pressAt(10000 + 5000 * c.gap);
        pressAt(10000 + 5000 * c.gap + c.gap);
        EXPECT_EQ(events(), c.expected);
    }

    // A right press between leaves the timing alone and is no double click itself.
    pressAt(5000000);
    pressAt(5000100, Fw::MouseRightButton);
    // This is exactly 200 ms after the first left press. Had the right press restarted the timer,
    // the gap would be 100 ms; had it cleared the timer, no double click would follow.
    pressAt(5000200);
    EXPECT_EQ(events(), "MousePress MousePress DoubleClick MousePress");
}

// A handled double click swallows the normal press and leaves the timer at the first press, so the
// third press at 150 ms is again within 200 ms and double-clicks. An unhandled one falls through
// to a normal press and uses the timer up, so the third press is a plain one although it comes 50
// ms later.
TEST_F(UIWidgetEventsTest, OnlyAHandledDoubleClickKeepsTheTimerForAThirdPress)
{
    const struct
    {
        const char* answer;
        const char* expected;
    } cases[] = {
        {"true", "MousePress DoubleClick DoubleClick"},
        {"false", "MousePress DoubleClick MousePress MousePress"},
    };
    int64_t base = 100000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        run(std::string("record('onMousePress', false) record('onDoubleClick', ") + c.answer + ")");
        base += 100000;
        pressAt(base);
        pressAt(base + 100);
        pressAt(base + 150);
        EXPECT_EQ(events(), c.expected);
    }
}

TEST_F(UIWidgetEventsTest, AClickReportsTheFirstTextAreaHoldingThePoint)
{
    run("record('onTextClick') record('onClick', true)");
    // The point (7, 7) lies in both of the first two areas, so the order of the list decides and
    // "first" is reported. The third area has no text and is there for the click at (21, 1).
    widget->setAreas({{Rect(0, 0, 10, 10), "first"}, {Rect(5, 5, 10, 10), "second"}, {Rect(20, 0, 5, 5), ""}});
    EXPECT_TRUE(widget->onClick(Point(7, 7)));
    EXPECT_EQ(events(), "Click") << "no text click without the listener";

    widget->setEventListener(EVENT_TEXT_CLICK);
    EXPECT_TRUE(widget->onClick(Point(7, 7)));
    EXPECT_EQ(events(), "TextClick first Click");
    widget->onClick(Point(21, 1));
    EXPECT_EQ(events(), "Click") << "an area without text raises no text click";
}

TEST_F(UIWidgetEventsTest, SoundsKeepPositiveIdsOnly)
{
    // Event ids 0 and -1 are refused on adding, which the first two lookups show as sound 0, the
    // answer for an event without a sound.
    run("w:addSound(0, 5) w:addSound(-1, 5) w:addSound(3, 7) w:setClickSound(9) w:addSound(2, 4)");
    EXPECT_EQ(widget->getSound(0), 0);
    EXPECT_EQ(widget->getSound(-1), 0);
    EXPECT_EQ(widget->getSound(3), 7);
    run("w:setClickSound(0)");
    EXPECT_EQ(widget->getSound(UIWidget::ClickSoundEvent), 0);
    EXPECT_EQ(widget->getSound(2), 4) << "setClickSound(0) removes the click sound only";
    // Adding a sound id that is not positive takes the event's existing sound away instead of
    // storing the number.
    run("w:addSound(3, -2)");
    EXPECT_EQ(widget->getSound(3), 0);
    // Event id 0 in removeSound clears the whole table, so the sounds of events 2 and 3 both go.
    run("w:addSound(3, 7) w:removeSound(0)");
    EXPECT_EQ(widget->getSound(2), 0);
    EXPECT_EQ(widget->getSound(3), 0);
}

TEST_F(UIWidgetEventsTest, OnlyASingleTextListenerBitBuildsTheGlyphRectanglesAtOnce)
{
    fonts::FontFiles files;
    widget->setTextLayout("ab", fonts::gridFont(files, "  fixed-glyph-width: 8\n"), Fw::AlignTopLeft);
    widget->setRect(Rect(0, 0, 40, 10));

    // The value 3 sets both listener bits in one call. Both are then active, yet no glyph
    // rectangles are built; the single bit 1 below builds one for each of the two letters.
    run("w:setEventListener(3)");
    EXPECT_TRUE(widget->hasEventListener(EVENT_TEXT_HOVER));
    EXPECT_TRUE(widget->getGlyphsCoords().empty());

    run("w:removeEventListener(3) w:setEventListener(1)");
    EXPECT_EQ(widget->getGlyphsCoords().size(), 2u);
    // Bit 1 is already set, so the whole call is refused and the hover bit contained in 3 is not
    // added either.
    run("w:setEventListener(3)");
    EXPECT_FALSE(widget->hasEventListener(EVENT_TEXT_HOVER)) << "a bit already set blocks the others";

    widget->setAreas({{Rect(0, 0, 5, 5), "link"}});
    run("w:removeEventListener(2)");
    EXPECT_EQ(widget->getTextEventRects().size(), 1u) << "an unset bit removes nothing";
    // Once bit 2 has been set and removed again, the text areas are gone even though the click bit
    // is still active.
    run("w:setEventListener(2) w:removeEventListener(2)");
    EXPECT_TRUE(widget->getTextEventRects().empty());
    EXPECT_TRUE(widget->hasEventListener(EVENT_TEXT_CLICK));
}

// The text literal is split after the control byte because a hex escape takes in all hex digits
// that follow, and B, C and D are such digits.
TEST_F(UIWidgetEventsTest, GlyphRectanglesAreCutAtTheInnerRightAndBottom)
{
    fonts::FontFiles files;
    // 8 x 8 glyphs from the top left of a 20 x 6 box: "A" fits, the control byte
    // is empty, "B" and "C" are cut, "D" lies past the right edge.
    widget->setTextLayout("A\x01"
                          "BCD",
                          fonts::gridFont(files, "  fixed-glyph-width: 8\n"), Fw::AlignTopLeft);
    widget->setRect(Rect(100, 50, 20, 6));
    widget->updateGlyphsCoords();
    // Corners are inclusive: the box covers x 100 to 119 and y 50 to 55. Glyph bottoms at 57 are
    // therefore cut to 55. "C" would span 116 to 123 and stops at 119, while "D" would start at
    // 124. "B" starts at 108, directly after "A", so the control byte keeps an entry in the list
    // but takes no width.
    const std::vector<Rect> expected{
        Rect(Point(100, 50), Point(107, 55)), Rect(Point(0, 0), Point(-1, -1)), Rect(Point(108, 50), Point(115, 55)),
        Rect(Point(116, 50), Point(119, 55)), Rect(Point(0, 0), Point(-1, -1)),
    };
    ASSERT_EQ(widget->getGlyphsCoords().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Rect& glyph = widget->getGlyphsCoords()[i];
        SCOPED_TRACE(i);
        if (expected[i].isValid())
            EXPECT_EQ(glyph, expected[i]);
        else
            EXPECT_FALSE(glyph.isValid());
    }

    // An invalid rect leaves everything as it was.
    widget->setTextLayout("", widget->getFont(), Fw::AlignTopLeft);
    widget->setRect(Rect());
    widget->updateGlyphsCoords();
    EXPECT_EQ(widget->getGlyphsCoords().size(), expected.size());
}

TEST_F(UIWidgetEventsTest, GeometryChangesClampOnlyFreeShownChildren)
{
    run("parent = UIWidget.create() parent:setRect({x = 0, y = 0, width = 100, height = 100}) "
        "parent:addChild(w) "
        "for _, id in ipairs({'free', 'hidden', 'anchored'}) do "
        "  local c = UIWidget.create() c:setId(id) parent:addChild(c) _G[id] = c "
        "  c:setRect({x = 80, y = 80, width = 30, height = 30}) "
        "end "
        "hidden:setVisible(false) anchored:addAnchor(1, 'parent', 1) "
        "parent.onGeometryChange = function(self, new, old) "
        "  table.insert(log, 'Geometry ' .. new.width .. ' ' .. old.width) end "
        "parent.onResize = function(self, old, new) table.insert(log, 'Resize ' .. old.width .. ' ' .. new.width) end");
    // Delivers the events left over from the setup, so that the log emptied below receives the
    // shrink alone.
    g_dispatcher.poll();
    run("log = {} parent:setRect({x = 0, y = 0, width = 50, height = 50})");
    g_dispatcher.poll();
    EXPECT_EQ(events(), "Resize 100 50 Geometry 50 100") << "the geometry event gets the new rect first";
    // Clamping moves the child back inside: 50 - 30 = 20. The hidden child still has its place
    // from the 100-pixel parent, 100 - 30 = 70, and the anchored one keeps its 80 untouched.
    EXPECT_EQ(global("free")->getRect(), Rect(20, 20, 30, 30));
    EXPECT_EQ(global("hidden")->getRect(), Rect(70, 70, 30, 30)) << "clamped when hidden, not since";
    EXPECT_EQ(global("anchored")->getRect().left(), 80) << "the anchor layout places anchored children";
    run("parent:destroy()");
}

TEST_F(UIWidgetEventsTest, DestroyCallbacksKeepTheFirstPerNameAndIgnoreRemovalWhileRunning)
{
    int ran = 0;
    widget->addOnDestroyCallback("attached", [&] {
        ++ran;
        widget->removeOnDestroyCallback("other");
    });
    widget->addOnDestroyCallback("attached", [&] { ran += 100; });
    widget->addOnDestroyCallback("other", [&] { ran += 10; });
    widget->destroy();
    // The sum is 1 from the first "attached" and 10 from "other". The second "attached" would have
    // added 100, and a removal that took effect during the run would have lost the 10.
    EXPECT_EQ(ran, 11);
}

} // namespace
