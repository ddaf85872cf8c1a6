#include <gmock/gmock.h>

#include "framework/core/resources/resourcemanager.h"
#include "framework/klml/klmldocument.h"
#include "framework/klml/klmlnode.h"
#include "framework/luaengine/luabinder.h"
#include "framework/stdext/exception.h"
#include "framework/ui/uimanager.h"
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
    // A key parsed from a string never runs Lua: it loses its "!" and keeps its text.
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

// A node given up merges as a copy would; what another holder keeps (the node or one key) is
// copied, so a later change there does not reach the widget's style.
TEST_F(UIWidgetStyleTest, AnOwnedStyleMergesLikeACopyAndSharesNothingKeptElsewhere)
{
    enum class Kept { Nothing, TheNode, AKey };
    for (const Kept kept : {Kept::Nothing, Kept::TheNode, Kept::AKey}) {
        const UIWidgetPtr widget = UIWidget::create();
        const KLMLNodePtr base = parseStyle("Window\n  opacity: 1\n");
        widget->setStyleFromNode(base);
        KLMLNodePtr extra = parseStyle("Extra\n  color: red\n  $on\n    color: blue\n");
        const KLMLNodePtr node = kept == Kept::TheNode ? extra : nullptr;
        const KLMLNodePtr key = kept == Kept::AKey ? extra->get("color") : nullptr;
        widget->mergeOwnedStyle(std::move(extra));
        EXPECT_EQ(widget->getStyle()->tag(), "Window");
        EXPECT_EQ(widget->getStyle()->source(), base->source());
        EXPECT_EQ(widget->getStyle()->get("color")->value(), "red");
        widget->setOn(true);
        EXPECT_EQ(widget->getStateStyle()->get("color")->value(), "blue");

        if (node) node->get("color")->setValue("green");
        if (key) key->setValue("green");
        EXPECT_EQ(widget->getStyle()->get("color")->value(), "red") << static_cast<int>(kept);
    }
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

// Expression keys of klui files in a temporary directory mounted at the root
// of the virtual file system.
class UIExpressionKeyTest : public WithResourceManager<UIWidgetStyleTest>
{
protected:
    void SetUp() override
    {
        UIWidgetStyleTest::SetUp();
        m_root = std::make_unique<uitest::MountedDir>();
        ASSERT_TRUE(m_root->isMounted());
    }
    void TearDown() override
    {
        m_root.reset();
        UIWidgetStyleTest::TearDown();
    }
    // The style nodes of a klui file written under the given name.
    KLMLNodeList parseFile(const std::string& name, const std::string& text)
    {
        m_root->write(name, text);
        return KLMLDocument::parse("/" + name)->children();
    }
    static std::string textAfterApply(const KLMLNodePtr& style)
    {
        UIWidget::create()->applyStyle(style);
        const KLMLNodePtr text = style->get("text");
        return style->get("!text") ? "not evaluated" : text ? text->value() : "no text key";
    }

    std::unique_ptr<uitest::MountedDir> m_root;
};

TEST_F(UIExpressionKeyTest, FileKeysAreEvaluatedOnceWithoutTheSystemLibraries)
{
    const struct
    {
        const char* expression;
        const char* text;
    } cases[] = {
        {"1+1", "2"},
        {"\"abc\"", "nil"}, // the quotes go before formatting: a global named abc
        {"string.upper('a') .. type(UIWidget)", "Atable"},
        {"io ~= nil", "false"},
        {"(os or ffi or debug or package or load or loadstring or require or _G or getfenv) == nil", "true"},
    };
    std::string text;
    for (const auto& c : cases) text += fmt::format("Case\n  !text: {}\n", c.expression);
    const KLMLNodeList styles = parseFile("cases.klui", text);
    ASSERT_EQ(styles.size(), std::size(cases));
    for (std::size_t i = 0; i < styles.size(); ++i)
        EXPECT_EQ(textAfterApply(styles[i]), cases[i].text) << cases[i].expression;

    run("evaluated = 0 function count() evaluated = evaluated + 1 return evaluated end");
    const KLMLNodePtr counted = parseFile("counted.klui", "Label\n  !text: count() * 10\n").front();
    const UIWidgetPtr widget = UIWidget::create();
    widget->applyStyle(counted);
    widget->applyStyle(counted);
    EXPECT_EQ(counted->get("text")->value(), "10");
    EXPECT_EQ(runString("return evaluated"), "1");
}

// The keys are walked as they stood when the application began, whatever an expression does to
// the node on the way.
TEST_F(UIExpressionKeyTest, AnExpressionThatChangesTheNodeLeavesTheWalkAsItBegan)
{
    const KLMLNodePtr style = parseFile("walk.klui", "Label\n  !text: reshape()\n  !tooltip: 2+2\n").front();
    const KLMLNodePtr removed = style->get("!tooltip");
    g_lua.bindGlobalFunction("reshape", [style, removed] {
        style->removeChild(removed);
        style->writeAt("!icon", "3+3");
        return 1;
    });
    UIWidget::create()->applyStyle(style);
    EXPECT_EQ(style->get("text")->value(), "1");
    // Taken out during the walk, still evaluated; added during it, not.
    EXPECT_EQ(removed->tag(), "tooltip");
    EXPECT_EQ(removed->value(), "4");
    EXPECT_EQ(style->get("!icon")->value(), "3+3");
}

TEST_F(UIExpressionKeyTest, AnErrorNamesTheFileTheLineAndTheKey)
{
    const KLMLNodePtr style = parseFile("broken.klui", "Label\n  opacity: 1\n  !text: nothing.here\n").front();
    LogCapture log;
    const UIWidgetPtr widget = UIWidget::create();
    widget->setId("bad");
    widget->applyStyle(style);
    const auto errors = log.errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_THAT(errors.back(), testing::StartsWith("failed to apply style to widget 'bad': "));
    EXPECT_THAT(errors.back(), testing::HasSubstr("/broken.klui:3: [!text]:1: attempt to index global 'nothing'"));
    EXPECT_TRUE(widget->isFirstOnStyle());
}

TEST_F(UIExpressionKeyTest, TheMarkFollowsClonesAndMergesKeyByKey)
{
    const KLMLNodePtr fromFile = parseFile("base.klui", "Label\n  !text: 1+1\n").front()->clone();
    fromFile->merge(parseStyle("Label\n  !tooltip: 2+2\n"));
    UIWidget::create()->applyStyle(fromFile);
    EXPECT_EQ(fromFile->get("text")->value(), "2");
    EXPECT_EQ(fromFile->get("tooltip")->value(), "2+2");
}

TEST_F(UIExpressionKeyTest, TheLoaderEvaluatesFilesButNotStrings)
{
    luafunctions::registerUIManager();
    g_ui.init();
    const std::string screen =
        "Tagged < UIWidget\n  !text: 1+1\nUIWidget\n  Tagged\n    id: inner\n    !tooltip: 3*3\n";
    m_root->write("screen.klui", screen);
    const struct
    {
        const char* name;
        UIWidgetPtr screen;
        const char* text;
        const char* tooltip;
    } cases[] = {
        {"file", g_ui.loadUI("/screen.klui", g_ui.getRootWidget()), "2", "9"},
        {"string", g_ui.loadUIFromString(screen, g_ui.getRootWidget()), "1+1", "3*3"},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.screen, nullptr) << c.name;
        ASSERT_EQ(c.screen->getChildCount(), 1) << c.name;
        const UIWidgetPtr inner = c.screen->getChildren().front();
        EXPECT_EQ(inner->getStyle()->get("text")->value(), c.text) << c.name;
        EXPECT_EQ(inner->getStyle()->get("tooltip")->value(), c.tooltip) << c.name;
    }
    g_ui.terminate();
}

} // namespace
