/*
 * Feeds built input events to g_ui and checks which widgets hear them, in which order, and what
 * pressed, dragging and hovered state remains. Script handlers append to the Lua table log, which
 * events() reads and empties, so an expectation covers just what happened since the previous read.
 * The pointer position is shared state: g_ui asks for it through readPointer, and moveTo derives
 * each step from it. Tests that start a drag without an earlier move therefore set it by hand
 * first.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/html/htmlparser.h"
#include "framework/platform/inputevent.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uitestfixture.h"

namespace inputprobes {

// Records what the hover tracking tells it about its text areas.
class UITextAreaProbe : public UIWidget
{
public:
    // Fills the inherited rectangles directly, so a test gets exact hover areas without laying out
    // any text.
    void setAreas(std::vector<TextEventRect> areas) { m_textEventRects = std::move(areas); }
    void onTextHoverChange(std::string_view text, bool hovered) override
    {
        // Appending keeps the order of the calls visible. The trailing blank belongs to the text
        // that tests compare with.
        heard += std::string(text) + (hovered ? ":in " : ":out ");
    }
    std::string heard;
};

class UIClickCountProbe : public UIWidget
{
public:
    // Counts first, then hands over to the base class, so the widget still answers a click as a
    // plain UIWidget does.
    bool onClick(const Point& mousePos) override
    {
        ++clicks;
        return UIWidget::onClick(mousePos);
    }
    int clicks = 0;
};

} // namespace inputprobes

namespace {

using inputprobes::UIClickCountProbe;
using inputprobes::UITextAreaProbe;

// Serves both as the position g_ui reads and as the starting point of the next moveTo, so it must
// hold the last position when a step is computed.
Point pointer;
// Runs on across tests, so a test sets it to zero just before the part it measures.
int pointerReads = 0;

Point readPointer()
{
    ++pointerReads;
    return pointer;
}

// A 200 x 200 root; scripts build widgets with make and record their events
// into one log, answering each with a fixed value.
class UIInputTest : public UITest
{
protected:
    // The classes and functions are registered and g_ui is initialised before the script runs,
    // since its helpers call g_ui and UIWidget. The pointer starts in the far corner of the root,
    // away from the small widgets that tests place.
    void SetUp() override
    {
        UITest::SetUp();
        luafunctions::registerUIManager();
        luafunctions::registerUIWidgetQueries();
        g_lua.registerClass<UITextAreaProbe, UIWidget>();
        g_lua.registerClass<UIClickCountProbe, UIWidget>();
        g_ui.init();
        g_ui.setPointerSource(&readPointer);
        pointer = Point(199, 199);
        g_ui.getRootWidget()->setRect(Rect(0, 0, 200, 200));
        // make stores the widget in a Lua global named after its id, which is how global("a")
        // finds it later. The semicolon before (parent or ...) ends the setRect statement; without
        // it Lua would read the parenthesis as a call on the result. record drops the first two
        // letters of the field, so onMousePress is logged as id:MousePress.
        run("log = {} "
            "function make(id, x, y, w, h, parent) "
            "  local c = UIWidget.create() c:setId(id) c:setRect({x = x, y = y, width = w, height = h}); "
            "  (parent or g_ui.getRootWidget()):addChild(c) _G[id] = c return c end "
            "function record(w, field, answer) "
            "  w[field] = function(self) table.insert(log, self:getId() .. ':' .. field:sub(3)) return answer end "
            "end");
    }
    void TearDown() override
    {
        // The source is taken away while g_ui is still up, so it does not keep this file's
        // function after the test.
        g_ui.setPointerSource(nullptr);
        g_ui.terminate();
        UITest::TearDown();
    }

    // The log since the last call.
    std::string events() { return runString("local s = table.concat(log, ' ') log = {} return s"); }

    // Leaves pointer unchanged and sets no step, so a press or release alone never counts as a
    // move.
    static void send(Fw::InputEventType type, const Point& pos, Fw::MouseButton button = Fw::MouseLeftButton)
    {
        InputEvent event;
        event.reset(type);
        event.mousePos = pos;
        event.mouseButton = button;
        g_ui.inputEvent(event);
    }
    static void press(const Point& pos, Fw::MouseButton button = Fw::MouseLeftButton)
    {
        send(Fw::MousePressInputEvent, pos, button);
    }
    static void release(const Point& pos, Fw::MouseButton button = Fw::MouseLeftButton)
    {
        send(Fw::MouseReleaseInputEvent, pos, button);
    }
    // The pointer moves as the window moves it: the event carries the step.
    static void moveTo(const Point& pos)
    {
        InputEvent event;
        event.reset(Fw::MouseMoveInputEvent);
        // The step must be computed before pointer is overwritten, or it would be zero. The
        // pointer is then updated before the event goes out, so that a read during handling agrees
        // with the event.
        event.mouseMoved = pos - pointer;
        event.mousePos = pos;
        pointer = pos;
        g_ui.inputEvent(event);
    }
    static void key(Fw::InputEventType type, int32_t ticks = 0)
    {
        // Press events carry the text as well as the key code, and only the repeat ticks differ
        // between calls.
        InputEvent event;
        event.reset(type);
        event.keyCode = Fw::KeyA;
        event.keyText = "a";
        event.autoRepeatTicks = ticks;
        g_ui.inputEvent(event);
    }
};

TEST_F(UIInputTest, APhantomChildHearsThePressFirstButTheWidgetBelowIsPressed)
{
    // Siblings added later lie on top, so ghost comes before label. Every handler answers false,
    // which lets the press go on to the parent.
    run("make('p', 10, 10, 50, 50) make('label', 10, 10, 50, 50, p) make('ghost', 10, 10, 50, 50, p) "
        "ghost:setPhantom(true) "
        "for _, w in ipairs({p, label, ghost}) do record(w, 'onMousePress', false) end");
    press(Point(20, 20));
    EXPECT_EQ(events(), "ghost:MousePress label:MousePress p:MousePress");
    // The phantom child hears the press but is passed over as the pressed widget, which is the
    // topmost one that is not phantom.
    EXPECT_EQ(g_ui.getPressedWidget(), global("label"));
    EXPECT_TRUE(global("label")->isPressed());
}

TEST_F(UIInputTest, ClicksFollowTheLeftButtonOverThePressedWidget)
{
    // With every answer false, no handler ends an event early and the log shows the whole path.
    run("make('a', 10, 10, 20, 20) make('b', 100, 100, 20, 20) "
        "for _, w in ipairs({a, b}) do "
        "  record(w, 'onMousePress', false) record(w, 'onMouseRelease', false) record(w, 'onClick', false) "
        "end");

    press(Point(15, 15));
    // One pixel away is still inside a, which spans 10 to 29, so the release makes a click.
    release(Point(16, 16));
    EXPECT_EQ(events(), "a:MousePress a:MouseRelease a:Click");
    EXPECT_FALSE(g_ui.getPressedWidget());

    // The right button offers press and release but presses nothing.
    press(Point(15, 15), Fw::MouseRightButton);
    EXPECT_FALSE(g_ui.getPressedWidget());
    release(Point(15, 15), Fw::MouseRightButton);
    EXPECT_EQ(events(), "a:MousePress a:MouseRelease");

    // Released over another widget: the pressed one hears it first and gets no click.
    press(Point(15, 15));
    // The point lies inside b, which starts at 100,100, and outside a.
    release(Point(105, 105));
    EXPECT_EQ(events(), "a:MousePress a:MouseRelease b:MouseRelease");
    EXPECT_FALSE(global("a")->isPressed());
}

TEST_F(UIInputTest, ADisabledWidgetIsNotPressedButItsParentHearsThePress)
{
    // The press at 25,25 lies inside both widgets. The parent hears it but does not become
    // pressed, so the release that follows gives it no click.
    run("make('p', 10, 10, 50, 50) make('off', 20, 20, 10, 10, p) off:setEnabled(false) "
        "record(p, 'onMousePress', false) record(off, 'onMousePress', false) record(p, 'onClick', false)");
    press(Point(25, 25));
    EXPECT_FALSE(g_ui.getPressedWidget());
    release(Point(25, 25));
    EXPECT_EQ(events(), "p:MousePress");
}

TEST_F(UIInputTest, AHandlerThatRaisesOrDestroysItsWidgetLeavesTheWalkGoing)
{
    // top both destroys itself and raises while the press is still being passed on, so the walk
    // may not depend on top staying in the tree.
    run("make('under', 10, 10, 50, 50) make('top', 10, 10, 50, 50) top:setPhantom(true) "
        "record(under, 'onMousePress', false) "
        "top.onMousePress = function(self) table.insert(log, 'top') self:destroy() error('boom') end");
    LogCapture log;
    press(Point(20, 20));
    EXPECT_EQ(events(), "top under:MousePress");
    // The script error, then the failed protected call.
    EXPECT_EQ(log.errors().size(), 2u);
}

TEST_F(UIInputTest, ADragStartsFourPixelsFromThePressAtThePositionBeforeTheMove)
{
    run("make('d', 10, 10, 50, 50) d:setDraggable(true) "
        "d.onDragEnter = function(self, pos) table.insert(log, 'enter ' .. pos.x .. ',' .. pos.y) return true end");
    // The press sends no step, so pointer has to match it. Otherwise the first moveTo would report
    // a jump from the corner.
    pointer = Point(20, 20);
    press(Point(20, 20));
    // The squared distance from the press is 4 + 1 = 5, below the 16 at which a drag starts.
    moveTo(Point(22, 21));
    moveTo(Point(23, 22)); // 9 + 4 = 13
    EXPECT_FALSE(g_ui.getDraggingWidget());
    // The squared distance is 4 * 4 + 0 = 16, enough to start. The step was 1,-2, so the position
    // before it is 23,22, and that is what onDragEnter receives.
    moveTo(Point(24, 20)); // 16
    EXPECT_EQ(g_ui.getDraggingWidget(), global("d"));
    EXPECT_TRUE(global("d")->isDragging());
    EXPECT_EQ(events(), "enter 23,22");
}

TEST_F(UIInputTest, TheDraggedWidgetsLeaveAnswerDecidesOnReleaseAndClick)
{
    const struct
    {
        bool leaveAnswer;
        const char* expected;
    } cases[] = {
        {true, "target:Drop d:DragLeave target"},
        {false, "target:Drop d:DragLeave target d:MouseRelease d:Click"},
    };
    // Both cases share the drop and the leave call. A true answer from onDragLeave ends the
    // release there, while false lets the dragged widget also hear its release and click.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaveAnswer);
        run("make('target', 0, 0, 100, 100) make('d', 10, 10, 20, 20) d:setDraggable(true) "
            "record(target, 'onDrop', true) record(d, 'onMouseRelease', false) record(d, 'onClick', false) "
            "d.onDragEnter = function() return true end");
        // Logs the id of the widget dropped on after the leave entry, hence the lone "target" in
        // the expected text.
        run(std::string("d.onDragLeave = function(self, dropped) "
                        "table.insert(log, 'd:DragLeave') table.insert(log, dropped and dropped:getId() or 'none') "
                        "return ") +
            (c.leaveAnswer ? "true" : "false") + " end");
        pointer = Point(15, 15);
        press(Point(15, 15));
        // Five pixels each way give 25 + 25 = 50, well past the drag threshold.
        moveTo(Point(20, 20));
        ASSERT_TRUE(g_ui.getDraggingWidget());
        release(Point(20, 20));
        EXPECT_EQ(events(), c.expected);
        EXPECT_FALSE(g_ui.getDraggingWidget());
        EXPECT_FALSE(global("d")->isDragging());
        // Without this the next case would find the old widgets of the same names still under the
        // pointer.
        run("d:destroy() target:destroy()");
    }
}

TEST_F(UIInputTest, TheWheelIsCollectedFromTheRootUnderAGrab)
{
    // Both events go to a point outside the grabber. The wheel still finds w there, while the
    // press goes to the grabber.
    run("make('grabber', 0, 0, 10, 10) make('w', 50, 50, 20, 20) grabber:grabMouse() "
        "record(w, 'onMouseWheel', true) record(w, 'onMousePress', true) record(grabber, 'onMousePress', true)");
    send(Fw::MouseWheelInputEvent, Point(55, 55));
    press(Point(55, 55));
    EXPECT_EQ(events(), "w:MouseWheel grabber:MousePress");
}

TEST_F(UIInputTest, RepeatedKeyPressesSkipWidgetsWhoseDelayIsLonger)
{
    // The focus chain runs from the root to p and on to c. idle overlaps c but is not focused, so
    // it must stay silent.
    run("make('p', 0, 0, 100, 100) make('c', 0, 0, 10, 10, p) make('idle', 0, 0, 10, 10, p) "
        "g_ui.getRootWidget():focusChild(p, 0) p:focusChild(c, 0) "
        "for _, w in ipairs({p, c, idle}) do record(w, 'onKeyPress', true) record(w, 'onKeyText', false) end");
    global("p")->setAutoRepeatDelay(200);
    // p accepts a repeat at 300 ticks because its delay is 200. c keeps its default delay, which
    // 300 does not reach, so it is skipped.
    key(Fw::KeyPressInputEvent, 300);
    EXPECT_EQ(events(), "p:KeyPress");
    // A first press, with zero ticks, is open to both. c comes first and its true answer keeps the
    // press from p.
    key(Fw::KeyPressInputEvent, 0);
    EXPECT_EQ(events(), "c:KeyPress");
    // The text handlers answer false, so the event continues from the child to its parent.
    key(Fw::KeyTextInputEvent);
    EXPECT_EQ(events(), "c:KeyText p:KeyText");

    // Without a focused child the receiver's own handler decides alone.
    run("p:focusChild(nil, 0)");
    key(Fw::KeyPressInputEvent, 0);
    EXPECT_EQ(events(), "p:KeyPress");
}

TEST_F(UIInputTest, HoverFollowsThePointerAndDrivesTheHoverStyle)
{
    // The style handler stores just the colours it is given, so the variable holds the last one
    // applied.
    run("make('a', 10, 10, 20, 20) make('b', 50, 10, 20, 20) color = 'none' "
        "a.onHoverChange = function(self, on) table.insert(log, 'a ' .. tostring(on)) end "
        "a.onStyleApply = function(self, tag, node) if node.color then color = node.color end end");
    global("a")->setStyleFromNode(uitest::parseStyle("A\n  color: white\n  $hover\n    color: red\n"));
    moveTo(Point(15, 15));
    EXPECT_EQ(g_ui.getHoveredWidget(), global("a"));
    EXPECT_EQ(runString("return color"), "red");
    // b has no hover handler, so the log shows a alone being entered and left.
    moveTo(Point(55, 15));
    EXPECT_EQ(g_ui.getHoveredWidget(), global("b"));
    EXPECT_FALSE(global("a")->hasState(Fw::HoverState));
    EXPECT_EQ(runString("return color"), "white");
    EXPECT_EQ(events(), "a true a false");
}

TEST_F(UIInputTest, WidgetsShownUnderAStillPointerQueueOneHoverUpdate)
{
    run("make('a', 10, 10, 20, 20) make('b', 10, 10, 20, 20) make('c', 10, 10, 20, 20) "
        "for _, w in ipairs({a, b, c}) do w:setVisible(false) end "
        "c.onHoverChange = function(self, on) table.insert(log, 'c ' .. tostring(on)) end");
    pointer = Point(15, 15);
    // Runs the updates queued while the widgets were made and hidden, so they cannot count as
    // reads below.
    g_dispatcher.poll();
    EXPECT_FALSE(g_ui.getHoveredWidget());
    run("a:setVisible(true) b:setVisible(true) c:setVisible(true)");
    pointerReads = 0;
    g_dispatcher.poll();
    EXPECT_EQ(pointerReads, 1) << "each queued hover update reads the pointer once";
    // All three cover the same square, and c was added last, so it is on top.
    EXPECT_EQ(g_ui.getHoveredWidget(), global("c"));
    EXPECT_EQ(events(), "c true");
}

TEST_F(UIInputTest, MovingBetweenTextAreasLeavesTheOldOneFirst)
{
    const auto widget = std::make_shared<UITextAreaProbe>();
    widget->setRect(Rect(0, 0, 100, 20));
    // The areas touch: x 0 to 9 belongs to "first" and 10 to 19 to "second". A move from 5 to 15
    // must report the leave before the enter.
    widget->setAreas({{Rect(0, 0, 10, 20), "first"}, {Rect(10, 0, 10, 20), "second"}});
    // Asks for the text hover events this test listens to.
    widget->setEventListener(EVENT_TEXT_HOVER);
    g_ui.getRootWidget()->addChild(widget);

    moveTo(Point(5, 5));
    moveTo(Point(15, 5));
    EXPECT_EQ(widget->heard, "first:in first:out second:in ");
    moveTo(Point(50, 5));
    EXPECT_EQ(widget->heard, "first:in first:out second:in second:out ");
    EXPECT_EQ(g_ui.getHoveredText(), "");
}

TEST_F(UIInputTest, DestroyingThePressedWidgetFiresNoClickEvenOverTheOrigin)
{
    const auto widget = std::make_shared<UIClickCountProbe>();
    widget->setRect(Rect(0, 0, 20, 20));
    g_ui.getRootWidget()->addChild(widget);
    // The widget covers 0,0, so a click reported at a default position would fall inside it and be
    // counted.
    press(Point(0, 0));
    ASSERT_EQ(g_ui.getPressedWidget(), widget);
    widget->destroy();
    EXPECT_FALSE(g_ui.getPressedWidget());
    EXPECT_EQ(widget->clicks, 0);
}

TEST_F(UIInputTest, LeavingHtmlContentForAPlainWidgetClearsTheHtmlHover)
{
    const HtmlNodePtr document = parseHtml(R"(<div id="box"></div>)");
    const HtmlNodePtr node = document->idIndex["box"].lock();
    const UIWidgetPtr box = UIWidget::create();
    box->setHtmlNode(node);
    // The node and the widget must refer to each other, as hovering goes from the widget to its
    // node and back.
    node->widget = box;
    box->setRect(Rect(10, 10, 20, 20));
    g_ui.getRootWidget()->addChild(box);
    run("make('plain', 100, 100, 20, 20)");

    moveTo(Point(15, 15));
    EXPECT_EQ(g_ui.getHoveredWidget(), box);
    EXPECT_TRUE(box->hasState(Fw::HoverState)) << "a hovered widget on HTML is proposed hovered";
    moveTo(Point(105, 105));
    EXPECT_FALSE(box->hasState(Fw::HoverState));
    EXPECT_TRUE(g_ui.getHoveredWidgets().empty());
    node->widget.reset();
}

// Destroyed HTML widgets leave the hovered list wherever they stand in it, the others keeping their order.
TEST_F(UIInputTest, DestroyedHtmlWidgetsLeaveTheHoveredListInAnyOrder)
{
    // Covers removal from both ends, from the middle and in mixed order. The last order destroys
    // two boxes and leaves three for the cleanup.
    const std::vector<std::vector<int>> orders{{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {2, 0, 4, 1, 3}, {3, 1}};
    for (const std::vector<int>& order : orders) {
        const HtmlNodePtr document = parseHtml(R"(<div id="a"></div><div id="b"></div><div id="c"></div>)"
                                               R"(<div id="d"></div><div id="e"></div>)");
        std::vector<UIWidgetPtr> boxes;
        for (const char* id : {"a", "b", "c", "d", "e"}) {
            const HtmlNodePtr node = document->idIndex[id].lock();
            const UIWidgetPtr box = UIWidget::create();
            box->setHtmlNode(node);
            node->widget = box;
            box->setRect(Rect(10, 10, 20, 20));
            g_ui.getRootWidget()->addChild(box);
            boxes.push_back(box);
        }
        moveTo(Point(15, 15));
        // The copy starts from the list as g_ui orders it, so the test fixes how removal behaves
        // and not the initial order.
        std::deque<UIWidgetPtr> expected = g_ui.getHoveredWidgets();
        // Each box must be present, since the erase below would be undefined on an end iterator.
        for (const UIWidgetPtr& box : boxes)
            ASSERT_NE(std::find(expected.begin(), expected.end(), box), expected.end()) << "every box is hovered";
        for (const int index : order) {
            boxes[index]->destroy();
            expected.erase(std::find(expected.begin(), expected.end(), boxes[index]));
            EXPECT_EQ(g_ui.getHoveredWidgets(), expected) << "after destroying box " << index;
        }
        // Removes the boxes the order left out, such as 0, 2 and 4 for the last one. Those already
        // destroyed get a second destroy().
        for (const UIWidgetPtr& box : boxes) box->destroy();
        // Lies outside the 200 x 200 root, so the next round starts with the pointer over no
        // widget.
        moveTo(Point(300, 300));
    }
}

} // namespace
