#include "framework/klml/klmlnode.h"
#include "framework/stdext/exception.h"
#include "framework/ui/uitestfixture.h"

namespace probes {

// Records the id under which its own keys are read, and fails on a "broken" key.
class UIStyleProbe : public UIWidget
{
public:
    std::string idDuringParse;

protected:
    void parseCustomStyle(const KLMLNodePtr& styleNode) override
    {
        idDuringParse = getId();
        if (styleNode->get("broken")) throw stdext::exception("broken key");
    }
};

} // namespace probes

using probes::UIStyleProbe;

namespace {

using uitest::parseStyle;

class UIWidgetStyleTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        g_lua.registerClass<UIStyleProbe, UIWidget>();
    }
};

TEST_F(UIWidgetStyleTest, TheIdIsSetBeforeTheOtherKeysAreRead)
{
    const auto widget = std::make_shared<UIStyleProbe>();
    widget->applyStyle(parseStyle("Label\n  opacity: 1\n  id: title\n"));
    EXPECT_EQ(widget->idDuringParse, "title");
    EXPECT_EQ(widget->getId(), "title");
}

TEST_F(UIWidgetStyleTest, ExpressionKeysFromOutsideKeepTheirText)
{
    // Nothing marks a node as read from one of the program's own files, so no
    // key runs Lua: the key loses its "!" and keeps its text.
    const UIWidgetPtr widget = UIWidget::create();
    const KLMLNodePtr style = parseStyle("Label\n  !text: io ~= nil\n");
    push_luavalue(widget);
    g_lua.setGlobal("w");
    run("w.onStyleApply = function(self, tag, node) seen = node.text end");
    widget->applyStyle(style);
    EXPECT_EQ(style->get("!text"), nullptr);
    ASSERT_NE(style->get("text"), nullptr);
    EXPECT_EQ(style->get("text")->value(), "io ~= nil");
    EXPECT_EQ(runString("return seen"), "io ~= nil");
}

struct FocusPolicyCase
{
    const char* name;
    Fw::AutoFocusPolicy policy;
    bool parentHasFocus;
    bool focused;
};

TEST_F(UIWidgetStyleTest, TheFirstStyleFocusesByTheParentsPolicy)
{
    const FocusPolicyCase cases[] = {
        {"last, focus elsewhere", Fw::AutoFocusLast, true, true},
        {"first, no focus yet", Fw::AutoFocusFirst, false, true},
        {"first, focus elsewhere", Fw::AutoFocusFirst, true, false},
        {"none", Fw::AutoFocusNone, false, false},
    };
    for (const auto& c : cases) {
        const UIWidgetPtr parent = UIWidget::create();
        const UIWidgetPtr other = UIWidget::create();
        const UIWidgetPtr widget = UIWidget::create();
        parent->setAutoFocusPolicy(c.policy);
        parent->addChild(other);
        parent->addChild(widget);
        if (c.parentHasFocus) parent->focusChild(other, Fw::ActiveFocusReason);

        widget->applyStyle(parseStyle("Button\n  opacity: 1\n"));
        EXPECT_EQ(parent->getFocusedChild() == widget, c.focused) << c.name;
        EXPECT_FALSE(widget->isFirstOnStyle()) << c.name;

        // Only the first application focuses.
        parent->focusChild(other, Fw::ActiveFocusReason);
        widget->applyStyle(parseStyle("Button\n  opacity: 1\n"));
        EXPECT_EQ(parent->getFocusedChild(), other) << c.name;
    }
}

TEST_F(UIWidgetStyleTest, AFailedFirstApplicationIsLoggedAndKeepsTheFirstStyleMark)
{
    const UIWidgetPtr parent = UIWidget::create();
    const auto widget = std::make_shared<UIStyleProbe>();
    widget->setId("probe");
    parent->addChild(widget);
    push_luavalue(UIWidgetPtr(widget));
    g_lua.setGlobal("w");
    run("raised = 0 w.onStyleApply = function() raised = raised + 1 end");

    LogCapture log;
    widget->applyStyle(parseStyle("Button\n  broken: yes\n"));
    const auto errors = log.errors();
    ASSERT_EQ(errors.size(), 1u) << log.all();
    EXPECT_EQ(errors[0], "failed to apply style to widget 'probe': broken key");
    EXPECT_TRUE(widget->isFirstOnStyle());
    EXPECT_EQ(parent->getFocusedChild(), nullptr);
    EXPECT_EQ(runString("return raised"), "0");

    widget->applyStyle(parseStyle("Button\n  opacity: 1\n"));
    EXPECT_FALSE(widget->isFirstOnStyle());
    EXPECT_EQ(parent->getFocusedChild(), widget);
    EXPECT_EQ(runString("return raised"), "1");
}

TEST_F(UIWidgetStyleTest, MergeStyleKeepsTheBaseNameAndSetStyleFromNodeSharesTheNode)
{
    const UIWidgetPtr widget = UIWidget::create();
    const KLMLNodePtr base = parseStyle("Window\n  opacity: 1\n");
    widget->setStyleFromNode(base);
    EXPECT_EQ(widget->getStyle(), base);

    widget->mergeStyle(parseStyle("Extra\n  color: red\n  $on\n    color: blue\n"));
    EXPECT_EQ(widget->getStyle()->tag(), "Window");
    EXPECT_EQ(widget->getStyle()->source(), base->source());
    EXPECT_EQ(widget->getStyle()->get("color")->value(), "red");
    // The merged state block takes effect.
    widget->setOn(true);
    EXPECT_EQ(widget->getStateStyle()->get("color")->value(), "blue");

    // Later changes to the shared node are seen by the next rebuild.
    base->get("$on")->get("color")->setValue("green");
    widget->updateStyle();
    EXPECT_EQ(widget->getStateStyle()->get("color")->value(), "green");
}

TEST_F(UIWidgetStyleTest, ADestroyedWidgetOrAnEmptyNodeAppliesNothing)
{
    const UIWidgetPtr widget = UIWidget::create();
    push_luavalue(widget);
    g_lua.setGlobal("w");
    run("raised = 0 w.onStyleApply = function() raised = raised + 1 end");
    widget->applyStyle(KLMLNode::create());
    EXPECT_EQ(runString("return raised"), "0");
    EXPECT_TRUE(widget->isFirstOnStyle());
    widget->destroy();
    widget->applyStyle(parseStyle("Button\n  opacity: 1\n"));
    EXPECT_TRUE(widget->isFirstOnStyle());
}

} // namespace
