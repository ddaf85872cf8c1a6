#include "framework/klml/klmlnode.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uitestfixture.h"

namespace {

using uitest::parseStyle;

// A widget "w" whose script handler records each applied node's tag and colour.
class UIWidgetStatesTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        widget = UIWidget::create();
        push_luavalue(widget);
        g_lua.setGlobal("w");
        run("applied = '' color = 'none' "
            "w.onStyleApply = function(self, tag, node) "
            "  applied = applied .. tag .. ';' if node.color then color = node.color end "
            "end");
    }
    void TearDown() override
    {
        g_ui.setPressedWidget(nullptr, Point(), false);
        UITest::TearDown();
    }
    std::string applied() { return runString("return applied"); }
    std::string color() { return runString("return color"); }
    void press(bool pressed) { g_ui.setPressedWidget(pressed ? widget : nullptr, Point(), false); }

    UIWidgetPtr widget;
};

TEST_F(UIWidgetStatesTest, ALaterBlockWinsAndTheBaseComesBackWhenTheStatesEnd)
{
    widget->setStyleFromNode(
        parseStyle("Widget\n  color: white\n  $on\n    color: red\n  $pressed\n    color: blue\n"));
    EXPECT_EQ(color(), "white");

    widget->setOn(true);
    EXPECT_EQ(color(), "red");
    press(true);
    EXPECT_TRUE(widget->hasState(Fw::PressedState));
    EXPECT_EQ(color(), "blue");
    widget->setOn(false);
    EXPECT_EQ(color(), "blue");
    press(false);
    EXPECT_EQ(color(), "white");
    EXPECT_EQ(widget->getStateStyle()->get("color")->value(), "white");
}

TEST_F(UIWidgetStatesTest, WithoutABaseKeyTheLastStateColourStays)
{
    widget->setStyleFromNode(parseStyle("Widget\n  $on\n    color: red\n  $pressed\n    color: blue\n"));
    widget->setOn(true);
    press(true);
    EXPECT_EQ(color(), "blue");
    widget->setOn(false);
    press(false);
    EXPECT_EQ(color(), "blue");
    // The rebuilt state style is empty and nothing was applied.
    EXPECT_FALSE(widget->getStateStyle()->hasChildren());
}

// A style without blocks still puts back what the last state style changed, from its own keys.
TEST_F(UIWidgetStatesTest, AStyleWithoutBlocksRebuildsTheStateStyleFromItsKeys)
{
    widget->setStyleFromNode(parseStyle("Widget\n  color: white\n  $on\n    color: red\n"));
    widget->setOn(true);
    EXPECT_EQ(color(), "red");
    widget->setStyleFromNode(parseStyle("Other\n  color: green\n"));
    g_dispatcher.poll();
    EXPECT_EQ(color(), "green");
    ASSERT_TRUE(widget->getStateStyle()->get("color"));
    EXPECT_EQ(widget->getStateStyle()->get("color")->value(), "green");
    widget->setOn(false);
    EXPECT_EQ(color(), "green");
}

struct BlockCase
{
    const char* block;
    bool on;
    bool enabled;
    bool matches;
};

TEST_F(UIWidgetStatesTest, BlockConditionsAreNegatableCaseBlindAndMayBeAbsent)
{
    const BlockCase cases[] = {
        {"$on !disabled", true, true, true},   {"$on !disabled", true, false, false},
        {"$on !disabled", false, true, false}, {"$", false, true, true},
        {"$   ", false, true, true},           {"$ON", true, true, true},
        {"$ On ", true, true, true},           {"$unknown", true, true, false},
        {"$!unknown", false, true, true},
    };
    for (const auto& c : cases) {
        const UIWidgetPtr probe = UIWidget::create();
        probe->setStyleFromNode(parseStyle(fmt::format("Widget\n  color: white\n  {}\n    color: red\n", c.block)));
        probe->setEnabled(c.enabled);
        probe->setOn(c.on);
        probe->updateStyle();
        const KLMLNodePtr colorKey = probe->getStateStyle()->get("color");
        EXPECT_EQ(colorKey && colorKey->value() == "red", c.matches)
            << "'" << c.block << "' on=" << c.on << " enabled=" << c.enabled;
    }
}

TEST_F(UIWidgetStatesTest, AStateChangeDuringAnApplicationRebuildsOnceAfterItASecondAtOnce)
{
    widget->setStyleFromNode(parseStyle("Widget\n  $on\n    color: red\n  $checked\n    color: green\n"));
    run("applied = '' "
        "w.onStyleApply = function(self, tag) "
        "  applied = applied .. tag .. ';' "
        "  if tag == 'Trigger' then self:setOn(true) if twice then self:setChecked(true) end end "
        "end");

    widget->applyStyle(parseStyle("Trigger\n  opacity: 1\n"));
    EXPECT_EQ(applied(), "Trigger;");
    g_dispatcher.poll();
    EXPECT_EQ(applied(), "Trigger;$on;");

    run("applied = '' twice = true");
    widget->setOn(false);
    run("applied = ''");
    widget->applyStyle(parseStyle("Trigger\n  opacity: 1\n"));
    EXPECT_EQ(applied(), "Trigger;$checked;");
    g_dispatcher.poll();
    EXPECT_EQ(applied(), "Trigger;$checked;$checked;");
}

// A parent with two children, the first of which has a child of its own.
class UIWidgetPropagationTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        run("p = UIWidget.create() p:setId('p') a = UIWidget.create() a:setId('a') "
            "b = UIWidget.create() b:setId('b') g = UIWidget.create() g:setId('g') "
            "p:addChild(a) p:addChild(b) a:addChild(g) "
            "order = '' for _, x in ipairs({p, a, b, g}) do "
            "  x.onVisibilityChange = function(self, visible) "
            "    order = order .. self:getId() .. '=' .. tostring(visible) .. ' ' end "
            "end");
    }
};

TEST_F(UIWidgetPropagationTest, DisablingAndHidingReachEveryDescendantChildrenFirst)
{
    run("p:setEnabled(false)");
    for (const char* id : {"p", "a", "b", "g"}) {
        EXPECT_TRUE(global(id)->hasState(Fw::DisabledState)) << id;
        EXPECT_FALSE(global(id)->hasState(Fw::ActiveState)) << id;
    }
    run("b:setEnabled(false) p:setEnabled(true)");
    EXPECT_FALSE(global("a")->hasState(Fw::DisabledState));
    EXPECT_FALSE(global("g")->hasState(Fw::DisabledState));
    EXPECT_TRUE(global("b")->hasState(Fw::DisabledState));

    run("p:setVisible(false)");
    EXPECT_EQ(runString("return order"), "g=false a=false b=false p=false ");
    for (const char* id : {"p", "a", "b", "g"}) EXPECT_TRUE(global(id)->hasState(Fw::HiddenState)) << id;
    run("order = '' a:setVisible(false) p:setVisible(true)");
    EXPECT_EQ(runString("return order"), "b=true p=true ");
    EXPECT_TRUE(global("g")->hasState(Fw::HiddenState));
}

// Active holds along a chain of focused children up to a widget without a parent, which stands
// by its own enabled flag.
TEST_F(UIWidgetPropagationTest, ActiveFollowsTheChainOfFocusedChildren)
{
    const auto active = [this]() {
        std::string ids;
        for (const char* id : {"p", "a", "b", "g", "h"})
            if (global(id)->hasState(Fw::ActiveState)) ids += id;
        return ids;
    };
    run("h = UIWidget.create() h:setId('h') g:addChild(h)");
    EXPECT_EQ(active(), "") << "no child is focused";
    run("p:focusChild(a, 0)");
    EXPECT_EQ(active(), "a");
    run("a:focusChild(g, 0) g:focusChild(h, 0)");
    EXPECT_EQ(active(), "agh");
    run("p:focusChild(b, 0)");
    EXPECT_EQ(active(), "b") << "losing the focus takes active from the whole chain below";
    run("p:focusChild(a, 0)");
    EXPECT_EQ(active(), "agh");
    run("g:setEnabled(false)");
    EXPECT_EQ(active(), "a");
    run("g:setEnabled(true)");
    EXPECT_EQ(active(), "agh");

    // A child added below the chain and focused there reads it at once.
    run("i = UIWidget.create() h:addChild(i) h:focusChild(i, 0)");
    EXPECT_TRUE(global("i")->hasState(Fw::ActiveState));
    run("a:setEnabled(false)");
    EXPECT_FALSE(global("i")->hasState(Fw::ActiveState));

    // Alone, a widget is active exactly while it is enabled.
    run("w = UIWidget.create()");
    global("w")->updateStates();
    EXPECT_TRUE(global("w")->hasState(Fw::ActiveState));
    run("w:setEnabled(false)");
    EXPECT_FALSE(global("w")->hasState(Fw::ActiveState));
}

TEST_F(UIWidgetPropagationTest, IndexStatesFollowThePositionsAfterTheDeferredPass)
{
    run("c = UIWidget.create() c:setId('c') p:addChild(c)");
    g_dispatcher.poll();
    const auto states = [this](const char* id) {
        const UIWidgetPtr w = global(id);
        return w->getStates() & (Fw::FirstState | Fw::MiddleState | Fw::LastState | Fw::AlternateState);
    };
    EXPECT_EQ(states("a"), Fw::FirstState | Fw::AlternateState);
    EXPECT_EQ(states("b"), Fw::MiddleState);
    EXPECT_EQ(states("c"), Fw::LastState | Fw::AlternateState);
    EXPECT_EQ(states("g"), Fw::FirstState | Fw::LastState | Fw::AlternateState);
    // Without a parent only the middle state holds.
    global("p")->updateStates();
    EXPECT_EQ(states("p"), Fw::MiddleState);

    run("p:removeChild(a)");
    EXPECT_EQ(states("b"), Fw::MiddleState);
    g_dispatcher.poll();
    EXPECT_EQ(states("b"), Fw::FirstState | Fw::AlternateState);
    EXPECT_EQ(states("c"), Fw::LastState);
    EXPECT_EQ(states("a"), Fw::MiddleState);
}

} // namespace
