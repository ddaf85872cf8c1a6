/*
 * Exercises the style registry and the klui loaders of g_ui, from text in memory and from files in
 * a mounted directory. A load registers the styles a document declares and then builds its main
 * widget under the given parent; later lookups and createWidget calls use those registered styles.
 * Failures come back as a null widget or false plus a log message, so tests hold a LogCapture
 * across the failing call. The leak tests also move the program clock and poll the dispatcher, as
 * their reports arrive from scheduled work.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "framework/core/clock.h"
#include "framework/core/modules/modulemanager.h"
#include "framework/klml/klmlnode.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/stdext/time.h"
#include "framework/ui/uimanager.h"

#include "support/testpaths.h"
#include "uitestfixture.h"

// The manager's registry and loaders driven through g_ui, as modules use them.
class UIManagerTest : public UITest
{
protected:
    // The manager's script functions and its root widget must exist before a test runs a script or
    // loads a document.
    void SetUp() override
    {
        UITest::SetUp();
        luafunctions::registerUIManager();
        g_ui.init();
    }
    void TearDown() override
    {
        // g_ui goes down first, while what the base fixture set up is still there.
        g_ui.terminate();
        UITest::TearDown();
    }
    // A klui text whose parse is expected to succeed or log; errors are checked by the caller.
    static UIWidgetPtr load(const std::string& text, const UIWidgetPtr& parent = nullptr)
    {
        // Without a parent the widget goes under the root and stays there for the rest of the
        // test, beside those loaded earlier.
        return g_ui.loadUIFromString(text, parent ? parent : g_ui.getRootWidget());
    }
};

TEST_F(UIManagerTest, RootAfterInit)
{
    run("assert(g_ui.getRootWidget():getId() == 'root')\n"
        "assert(g_ui.isMouseGrabbed() == false and g_ui.isKeyboardGrabbed() == false)");
}

TEST_F(UIManagerTest, RedeclarationUniqueThenIgnored)
{
    // Label is declared first because a base has to be known when a style names it. The size found
    // on Button can come from Label alone.
    load("Label < UIWidget\n  size: 1 1\n"
         "Button < UIWidget\n  a: 1\n"
         "Button < Label\n  b: 2\n");
    EXPECT_TRUE(g_ui.getStyle("Button")->get("size")) << "the second declaration replaced the first";
    // The key from the first declaration is gone, so the second replaced it and was not merged
    // into it.
    EXPECT_FALSE(g_ui.getStyle("Button")->get("a"));
    // "#" starts a comment in klui text, so the unique declaration is built as a node.
    const KLMLNodePtr unique = uitest::parseStyle("Button < UIWidget\n  c: 3\n");
    // The leading "#" in the tag marks the declaration as unique. It still replaces the earlier
    // plain Button, but later plain ones no longer replace it.
    unique->setTag("#Button < UIWidget");
    g_ui.declareStyle(unique);
    EXPECT_TRUE(g_ui.getStyle("Button")->get("c"));
    load("Button < UIWidget\n  d: 4\n");
    EXPECT_TRUE(g_ui.getStyle("Button")->get("c")) << "a plain declaration must not replace a unique style";
    EXPECT_FALSE(g_ui.getStyle("Button")->get("d"));
}

TEST_F(UIManagerTest, LookupCasesAndImplicitStyles)
{
    load("Button < UIWidget\n");
    // A lowercase first letter still finds Button, but an all-capitals spelling does not.
    EXPECT_TRUE(g_ui.getStyle("button"));
    EXPECT_FALSE(g_ui.getStyle("BUTTON"));
    EXPECT_EQ(g_ui.getStyleClass("Button"), "UIWidget");
    // This name was never declared and still gets a style of its own class, whereas "Nothing" gets
    // none and yields an empty name.
    EXPECT_EQ(g_ui.getStyleClass("UIQrCode"), "UIQrCode");
    EXPECT_EQ(g_ui.getStyleName("Nothing"), "");
}

TEST_F(UIManagerTest, DeclarationErrors)
{
    const struct
    {
        const char* name;
        const char* text;
        const char* error;
    } cases[] = {
        {"two separators", "A < B < C\n", "not a valid style declaration"},
        {"unknown base", "A < Missing\n", "base style 'Missing', is not defined"},
        {"two main widgets", "A < UIWidget\nUIWidget\nUIWidget\n", "cannot have multiple main widgets in klui files"},
        {"unknown style", "NoStyle\n", "'NoStyle' is not a defined style"},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case keeps one case's message from satisfying the check of
        // another.
        LogCapture log;
        EXPECT_FALSE(load(c.text)) << c.name;
        EXPECT_TRUE(log.contains(std::string("Failed to load UI from string: ") + "")) << c.name;
        EXPECT_TRUE(log.contains(c.error)) << c.name << ": " << log.all();
    }
    // Only the third case declares A on a base that exists, and its load fails later, at the
    // second UIWidget.
    EXPECT_TRUE(g_ui.getStyle("A")) << "styles above the second main widget stay registered";
}

// The declaration enters its name before the base is looked up: the empty entry stays.
TEST_F(UIManagerTest, FailedDeclarationLeavesAnEmptyEntry)
{
    LogCapture log;
    load("UIFoo < Missing\n");
    ASSERT_TRUE(log.contains("base style 'Missing'"));
    EXPECT_FALSE(g_ui.getStyle("UIFoo")) << "no implicit style behind the empty entry";
    // An undeclared class name such as UIQrCode reports itself as its class. The empty entry hides
    // that, so the answer here is empty.
    EXPECT_EQ(g_ui.getStyleClass("UIFoo"), "");
    EXPECT_TRUE(g_ui.getStyle("UIBar")) << "other class names still get theirs";
}

TEST_F(UIManagerTest, ClassMustBeAWidgetClass)
{
    // Evil.create would return a real widget, so a null result can only come from checking the
    // class. The flag shows whether the function ran at all.
    run("called = false\nEvil = { create = function() called = true return UIWidget.create() end }");
    for (const char* klass : {"g_app", "Evil"}) {
        const auto text = std::string("Thing < UIWidget\n  __class: ") + klass + "\n";
        // Drops the Thing of the previous round, so each class is tested on a newly declared
        // style.
        g_ui.clearStyles();
        load(text);
        // Starts after the load, so only messages from createWidget are captured.
        const LogCapture log;
        EXPECT_EQ(g_ui.createWidget("Thing", nullptr), nullptr) << klass;
        EXPECT_TRUE(log.contains(std::string("Failed to create widget from style 'Thing': unable to create widget "
                                             "of type '") +
                                 klass + "'"))
            << klass << ": " << log.all();
    }
    g_lua.getGlobal("called");
    EXPECT_FALSE(g_lua.popBoolean()) << "a class outside the widget hierarchy must not be called";

    // Derived has no create of its own and reaches UIWidget's through its metatable.
    run("Derived = setmetatable({}, { __index = UIWidget })");
    load("Fine < UIWidget\n  __class: Derived\n");
    EXPECT_TRUE(g_ui.createWidget("Fine", nullptr)) << "a script class derived from UIWidget is created";
}

// The class's "create" is the one a script's read finds at the time: its own, one inherited
// through an __index table, or one an __index function gives.
TEST_F(UIManagerTest, CreateIsTheOneAReadFinds)
{
    // Each create adds its word to made before building a plain widget, so the list shows which
    // function ran. Computed answers reads through a function, and its __baseName is the one thing
    // that names UIWidget for it.
    run("made = {}\n"
        "Own = setmetatable({}, { __index = UIWidget })\n"
        "function Own.create() table.insert(made, 'own') return UIWidget.create() end\n"
        "Inherits = setmetatable({}, { __index = Own })\n"
        "Computed = setmetatable({ __baseName = 'UIWidget' }, { __index = function(_, key)\n"
        "    if key == 'create' then\n"
        "        return function() table.insert(made, 'computed') return UIWidget.create() end\n"
        "    end\n"
        "end })\n");
    load("OwnStyle < UIWidget\n  __class: Own\n"
         "InheritsStyle < UIWidget\n  __class: Inherits\n"
         "ComputedStyle < UIWidget\n  __class: Computed\n");
    // Own and Inherits both run Own.create and add "own" twice, then Computed adds "computed". The
    // plain UIWidget adds nothing.
    for (const char* style : {"OwnStyle", "InheritsStyle", "ComputedStyle", "UIWidget"})
        EXPECT_TRUE(g_ui.createWidget(style, nullptr)) << style;
    // The function is replaced after it has been used once, so a create remembered from the first
    // round would add "own" here instead of "replaced".
    run("function Own.create() table.insert(made, 'replaced') return UIWidget.create() end");
    EXPECT_TRUE(g_ui.createWidget("InheritsStyle", nullptr));
    // With its own entry gone, Own falls back to UIWidget.create, which adds no word. Six
    // creations therefore leave four words.
    run("Own.create = nil");
    EXPECT_TRUE(g_ui.createWidget("OwnStyle", nullptr)) << "UIWidget's own create, through the __index table";
    run("madeText = table.concat(made, ' ')");
    g_lua.getGlobal("madeText");
    EXPECT_EQ(g_lua.popString(), "own own computed replaced");
}

TEST_F(UIManagerTest, CreationOrderAndInsertIndex)
{
    const UIWidgetPtr parent = UIWidget::create();
    parent->setId("parent");
    for (const char* id : {"a", "b", "c"}) {
        auto child = UIWidget::create();
        child->setId(id);
        parent->addChild(child);
    }
    // Positions count from 1, so index 2 places the next loaded widget between a and b.
    parent->setChildInsertIndex(2);
    // Handlers set on UIWidget itself are heard from all plain widgets. They are defined after a,
    // b and c were made, so those three leave no events.
    run("events = {}\n"
        "function UIWidget:onCreate() table.insert(events, 'create ' .. self:getId()) end\n"
        "function UIWidget:onSetup() table.insert(events, 'setup ' .. self:getId() .. ' ' .. self:getChildCount()) "
        "end");
    const UIWidgetPtr made = load("UIWidget\n  id: made\n  UIWidget\n    id: inner\n", parent);
    ASSERT_TRUE(made);
    EXPECT_EQ(childIds(parent), "a made b c");
    // The index serves one insertion and then returns to -1, which is why the widget loaded at the
    // end of this test is appended.
    EXPECT_EQ(parent->getChildInsertIndex(), -1);
    EXPECT_TRUE(made->getStyle()->get("id"));
    EXPECT_FALSE(made->getStyle()->get("UIWidget")) << "child nodes leave the widget's style";
    run("got = table.concat(events, ',')");
    g_lua.getGlobal("got");
    const std::string events = g_lua.popString();
    // onCreate sees the constructor id; onSetup runs once the children exist.
    EXPECT_EQ(events.substr(0, 7), "create ");
    // The child is set up before its parent, and the parent already counts one child at that
    // moment.
    EXPECT_NE(events.find("setup inner 0,setup made 1"), std::string::npos) << events;
    // The id from the document is not yet applied when onCreate runs, so "create made" must not
    // appear.
    EXPECT_EQ(events.find("create made"), std::string::npos) << events;

    load("UIWidget\n  id: last\n", parent);
    EXPECT_EQ(childIds(parent), "a made b c last");
}

// A string runs no Lua; one warning per document names the first key refused.
TEST_F(UIManagerTest, AStringDocumentNamesItsFirstRefusedLuaKey)
{
    const struct
    {
        const char* name;
        const char* text;
        const char* warning; // empty: none
    } cases[] = {
        {"handler and expression", "UIWidget\n  text: x\n  @onClick: clicked = true\n  &score: 1+1\n",
         "Lua keys run only from klui files: '@onClick' at (string):3 was not run"},
        {"in a declared style", "Scored < UIWidget\n  &score: 2*2\nUIWidget\n  Scored\n",
         "Lua keys run only from klui files: '&score' at (string):2 was not run"},
        {"in a child widget", "UIWidget\n  UIWidget\n    !text: 1+1\n",
         "Lua keys run only from klui files: '!text' at (string):3 was not run"},
        {"variables and a colour", "&size: 5\nUIWidget\n  &tint: #ff0000\n  width: $size\n", ""},
    };
    run("clicked = false");
    for (const auto& c : cases) {
        const LogCapture log;
        ASSERT_NE(load(c.text), nullptr) << c.name << ": " << log.all();
        const auto warnings = log.messages(Fw::LogWarning);
        // Comparing the whole list also rules out a second warning for the same document.
        EXPECT_EQ(warnings, *c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{}) << c.name;
    }
    // The rule itself holds: the handler was dropped, the expression kept as its text.
    const UIWidgetPtr first = g_ui.getRootWidget()->getChildren().front();
    EXPECT_EQ(runString("return tostring(clicked)"), "false");
    push_luavalue(first);
    g_lua.setGlobal("first");
    // The score is still the text 1+1. Had the expression run, it would read 2.
    EXPECT_EQ(runString("return tostring(first.onClick) .. ' ' .. tostring(first.score)"), "nil 1+1");
}

TEST_F(UIManagerTest, VariantPaths)
{
    // A style variant goes in front of the file name, and the .klui ending is dropped when
    // present.
    EXPECT_EQ(UIManager::styleVariantPath("/ui/styles/buttons.klui", "mobile"), "/ui/styles/mobile.buttons");
    EXPECT_EQ(UIManager::styleVariantPath("/styles/buttons", "desktop"), "/styles/desktop.buttons");
    // A screen variant goes behind the file name instead.
    EXPECT_EQ(UIManager::uiVariantPath("/game/inventory.klui", "mobile"), "/game/inventory.mobile");
    // The dot in the directory name must not be taken for the start of a file ending.
    EXPECT_EQ(UIManager::uiVariantPath("/game.d/main", "linux"), "/game.d/main.linux");
}

// Styles and screens read from klui files in a directory mounted at the root.
class UIManagerFilesTest : public WithResourceManager<UIManagerTest>
{
protected:
    void SetUp() override
    {
        UIManagerTest::SetUp();
        // Stops the test at once if the directory is not mounted, as the loads below would then
        // fail for the wrong reason.
        ASSERT_TRUE(files.isMounted());
    }
    uitest::MountedDir files;
};

TEST_F(UIManagerFilesTest, ImportsReadTheDeviceThenTheSystemVariant)
{
    // Each file gives Button a different origin, and Plain and Desk each exist in one file only.
    // This tells whether a file was read and which one was read last.
    files.write("styles/buttons.klui", "Button < UIWidget\n  origin: base\nPlain < UIWidget\n");
    files.write("styles/desktop.buttons.klui", "Button < UIWidget\n  origin: desktop\nDesk < UIWidget\n");
    files.write("styles/linux.buttons.klui", "Button < UIWidget\n  origin: linux\n");
    EXPECT_TRUE(g_ui.importStyle("/styles/buttons.klui"));
    ASSERT_TRUE(g_ui.getStyle("Button"));
    // All files are read in turn and the last declaration stays, so linux replaces desktop, which
    // had replaced base.
    EXPECT_EQ(g_ui.getStyle("Button")->get("origin")->value(), "linux");
    EXPECT_TRUE(g_ui.getStyle("Plain"));
    EXPECT_TRUE(g_ui.getStyle("Desk"));

    LogCapture log;
    EXPECT_FALSE(g_ui.importStyle("/styles/missing.klui"));
    EXPECT_TRUE(log.contains("Failed to import UI styles from '/styles/missing.klui': ")) << log.all();
}

TEST_F(UIManagerFilesTest, TheSystemVariantOfAScreenWinsOverTheDevice)
{
    files.write("ui/main.klui", "UIWidget\n  id: base\n");
    files.write("ui/main.desktop.klui", "UIWidget\n  id: desktop\n");
    // Unlike styles, a screen is built from a single file. With no linux file yet, the desktop one
    // is chosen over the base.
    const UIWidgetPtr desktop = g_ui.loadUI("/ui/main", g_ui.getRootWidget());
    ASSERT_TRUE(desktop);
    EXPECT_EQ(desktop->getId(), "desktop");
    // Written between the two loads, so the second load has to look for variants again to find it.
    files.write("ui/main.linux.klui", "UIWidget\n  id: linux\n");
    const UIWidgetPtr linux = g_ui.loadUI("/ui/main", g_ui.getRootWidget());
    ASSERT_TRUE(linux);
    EXPECT_EQ(linux->getId(), "linux");

    LogCapture log;
    EXPECT_FALSE(g_ui.loadUI("/ui/nothing", g_ui.getRootWidget()));
    EXPECT_TRUE(log.contains("Failed to load UI from '/ui/nothing': ")) << log.all();
}

// Destroyed widgets that something still holds are reported once the
// dispatcher's clock has moved a second on; one check serves every widget
// destroyed meanwhile.
class UIManagerLeakTest : public UIManagerTest
{
protected:
    void SetUp() override
    {
        UIManagerTest::SetUp();
        // The check is timed by this clock, so it is brought up to date before a test destroys
        // anything.
        g_clock.update();
    }
    void TearDown() override
    {
        g_modules.clear();
        UIManagerTest::TearDown();
    }
    // Destroys a widget that the script global `name` keeps.
    void destroyHeld(const std::string& name)
    {
        // The Lua global survives destroy() and is the one reference the report counts.
        run(name + " = UIWidget.create() " + name + ":setId('" + name + "') " + name + ":destroy()");
    }
    // Moves program time on by at least `ms` and runs what fell due, twice:
    // the check collects garbage, then reports a moment later.
    static void runFor(int ms)
    {
        // The program clock stands still until update(), so the wait compares real time with a
        // target based on its last value. The sleep between the two polls lets the follow-up
        // report fall due.
        const int64_t target = g_clock.millis() + ms;
        while (stdext::millis() < target) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        g_clock.update();
        g_dispatcher.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        g_clock.update();
        g_dispatcher.poll();
    }
    static int reports(const LogCapture& log)
    {
        int count = 0;
        for (const std::string& line : log.messages())
            count += line.find("destroyed but still have 1 reference(s) left") != std::string::npos;
        return count;
    }
};

TEST_F(UIManagerLeakTest, SilentWithoutAutoReload)
{
    LogCapture log;
    // Auto reload is off here, so the held widget passes the one second mark without a report.
    destroyHeld("kept");
    runFor(1100);
    EXPECT_EQ(reports(log), 0) << log.all();
    // The same widget is reported once the check is on.
    g_modules.enableAutoReload();
    // Assigning the global again lets go of the first widget, so only the new one can be reported.
    destroyHeld("kept");
    runFor(1100);
    EXPECT_EQ(reports(log), 1) << log.all();
}

TEST_F(UIManagerLeakTest, AHeldWidgetIsReportedOnceAboutASecondLater)
{
    g_modules.enableAutoReload();
    LogCapture log;
    destroyHeld("held");
    // Nothing refers to this widget any more, so the check's garbage collection removes it and it
    // must not add to the count.
    run("released = UIWidget.create() released:destroy() released = nil");
    runFor(1100);
    EXPECT_TRUE(log.contains("Widget 'held' destroyed but still have 1 reference(s) left")) << log.all();
    EXPECT_EQ(reports(log), 1) << log.all();
    // A second full period shows that a widget already reported is not picked up again.
    runFor(1100);
    EXPECT_EQ(reports(log), 1) << "reported again: " << log.all();
}

TEST_F(UIManagerLeakTest, WidgetsDestroyedWithinTheSecondShareOneCheck)
{
    g_modules.enableAutoReload();
    LogCapture log;
    // Ten widgets about 50 ms apart take roughly half a second, so all are destroyed before the
    // check started by the first one is due.
    for (int i = 0; i < 10; ++i) {
        destroyHeld("w" + std::to_string(i));
        runFor(50);
    }
    // The last one went 50 ms ago; a check of its own would be due in 950.
    runFor(650);
    EXPECT_EQ(reports(log), 10) << log.all();
}

// The bundled work directory's start script shows its screen from the klui file beside it.
TEST_F(UIManagerFilesTest, TheBundledStartScriptShowsItsScreen)
{
    const std::filesystem::path work = std::filesystem::canonical(testpaths::sourceRoot() / "work");
    ASSERT_TRUE(g_resources.addSearchPath(work.string(), true));
    LogCapture log;
    const bool ran = g_lua.safeRunScript("/init.lua");
    // The path is removed before the assertion, so a failing script does not leave it mounted for
    // later tests.
    g_resources.removeSearchPath(work.string());
    ASSERT_TRUE(ran) << log.all();
    EXPECT_TRUE(log.errors().empty()) << log.all();

    const UIWidgetPtr& root = g_ui.getRootWidget();
    ASSERT_EQ(root->getChildCount(), 1);
    const UIWidgetPtr screen = root->getChildren().front();
    EXPECT_EQ(screen->getId(), "startScreen");
    EXPECT_EQ(childIds(screen), "startPanel");
    // The source gives the file and the line, which shows that the screen was built from the klui
    // file and not by the script itself.
    EXPECT_EQ(screen->getStyle()->source(), "/screen.klui:8");
}
