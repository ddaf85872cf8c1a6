// The cursor the map view and the map widget ask the real window for, read back from the
// window: a process of its own, since the window owns the only graphics context here.
#include <gtest/gtest.h>

// Before the X11 headers: X11 defines None, an enumerator name of the interface.
#include "client/ui/uimap.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/ui/uimanager.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/mapfixture.h"
#include "client/world/creature.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/image.h"
#include "framework/platform/mouse.h"
#include "framework/platform/tempdir.h"
#include "framework/platform/x11/x11window.h"

namespace {

// The cast is not checked at run time. It holds only where g_window is an X11Window, and the tests
// need that type to read back the cursor the window is showing.
X11Window& window()
{
    return static_cast<X11Window&>(g_window);
}

// The window, the resource folder and the cursor table are set up once for the suite, while the
// view, the item type and the Lua classes are renewed for each test. Cursors loaded by one test
// therefore stay loaded for the ones after it.
class MapCursorTest : public MapTest
{
protected:
    static void SetUpTestSuite()
    {
        MapTest::SetUpTestSuite();
        s_dir = new testing_fs::TempDir;
        g_resources.init("test_client_cursor");
        // The same folder is written to and searched, so an image saved by load() can be read back
        // by the mouse under the same name.
        g_resources.setWriteDir(s_dir->path().string());
        g_resources.addSearchPath(s_dir->path().string());
        window().init();
    }
    static void TearDownTestSuite()
    {
        // The window goes first and the folder after it, in the reverse order of the setup. s_dir
        // is a plain owning pointer, so nothing else deletes it.
        window().terminate();
        delete s_dir;
        MapTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        MapTest::SetUp();
        luafunctions::registerUIWidget();
        // Each call names a class and its base, and the base is registered first: UIMap after
        // UIWidget, TestCreatureOf<Monster> after Monster.
        g_lua.registerClass<UIMap, UIWidget>();
        g_lua.registerClass<Monster, Creature>();
        g_lua.registerClass<TestCreatureOf<Monster>, Monster>();
        g_lua.registerClass<Npc, Creature>();
        g_lua.registerClass<TestCreatureOf<Npc>, Npc>();
        groundType->flag(ThingFlagAttrGround);
        view = std::make_shared<TestMapView>();
    }
    // Clears what a test may leave in the shared objects, even when it stops early at a failed
    // assertion: cursors still pushed, which would block later changes, and the quick loot
    // feature.
    void TearDown() override
    {
        while (g_mouse.isCursorChanged()) g_mouse.popCursor("");
        g_game.disableFeature(83);
        view.reset();
        MapTest::TearDown();
    }

    // Cursors load once per process: the mouse keeps its table.
    static void load(const std::vector<std::string>& names)
    {
        for (const std::string& name : names) {
            // An id of 0 or more means the cursor was loaded by an earlier test, and its native
            // handle is already in s_native.
            if (g_mouse.getCursorId(name) >= 0) continue;
            Image image(Size(4, 4));
            image.savePNG("/" + name + ".png");
            g_mouse.addCursor(name, "/" + name + ".png", Point(0, 0));
            const int id = g_mouse.getCursorId(name);
            // A failed assertion here leaves only load(), not the test that called it.
            ASSERT_GE(id, 0) << name;
            // The window reports only a native handle, so each cursor is shown once and the handle
            // noted under its name. shown() later turns a handle back into a name with this table.
            g_window.setMouseCursor(id);
            s_native[name] = window().getCurrentCursor();
        }
    }

    // The name of the loaded cursor the window shows; "system" for its own.
    static std::string shown()
    {
        const unsigned long current = window().getCurrentCursor();
        if (current == 0) return "system";
        for (const auto& [name, native] : s_native)
            if (native == current) return name;
        return "unknown";
    }
    // Something no rule names, so each case sees the cursor it set itself.
    static void showOther()
    {
        // Needs "other" to be loaded, so a test calls load() first.
        g_window.setMouseCursor(g_mouse.getCursorId("other"));
        ASSERT_EQ(shown(), "other");
    }

    TilePtr ground(const Position& position)
    {
        g_map.addThing(makeItem(groundType, 1), position, -1);
        return g_map.getTile(position);
    }
    // Sets up the view before the mouse moves, as the hover works on the floors that the visible
    // tile pass has found. The position is given in map cells, not pixels.
    void hover(const Position& position)
    {
        view->setCameraPosition(camera);
        view->updateRect(Rect(0, 0, 480, 352));
        view->updateVisibleTiles();
        view->onMouseMove(position);
    }

    static inline testing_fs::TempDir* s_dir = nullptr;
    // Static like the mouse's own table, because load() skips known cursors and would not note
    // their handles again.
    static inline std::map<std::string, unsigned long> s_native;
    const Position camera{100, 100, 7};
    TestThingTypePtr groundType = makeType();
    std::shared_ptr<TestMapView> view;
};

// No rule picks "other"; it is only the starting cursor that shows whether a hover changed
// anything.
const std::vector<std::string> AllCursors{"other",           "default",         "attack",       "talk",
                                          "containercursor", "quicklootcursor", "pointinghand", "walk"};

TEST_F(MapCursorTest, ANameIsUsedOnlyWhenItsCursorIsLoaded)
{
    // Runs before anything else loads cursors: only "walk" and "other" are known.
    ASSERT_EQ(g_mouse.getCursorId("default"), -1) << "this case needs a process without a default cursor";
    load({"other", "walk"});
    TestThingTypePtr usable = makeType();
    usable->flag(ThingFlagAttrUsable);
    const Position cell(101, 100, 7);
    // A usable item would ask for "pointinghand", which is not loaded. The rule is then passed
    // over as if it did not apply, and the ground below is walkable.
    ground(cell)->addThing(makeItem(usable), -1);
    showOther();
    hover(cell);
    EXPECT_EQ(shown(), "walk") << "no pointing hand: the rules go on to the walkable floor";
    hover(Position(103, 100, 7));
    EXPECT_EQ(shown(), "system") << "no tile and no default cursor restore the window's own";
}

TEST_F(MapCursorTest, TheTopmostRuleThatAppliesPicksTheCursor)
{
    load(AllCursors);
    TestThingTypePtr container = makeType(), corpse = makeType(), usable = makeType(), wall = makeType();
    container->flag(ThingFlagAttrContainer);
    corpse->flag(ThingFlagAttrLyingCorpse);
    usable->flag(ThingFlagAttrUsable);
    wall->flag(ThingFlagAttrNotWalkable);
    struct Case
    {
        const char* what;
        // A std::function and not a plain function pointer, because some of the lambdas capture
        // the item types above.
        std::function<void(const TilePtr&)> fill;
        bool quickLoot;
        const char* cursor;
    };
    const std::vector<Case> cases{
        {"monster", [](const TilePtr& t) { t->addThing(std::make_shared<TestCreatureOf<Monster>>(1), -1); }, false,
         "attack"},
        {"npc", [](const TilePtr& t) { t->addThing(std::make_shared<TestCreatureOf<Npc>>(2), -1); }, false, "talk"},
        {"other creature", [](const TilePtr& t) { t->addThing(makeCreature(3), -1); }, false, "default"},
        {"container", [&](const TilePtr& t) { t->addThing(makeItem(container), -1); }, false, "containercursor"},
        {"corpse", [&](const TilePtr& t) { t->addThing(makeItem(corpse), -1); }, false, "containercursor"},
        {"corpse, quick loot", [&](const TilePtr& t) { t->addThing(makeItem(corpse), -1); }, true, "quicklootcursor"},
        {"container, quick loot", [&](const TilePtr& t) { t->addThing(makeItem(container), -1); }, true,
         "containercursor"},
        {"usable", [&](const TilePtr& t) { t->addThing(makeItem(usable), -1); }, false, "pointinghand"},
        {"monster over a usable",
         [&](const TilePtr& t) {
             // The usable item alone would give the pointing hand; the creature on top of it wins.
             t->addThing(makeItem(usable), -1);
             t->addThing(std::make_shared<TestCreatureOf<Monster>>(4), -1);
         },
         false, "attack"},
        {"ground", [](const TilePtr&) {}, false, "walk"},
        {"wall", [&](const TilePtr& t) { t->addThing(makeItem(wall), -1); }, false, "default"},
    };
    // Each case gets a cell of its own, from 101 to 111, so nothing from one case lies under the
    // next. Afterwards x is 112, a cell without a tile.
    int x = 101;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Position cell(x++, 100, 7);
        c.fill(ground(cell));
        // Written in both directions, so the feature does not carry over from the quick loot
        // cases. It changes the cursor for a corpse but not for a container.
        g_game.setFeature(83, c.quickLoot);
        // Neighbouring cases can expect the same cursor, so without this one of them could pass on
        // the result of the one before.
        showOther();
        hover(cell);
        EXPECT_EQ(shown(), c.cursor);
    }
    showOther();
    hover(Position(x, 100, 7));
    EXPECT_EQ(shown(), "default") << "no tile";
}

TEST_F(MapCursorTest, AnimationsOffOrAPushedCursorKeepTheRulesOut)
{
    load(AllCursors);
    const Position cell(101, 100, 7);
    ground(cell)->addThing(std::make_shared<TestCreatureOf<Monster>>(1), -1);

    view->setCursorAnimations(false);
    showOther();
    hover(cell);
    EXPECT_EQ(shown(), "default") << "without animations every hover shows the default";

    view->setCursorAnimations(true);
    ASSERT_TRUE(g_mouse.pushCursor("talk"));
    hover(cell);
    EXPECT_EQ(shown(), "talk") << "a pushed cursor prevents any change";
    g_mouse.popCursor("talk");
    // Goes to another cell first, so that the return to the monster counts as a new hover.
    hover(Position(102, 100, 7));
    hover(cell);
    EXPECT_EQ(shown(), "attack");
}

TEST_F(MapCursorTest, TheWidgetResetsToTheDefaultWhenTheMouseLeaves)
{
    load(AllCursors);
    const auto map = UIMap::create();
    struct Case
    {
        const char* what;
        bool animations;
        bool pushed;
        const char* cursor;
    };
    // With animations off the widget leaves the cursor as it is, whereas the view in the test
    // above sets the default. A pushed cursor stays in place as well.
    for (const Case& c : {Case{"plain", true, false, "default"}, Case{"animations off", false, false, "other"},
                          Case{"pushed cursor", true, true, "talk"}}) {
        SCOPED_TRACE(c.what);
        map->setCursorAnimations(c.animations);
        showOther();
        if (c.pushed) {
            ASSERT_TRUE(g_mouse.pushCursor("talk"));
        }
        // Called directly, so the real mouse position plays no part.
        map->onHoverChange(false);
        EXPECT_EQ(shown(), c.cursor);
        if (c.pushed) g_mouse.popCursor("talk");
    }

    map->setCursorAnimations(true);
    showOther();
    map->onHoverChange(true);
    EXPECT_EQ(shown(), "other") << "entering the map leaves the cursor to the next move";
    map->onMouseMove(Point(-5, -5), Point(0, 0));
    EXPECT_EQ(shown(), "other") << "a point off the map resets only a hovered widget";
}

TEST_F(MapCursorTest, AHoveredWidgetHandsEachNewCellToTheViewsRules)
{
    load(AllCursors);
    g_ui.init();
    const auto map = UIMap::create();
    g_ui.getRootWidget()->setRect(Rect(0, 0, 600, 400));
    g_ui.getRootWidget()->addChild(map);
    map->setRect(Rect(0, 0, 482, 354));
    g_dispatcher.poll();
    const MapViewPtr& mapView = map->getMapView();
    mapView->setCameraPosition(camera);
    mapView->updateRect(map->getMapViewRect());
    mapView->updateVisibleTiles();
    // Puts a monster on the cell in the middle, so the view's rules have a cursor of their own to
    // choose there.
    ground(camera)->addThing(std::make_shared<TestCreatureOf<Monster>>(1), -1);
    const Point centre = map->getMapRect().center();
    ASSERT_EQ(mapView->getPosition(centre), camera);

    // Inside the root widget of 600 x 400 but outside the map of 482 x 354, so the map is not
    // hovered.
    MouseMover::move(590, 390);
    g_ui.updateHoveredWidget(true);
    ASSERT_FALSE(map->isHovered(false));
    showOther();
    map->onMouseMove(centre, Point(0, 0));
    EXPECT_EQ(shown(), "other") << "the rules run only for a hovered widget";

    MouseMover::move(centre.x, centre.y);
    g_ui.updateHoveredWidget(true);
    ASSERT_TRUE(map->isHovered(false));
    // The same point as in the call before, which did nothing. An ignored move must not mark the
    // cell as seen, or the rules would not run now.
    map->onMouseMove(centre, Point(0, 0));
    EXPECT_EQ(shown(), "attack");
    showOther();
    // One pixel further right is still the same cell, and "other" staying shows that the rules did
    // not run again.
    map->onMouseMove(centre + Point(1, 0), Point(1, 0));
    EXPECT_EQ(shown(), "other") << "the same cell again changes nothing";
    map->onMouseMove(Point(-5, -5), Point(0, 0));
    EXPECT_EQ(shown(), "default") << "off the map the hovered widget resets";
    // The map is destroyed while the interface that holds it still exists, and only then is the
    // interface shut down.
    map->destroy();
    g_ui.terminate();
}

} // namespace
