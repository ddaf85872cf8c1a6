/*
 * Checks how widget events cross from C++ into Lua handlers: which values arrive, what the
 * handler's answer becomes, and when a missing handler is remembered. The fixture publishes two
 * widgets as the globals w and other and installs a Lua recorder that turns the received arguments
 * into one string. A table of calls then compares that string for each kind of argument. The later
 * tests cover the lookup of absent handlers, calls made inside a constructor, and the class name
 * under which a callback is timed.
 */
#include <functional>

#include "framework/core/stats.h"
#include "framework/klml/klmlnode.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/ui/uitestfixture.h"

namespace probes {

// Raises an event before any shared handle owns it.
class UIConstructionProbe : public UIWidget
{
public:
    // make_shared hands out the owning pointer only after the constructor returns, so at this
    // point there is no handle that could be passed to Lua as self.
    UIConstructionProbe() { callLuaField("onCreate"); }
};

// Adds nothing to its base; a type of its own is needed so that its name in the report can be told
// from UIWidget.
class UIStatsProbe : public UIWidget
{
};

} // namespace probes

using probes::UIConstructionProbe;
using probes::UIStatsProbe;

namespace {

// Each handler stores what it received: the Lua type of every value after the
// widget, and for tables their fields.
class UIWidgetCallsTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        widget = UIWidget::create();
        widget->setId("w");
        other = UIWidget::create();
        other->setId("other");
        push_luavalue(widget);
        g_lua.setGlobal("w");
        push_luavalue(other);
        g_lua.setGlobal("other");
        // describe counts its arguments with select('#', ...), which includes nils, so a null in
        // the middle or at the end still shows. Table fields are sorted because pairs has no fixed
        // order. listen resets got to 'not called', so an event that never reaches Lua cannot pass
        // with the result of the row before. Its handler returns true, which gives the queries an
        // answer to hand back.
        run(R"(
            function describe(self, ...)
              assert(self == w)
              local out = {}
              for i = 1, select('#', ...) do
                local v = select(i, ...)
                local t = type(v)
                if t == 'table' then
                  local fields = {}
                  for k, value in pairs(v) do fields[#fields + 1] = tostring(k) .. '=' .. tostring(value) end
                  table.sort(fields)
                  t = '{' .. table.concat(fields, ',') .. '}'
                elseif t == 'userdata' then
                  t = 'widget:' .. v:getId()
                elseif t ~= 'nil' then
                  t = t .. ':' .. tostring(v)
                end
                out[#out + 1] = t
              end
              return table.concat(out, ' ')
            end
            function listen(field)
              got = 'not called'
              w[field] = function(...) got = describe(...) return true end
            end)");
    }

    UIWidgetPtr widget;
    UIWidgetPtr other;
};

// One row of the table: the field to listen on, the C++ call that should reach it, and the string
// that describe should then produce.
struct CallRow
{
    const char* field;
    std::function<bool(UIWidget&, const UIWidgetPtr&)> raise; // the query's answer; true for notifications
    const char* received;
};

// Gives notifications, which have no answer, the same bool signature as the queries. Its true says
// only that the call returned.
bool notified(const std::function<void()>& call)
{
    call();
    return true;
}

TEST_F(UIWidgetCallsTest, EachArgumentKindArrivesWithItsLuaType)
{
    // applyStyle passes the tag as a string and the children as a table, so this node arrives as
    // Button followed by {color=red}.
    KLMLNodePtr style = KLMLNode::create();
    style->setTag("Button");
    KLMLNodePtr color = KLMLNode::create();
    color->setTag("color");
    color->setValue("red");
    color->setUnique(true);
    style->addChild(color);
    // These rects are built from position and size: Rect(5, 6, 30, 40) arrives as x=5, y=6,
    // width=30, height=40. The handler receives the new rect before the old one.
    const Rect oldRect(0, 0, 10, 20);
    const Rect newRect(5, 6, 30, 40);

    const CallRow rows[] = {
        {"onLayoutUpdate", [](UIWidget& w, auto&) { return notified([&] { w.onLayoutUpdate(); }); }, ""},
        {"onHoverChange", [](UIWidget& w, auto&) { return notified([&] { w.onHoverChange(true); }); }, "boolean:true"},
        {"onWidthChange", [](UIWidget& w, auto&) { return notified([&] { w.callLuaField("onWidthChange", 10, 5); }); },
         "number:10 number:5"},
        {"setStep", [](UIWidget& w, auto&) { return notified([&] { w.callLuaField("setStep", int32_t{3}); }); },
         "number:3"},
        {"setVerticalScrollBar",
         [](UIWidget& w, auto& o) { return notified([&] { w.callLuaField("setVerticalScrollBar", o); }); },
         "widget:other"},
        {"onFontChange", [](UIWidget& w, auto&) { return notified([&] { w.onFontChange("verdana-11px"); }); },
         "string:verdana-11px"},
        {"onTextChange", [](UIWidget& w, auto&) { return notified([&] { w.onTextChange("new", "old"); }); },
         "string:new string:old"},
        {"onStyleApply", [&](UIWidget& w, auto&) { return notified([&] { w.applyStyle(style); }); },
         "string:Button {color=red}"},
        {"onGeometryChange",
         [&](UIWidget& w, auto&) { return notified([&] { w.onGeometryChange(oldRect, newRect); }); },
         "{height=40,width=30,x=5,y=6} {height=20,width=10,x=0,y=0}"},
        {"onFocusChange",
         [](UIWidget& w, auto&) { return notified([&] { w.onFocusChange(true, Fw::KeyboardFocusReason); }); },
         "boolean:true number:1"},
        {"onChildFocusChange",
         [](UIWidget& w, auto& o) {
             // The null widget must arrive as nil in its own place; if it were left out, the
             // reason would move up to the second argument.
             return notified([&] { w.onChildFocusChange(o, nullptr, Fw::ActiveFocusReason); });
         },
         "widget:other nil number:2"},
        {"onTextHoverChange", [](UIWidget& w, auto&) { return notified([&] { w.onTextHoverChange("link", false); }); },
         "string:link boolean:false"},
        {"onTextClick",
         [](UIWidget& w, auto&) {
             return notified([&] { w.callLuaField("onTextClick", std::string("link"), Point(3, 4)); });
         },
         "string:link {x=3,y=4}"},
        {"onTextAreaUpdate",
         [](UIWidget& w, auto&) {
             // A Point becomes a table with x and y, a Size one with width and height; the sorted
             // output puts height first.
             return notified([&] { w.callLuaField("onTextAreaUpdate", Point(1, 2), Size(3, 4), Size(5, 6)); });
         },
         "{x=1,y=2} {height=4,width=3} {height=6,width=5}"},
        {"onClick", [](UIWidget& w, auto&) { return w.onClick(Point(7, 8)); }, "{x=7,y=8}"},
        {"onDrop", [](UIWidget& w, auto& o) { return w.onDrop(o, Point(1, 1)); }, "widget:other {x=1,y=1}"},
        {"onDragLeave", [](UIWidget& w, auto&) { return w.onDragLeave(nullptr, Point(1, 1)); }, "nil {x=1,y=1}"},
        {"onMouseMove", [](UIWidget& w, auto&) { return w.onMouseMove(Point(9, 9), Point(-1, 2)); },
         "{x=9,y=9} {x=-1,y=2}"},
        {"onKeyText", [](UIWidget& w, auto&) { return w.onKeyText("é"); }, "string:é"},
        {"onKeyDown", [](UIWidget& w, auto&) { return w.onKeyDown(Fw::KeyA, Fw::KeyboardCtrlModifier); },
         "number:65 number:1"},
        {"onKeyPress", [](UIWidget& w, auto&) { return w.onKeyPress(Fw::KeyEnter, 0, 250); },
         "number:5 number:0 number:250"},
        {"onMousePress", [](UIWidget& w, auto&) { return w.onMousePress(Point(2, 3), Fw::MouseRightButton); },
         "{x=2,y=3} number:2"},
        {"onMouseWheel", [](UIWidget& w, auto&) { return w.onMouseWheel(Point(2, 3), Fw::MouseWheelDown); },
         "{x=2,y=3} number:2"},
    };
    for (const auto& row : rows) {
        run(fmt::format("listen('{}')", row.field));
        // For a query this true is the handler's own answer carried back through C++, so the row
        // checks both directions. The call has to come before got is read.
        EXPECT_TRUE(row.raise(*widget, other)) << row.field;
        EXPECT_EQ(runString("return got"), row.received) << row.field;
        // Each call must leave the Lua stack as it found it, or leftovers would pile up from event
        // to event.
        EXPECT_EQ(g_lua.getTop(), 0) << row.field;
    }
}

TEST_F(UIWidgetCallsTest, AQueryWithoutHandlerAnswersFalseAndIsLookedUpAgain)
{
    // This miss must not be remembered: the handler assigned on the next line has to be found at
    // once.
    EXPECT_FALSE(widget->onClick(Point(1, 1)));
    run("w.onClick = function() return true end");
    EXPECT_TRUE(widget->onClick(Point(1, 1)));
    // A handler that returns nothing counts as false, the same answer as no handler at all.
    run("w.onClick = function() end");
    EXPECT_FALSE(widget->onClick(Point(1, 1)));
}

TEST_F(UIWidgetCallsTest, ANotificationDuringConstructionIsRefusedAndMarksTheFieldAbsent)
{
    g_lua.registerClass<UIConstructionProbe, UIWidget>();
    run("calls = 0 function UIConstructionProbe.onCreate(self) calls = calls + 1 end");
    // The capture has to exist before the probe is made, because the message is logged from inside
    // the constructor.
    LogCapture log;
    const auto probe = std::make_shared<UIConstructionProbe>();
    EXPECT_TRUE(log.contains("(UIConstructionProbe):luaCallLuaField: Calling lua during object construction is "
                             "not allowed."))
        << log.all();

    // The class method exists, but the name stays skipped for this object.
    probe->callLuaField("onCreate");
    EXPECT_EQ(runString("return calls"), "0");
    push_luavalue(probe);
    g_lua.setGlobal("probe");
    // Assigning the field on the object itself ends the skipping, although it is the same function
    // as the class method: the count goes from 0 to 1.
    run("probe.onCreate = UIConstructionProbe.onCreate");
    probe->callLuaField("onCreate");
    EXPECT_EQ(runString("return calls"), "1");
}

TEST_F(UIWidgetCallsTest, TheStatisticsNameCarriesTheDerivedClass)
{
    g_lua.registerClass<UIStatsProbe, UIWidget>();
    // Drops earlier entries, so that the search for UIWidget:onClick below sees only what this
    // test recorded.
    g_stats.clearAll();
    g_stats.resume();
    const auto probe = std::make_shared<UIStatsProbe>();
    push_luavalue(probe);
    g_lua.setGlobal("probe");
    // The report lists only timers with time.
    run("probe.onClick = function() local t = os.clock() while os.clock() - t < 0.002 do end return true end");
    EXPECT_TRUE(probe->onClick(Point(0, 0)));

    const std::string report = g_stats.get(Stats::Callbacks, 100, false);
    // The leading newline and the closing bar pin the whole name, so a longer class name that
    // merely ends the same way does not match.
    EXPECT_NE(report.find("\nUIStatsProbe:onClick|"), std::string::npos) << report;
    EXPECT_EQ(report.find("UIWidget:onClick"), std::string::npos) << report;
}

} // namespace
