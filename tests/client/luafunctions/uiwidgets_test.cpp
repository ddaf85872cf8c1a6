// The client widget classes as scripts drive them: the names each class table binds, the widgets
// a klui file builds from them, and the rows scripts rely on, class by class, run through the
// engine with the whole client API registered, loaded thing types and sprites, a UI root and a
// driven clock.
#include <gtest/gtest.h>

// Before the X11 headers of the context: X11 defines None, an enumerator name of the interface.
#include "client/ui/uiminimap.h"
#include "clientwidgetluatest.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/map/map.h"
#include "client/thingdrawfixture.h"
#include "client/ui/uigraph.h"
#include "client/ui/uiprogressrect.h"
#include "framework/core/application.h"
#include "framework/core/eventdispatcher.h"
#include "framework/graphics/drawpool.h"
#include "framework/graphics/shadermanager.h"
#include "framework/luaengine/luavaluecasts.h"

namespace {

// Items 100 (stackable) and 101, effects and missiles 1 and 2, sprites 1 and 2, shader "glow".
class ClientWidgetScripts : public ClientWidgetLuaTest
{
protected:
    // Writes two sprites and a thing file, then loads them the way the client would. All the
    // things draw sprite 1; item 100 alone has the stackable attribute, which is what makes its
    // count settable in the item rows.
    void SetUp() override
    {
        ClientWidgetLuaTest::SetUp();
        writeSprites({{200, 10, 10, 255}, {10, 200, 10, 255}});
        assets::DatGroup group;
        group.sprites = {1};
        // One list for each thing category. The creature list stays empty, so the creature widgets
        // are tested without a loaded creature type.
        std::array<std::vector<assets::DatThing>, 4> things;
        things[ThingCategoryItem] = {thing(group, assets::attr(ThingAttrStackable)), thing(group)};
        things[ThingCategoryEffect] = {thing(group), thing(group)};
        things[ThingCategoryMissile] = {thing(group), thing(group)};
        useLayout(assets::DatLayout{});
        // A fatal failure here keeps the test body from running, and the log printed with it tells
        // why the load failed.
        ASSERT_TRUE(loadDat(assets::datFile(1, things, assets::DatLayout{}))) << m_log.all();
    }
    struct Case
    {
        const char* chunk;
        const char* expected;
    };
    // The chunks run in order in one Lua state. Globals and widget state carry over from one row
    // to the next, which the minimap and progress rows rely on, so rows cannot be moved about
    // freely.
    static void expectCases(const std::vector<Case>& cases)
    {
        for (const auto& [chunk, expected] : cases) EXPECT_EQ(runString(chunk), expected) << chunk;
    }
    // The clock is moved before the poll, because the dispatcher runs what is due at the time it
    // reads. There is one poll for each step, so a test that wants two ticks has to advance twice.
    static void advance(int millis)
    {
        setNow(g_clock.millis() + millis);
        g_dispatcher.poll();
    }
};

// The names of each class table, in any order.
std::string sorted(const std::string& names)
{
    // Splitting on white space and joining with single spaces gives the same form as the
    // table.concat in the script, so the two texts can be compared directly.
    std::istringstream in(names);
    std::vector<std::string> list{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
    std::sort(list.begin(), list.end());
    std::string out;
    for (const auto& name : list) out += (out.empty() ? "" : " ") + name;
    return out;
}

// Compares the bound names as a whole, so a name that was added, dropped or renamed fails the
// test. A new binding needs both its name and the count changed here.
TEST_F(ClientWidgetScripts, EachClassTableBindsItsNames)
{
    const struct
    {
        const char* className;
        size_t count;
        const char* names;
    } classes[] = {
        {"UIItem", 21,
         "create setItemId setItemCount setItemSubType setItemVisible setItem setVirtual setShowCount setShowDuration "
         "setShowCharges setDisplayCount clearItem getItemId getItemCount getItemSubType getItemCountOrSubType getItem "
         "isVirtual isItemVisible setFlipDirection getFlipDirection"},
        {"UIEffect", 10,
         "create setEffectId setEffectVisible setEffect setVirtual clearEffect getEffectId getEffect isVirtual "
         "isEffectVisible"},
        {"UIMissile", 12,
         "create setMissileId setMissileVisible setMissile setVirtual clearMissile getMissileId getMissile isVirtual "
         "isMissileVisible setDirection getDirection"},
        {"UISprite", 6, "create setSpriteId clearSprite getSpriteId setSpriteColor hasSprite"},
        {"UICreature", 10,
         "create setCreature setOutfit setCreatureSize getCreature getCreatureSize getDirection setDirection setCenter "
         "isCentered"},
        {"UIMap", 57,
         "create drawSelf movePixels setZoom zoomIn zoomOut followCreature setCameraPosition setMaxZoomIn "
         "setMaxZoomOut lockVisibleFloor unlockVisibleFloor setVisibleDimension setFloorViewMode setDrawNames "
         "setDrawHealthBars setDrawLights setLimitVisibleDimension setDrawManaBar setKeepAspectRatio setShader "
         "getShader getNextShader isSwitchingShader setMinimumAmbientLight setShadowFloorIntensity "
         "setLimitVisibleRange setDrawViewportEdge isDrawingNames isDrawingHealthBars isDrawingLights "
         "isLimitedVisibleDimension isDrawingManaBar isLimitVisibleRangeEnabled isKeepAspectRatioEnabled isInRange "
         "getVisibleDimension getFloorViewMode getFollowingCreature getCameraPosition getTilePoint getTileRect "
         "getPosition getTile getMaxZoomIn getMaxZoomOut getZoom getMinimumAmbientLight getSpectators "
         "getSightSpectators setCrosshairTexture setDrawHighlightTarget setCursorAnimations setAntiAliasingMode "
         "setFloorFading clearTiles setDrawHarmony"},
        {"UIMinimap", 26,
         "create zoomIn zoomOut setZoom setMixZoom setMaxZoom setCameraPosition floorUp floorDown getTilePoint "
         "getTilePosition getTileRect getCameraPosition getMinZoom getMaxZoom getZoom getScale anchorPosition "
         "fillPosition centerInPosition setSatelliteMode setUseStaticMinimap isUseStaticMinimap isSatelliteMode "
         "setFloorSeparatorOpacity getFloorSeparatorOpacity"},
        {"UIProgressRect", 12,
         "create setPercent getPercent stop setDuration start showTime showProgress getTimeElapsed getDuration "
         "setPercentReverse isPercentReverse"},
        {"UIGraph", 15,
         "create clear createGraph getGraphsCount addValue setCapacity setTitle setShowLabels setShowInfo "
         "setLineWidth setLineColor setInfoText setInfoLineColor setTextBackground setGraphVisible"},
        {"UIMapAnchorLayout", 0, ""},
    };
    for (const auto& [className, count, names] : classes) {
        // pairs() walks the class's own table, so functions inherited from a base class are not
        // listed: UIItem.getSize can be called, yet it is not among the UIItem names. Entries that
        // are not functions are left out.
        const std::string bound = runString(std::string("local t = {} for k, v in pairs(") + className +
                                            ") do if type(v) == 'function' then t[#t + 1] = k end end "
                                            "table.sort(t) return table.concat(t, ' ')");
        EXPECT_EQ(bound, sorted(names)) << className;
        // Names are counted by the spaces between them, plus one if there is any name: 21 names
        // have 20 spaces. An empty text gives 0, as UIMapAnchorLayout needs.
        EXPECT_EQ(std::count(bound.begin(), bound.end(), ' ') + !bound.empty(), count) << className;
    }
}

// Builds one widget of each class from klui text and then looks at placement inside the minimap,
// once through an anchor in the text and once through a call on the layout.
TEST_F(ClientWidgetScripts, AKluiFileBuildsEachClassAndTheMinimapsLayoutAnchorsItsChildren)
{
    const UIWidgetPtr screen = g_ui.loadUIFromString("UIWidget\n"
                                                     "  id: screen\n"
                                                     "  size: 400 400\n"
                                                     "  UIItem\n    id: UIItem\n"
                                                     "  UIEffect\n    id: UIEffect\n"
                                                     "  UIMissile\n    id: UIMissile\n"
                                                     "  UISprite\n    id: UISprite\n"
                                                     "  UICreature\n    id: UICreature\n"
                                                     "  UIMap\n    id: gameMapPanel\n"
                                                     "  UIMinimap\n    id: UIMinimap\n    size: 100 100\n"
                                                     "    UIWidget\n      id: pin\n      size: 10 10\n"
                                                     "      anchors.centerIn: parent\n"
                                                     "  UIProgressRect\n    id: UIProgressRect\n"
                                                     "  UIGraph\n    id: UIGraph\n",
                                                     g_ui.getRootWidget());
    ASSERT_NE(screen, nullptr) << m_log.all();
    for (const char* id :
         {"UIItem", "UIEffect", "UIMissile", "UISprite", "UICreature", "UIMinimap", "UIProgressRect", "UIGraph"})
        EXPECT_EQ(
            runString(std::string("return g_ui.getRootWidget():recursiveGetChildById('") + id + "'):getClassName()"),
            id);
    // Checked apart from the loop, since the map widget has an id that differs from its class
    // name.
    EXPECT_EQ(runString("return g_ui.getRootWidget():recursiveGetChildById('gameMapPanel'):getClassName()"), "UIMap");

    // Before its first draw the minimap has the anchor layout its first child brought; the klui anchor
    // and a script's centerIn both go through it, each placed by the layout pass its change asks for.
    g_dispatcher.poll();
    // The pin is 10 wide in a minimap of 100, so centring puts it at (100 - 10) / 2 = 45. `other`
    // is left global on purpose: its position is not settled until the next poll, and a second
    // chunk has to read it then.
    EXPECT_EQ(runString(R"(
        local minimap = g_ui.getRootWidget():recursiveGetChildById('UIMinimap')
        local layout, pin = minimap:getLayout(), minimap:getChildById('pin')
        local r = pin:getRect()
        local placed = say(layout:getClassName(), r.x, r.y, r.width, r.height)
        other = g_ui.createWidget('UIWidget', minimap)
        other:setSize({width = 20, height = 20})
        layout:centerIn(other, 'parent')
        return placed
    )"),
              "UIAnchorLayout 45 45 10 10");
    // Runs the layout pass that centerIn asked for. It puts the 20 wide widget at (100 - 20) / 2 =
    // 40.
    g_dispatcher.poll();
    EXPECT_EQ(runString("local r = other:getRect() other = nil return say(r.x, r.y, r.width, r.height)"),
              "40 40 20 20");

    // A member of the base table called without an object.
    m_log.restart();
    // The function is found through the base of UIItem. On nil it is skipped and answers the
    // default size, -1 by -1, with the warning checked below.
    EXPECT_EQ(runString("local s = UIItem.getSize(nil) return say(s.width, s.height)"), "-1 -1");
    EXPECT_TRUE(m_log.contains("Lua warning: member function call skipped because the passed object is nil"));
}

// Unknown ids are handled differently by each class: an item widget ends up with an item of id 0,
// an effect widget keeps the effect it had, a missile widget drops its missile, and a sprite
// widget keeps the number but has no sprite. Code shared between these setters would have to keep
// those differences.
TEST_F(ClientWidgetScripts, ObjectWidgets)
{
    // The rows use widgets of their own, so their order is free. In the third, n reaches 3 because
    // setting id 100, the subtype and id 0 raise one event each. Item 101 is not stackable, so its
    // count stays 1 while the value 5 is still read by getItemCountOrSubType. A missile widget
    // without a missile answers direction 8, and a direction set at that time is not passed on:
    // the missile made afterwards faces 2.
    expectCases({
        {"local w = UIItem.create() return say(w:getItemId(), w:getItemCount(), w:isItemVisible(), w:isVirtual())",
         "0 0 true false"},
        // The count setters raise the event without an item too.
        {"local w, n = UIItem.create(), 0 function w:onItemChange() n = n + 1 end "
         "w:setItemCount(3) w:setItemSubType(3) return say(n, w:getItem())",
         "2 nil"},
        {"local w, n = UIItem.create(), 0 function w:onItemChange() n = n + 1 end "
         "w:setItemId(100) w:setItemSubType(5) local held = say(w:getItemId(), w:getItemCount()) "
         "w:setItemId(0) return say(held, w:getItem(), w:getItemId(), n)",
         "100 5 nil 0 3"},
        {"local w = UIItem.create() w:setItemId(101) w:setItemCount(5) "
         "return say(w:getItemCount(), w:getItemCountOrSubType())",
         "1 5"},
        // An id naming no item type on a held item: an item of id 0 (70000 keeps 4464 of its 16 bits).
        {"local w = UIItem.create() w:setItemId(100) w:setItemId(70000) return say(w:getItemId(), w:getItem() ~= nil)",
         "0 true"},
        // The id setter gives the made item the shader name; a handed item is left as it is.
        {"local w = UIItem.create() w:setShader('glow') w:setItemId(100) local made = w:hasShader() "
         "w:setItem(Item.create(101)) return say(made, w:hasShader(), w:getItemId())",
         "true false 101"},
        {"local w = UIEffect.create() w:setEffectId(2) w:setEffectId(9) local kept = w:getEffectId() "
         "w:setEffectId(0) return say(kept, w:getEffect(), w:getEffectId())",
         "2 nil 0"},
        {"local w = UIMissile.create() local none = w:getDirection() w:setDirection(1) w:setMissileId(1) "
         "local made = say(w:getMissileId(), w:getDirection()) w:setMissileId(9) "
         "return say(none, made, w:getMissileId())",
         "8 1 2 0"},
        {"local w = UISprite.create() w:setSpriteId(70000) local wide = say(w:getSpriteId(), w:hasSprite()) "
         "w:setSpriteId(2) local shown = say(w:getSpriteId(), w:hasSprite()) w:setSpriteId(9) "
         "return say(wide, shown, w:getSpriteId(), w:hasSprite())",
         "4464 false 2 true 9 false"},
        // The widget keeps 16 bits of the id, and shows the sprite of what it keeps.
        {"local w = UISprite.create() w:setSpriteId(65537) local one = say(w:getSpriteId(), w:hasSprite()) "
         "w:setSpriteId(65536) return say(one, w:getSpriteId(), w:hasSprite())",
         "1 true 0 false"},
        // The id is taken as 16 bits: 65537 and -65535 are effect and missile 1, 65536 names none.
        {"local w = UIEffect.create() w:setEffectId(65537) local fresh = w:getEffectId() w:setEffectId(2) "
         "w:setEffectId(-65535) local wrapped = w:getEffectId() w:setEffectId(2) w:setEffectId(65536) "
         "return say(fresh, wrapped, w:getEffectId())",
         "1 1 2"},
        {"local w = UIMissile.create() w:setMissileId(2) w:setMissileId(65537) local wide = w:getMissileId() "
         "w:setMissileId(2) w:setMissileId(-65535) local wrapped = w:getMissileId() w:setMissileId(65536) "
         "return say(wide, wrapped, w:getMissileId(), w:getDirection())",
         "1 1 0 2"},
        // The world objects' own setters keep the low 16 bits when those name a type.
        {"local i, e, m = Item.create(100), Effect.create(), Missile.create() "
         "i:setId(65536 + 101) e:setId(65536 + 2) m:setId(65536 + 1) local low = say(i:getId(), e:getId(), m:getId()) "
         "i:setId(65536 + 102) e:setId(65536 + 3) m:setId(65536 + 3) return say(low, i:getId(), e:getId(), m:getId())",
         "101 2 1 0 2 0"},
        {"local w = UICreature.create() w:setRect({x = 10, y = 20, width = 5, height = 5}) w:setCreatureSize(64) "
         "local r = w:getRect() return say(r.x, r.y, r.width, r.height, w:isCentered(), w:getDirection())",
         "10 20 64 64 true 8"},
        {"local w = UICreature.create() w:setCreature(Creature.create()) w:setDirection(1) "
         "return say(w:getCreature():getClassName(), w:getDirection())",
         "Creature 1"},
        // An outfit table gives the widget a creature of its own to show it; anything else is refused.
        {"local w = UICreature.create() local none = w:getCreature() w:setOutfit({type = 5, head = 3}) "
         "return say(none, w:getCreature():getClassName())",
         "nil Creature"},
        {"local w = UICreature.create() local ok, err = pcall(w.setOutfit, w, 'red') "
         "return say(ok, err:find(\"to 'Outfit'\", 1, true) ~= nil, w:getCreature())",
         "false true nil"},
    });
}

// Tells the setters that ask for the interface to be drawn again from those that do not. Setting a
// value that already holds must not ask again.
TEST_F(ClientWidgetScripts, TheSettersThatShowInTheInterfaceMarkItsPoolForRepainting)
{
    run("item, minimap, progress = UIItem.create(), UIMinimap.create(), UIProgressRect.create()");
    // The order matters: the second setSatelliteMode(true) and the second setPercent(30) repeat
    // the state left by the row before, and so expect no repaint.
    const std::pair<const char*, bool> cases[] = {
        {"item:setShowDuration(true)", true},      {"item:setShowCharges(true)", true},
        {"item:setFlipDirection(1)", true},        {"item:setShowCount(false)", false},
        {"item:setDisplayCount(4)", false},        {"minimap:setSatelliteMode(true)", true},
        {"minimap:setSatelliteMode(true)", false}, {"progress:setPercent(30)", true},
        {"progress:setPercent(30)", false},
    };
    const DrawPool* pool = g_drawPool.get(DrawPoolType::ForegroundUI);
    for (const auto& [call, repaints] : cases) {
        // Read anew for each row, as the earlier repaint requests have already moved the time
        // back. A request sets the pool's last repaint time back by 1000 ms, so the difference is
        // 1000 or 0.
        const int64_t before = pool->getLastRepaint();
        run(call);
        EXPECT_EQ(before - pool->getLastRepaint(), repaints ? 1000 : 0) << call;
    }
}

TEST_F(ClientWidgetScripts, Minimap)
{
    // Both handlers write to one log, so the order of events shows as well. events() returns the
    // log and empties it, which lets a row drop what its own preparation raised.
    run("log = {} minimap = UIMinimap.create() minimap:setId('mm') g_ui.getRootWidget():addChild(minimap) "
        "minimap:setRect({x = 0, y = 0, width = 200, height = 200}) "
        "function minimap:onZoomChange(z, old) log[#log + 1] = z .. '/' .. old end "
        "function minimap:onCameraPositionChange(p, old) log[#log + 1] = say(p.z, old and old.z) end "
        "function events() local s = table.concat(log, ' ') log = {} return s end");
    // Zoom 6 is refused and -3 accepted, with a scale of 2^-3 = 0.125; setting -3 again answers
    // true but raises no second event. Raising the lower limit to 3 leaves the zoom at 0, and
    // zoomIn is refused because 1 is still below the limit. The last row restores limit and zoom,
    // and the tile width of 32 expected further down is that of zoom 0. Setting the same camera
    // position twice raises one event, whose old position is nil.
    expectCases({
        {"return say(minimap:floorUp(), minimap:setZoom(6), minimap:getZoom(), minimap:setZoom(-3), "
         "minimap:getScale(), minimap:setZoom(-3), events())",
         "false false 0 true 0.125 true -3/0"},
        {"minimap:setZoom(0) events() minimap:setMixZoom(3) "
         "return say(minimap:getZoom(), minimap:zoomIn(), minimap:setZoom(3), events())",
         "0 false true 3/0"},
        {"minimap:setMixZoom(-5) minimap:setZoom(0) events() minimap:setCameraPosition({x = 1000, y = 1000, z = 7}) "
         "minimap:setCameraPosition({x = 1000, y = 1000, z = 7}) local first = events() "
         "return say(first, minimap:floorUp(), events())",
         "7 nil true 6 7"},
    });

    // Filled: the child takes the tile rectangle; centred: the child's middle is the tile's.
    EXPECT_EQ(runString(R"(
        minimap:setCameraPosition({x = 1000, y = 1000, z = 7})
        local p = {x = 1002, y = 999, z = 7}
        local filled, centred = g_ui.createWidget('UIWidget', minimap), g_ui.createWidget('UIWidget', minimap)
        centred:setSize({width = 8, height = 8})
        minimap:fillPosition(filled, p)
        minimap:centerInPosition(centred, p)
        local t, f, c = minimap:getTileRect(p), filled:getRect(), centred:getRect()
        return say(f.x == t.x and f.y == t.y and f.width == t.width and f.height == t.height, t.width,
                   math.abs(c.x + c.width / 2 - (t.x + t.width / 2)) <= 1,
                   math.abs(c.y + c.height / 2 - (t.y + t.height / 2)) <= 1)
    )"),
              "true 32 true true");

    // Under a box layout the position anchors are refused with a warning naming the widget.
    m_log.restart();
    // The child's rectangle is taken before and after the three calls, so a refused anchor that
    // still moved or resized it would be noticed.
    EXPECT_EQ(runString(R"(
        local boxed = UIMinimap.create()
        boxed:setId('boxed')
        boxed:setLayout(UIVerticalLayout.create(boxed))
        g_ui.getRootWidget():addChild(boxed)
        boxed:setRect({x = 0, y = 0, width = 200, height = 200})
        boxed:setCameraPosition({x = 1000, y = 1000, z = 7})
        local child = g_ui.createWidget('UIWidget', boxed)
        child:setSize({width = 8, height = 8})
        local before = child:getRect()
        boxed:fillPosition(child, {x = 1000, y = 1000, z = 7})
        boxed:centerInPosition(child, {x = 1000, y = 1000, z = 7})
        boxed:anchorPosition(child, 1, {x = 1000, y = 1000, z = 7}, 1)
        local after = child:getRect()
        return say(boxed:getLayout():getClassName(), before.x == after.x and before.y == after.y and
                   before.width == after.width and before.height == after.height)
    )"),
              "UIVerticalLayout true");
    // One line is expected for each of the three methods. A method that warned twice, or under
    // another method's name, would fail its count.
    const auto warnings = m_log.messages(Fw::LogWarning);
    for (const char* method : {"fillPosition", "centerInPosition", "anchorPosition"})
        EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                                [method](const std::string& line) {
                                    // The tag holds the method and the widget's id in brackets,
                                    // which is why the widget was given the id 'boxed'.
                                    return line.find(std::string("[UIMinimap::") + method + " (boxed)]") !=
                                           std::string::npos;
                                }),
                  1)
            << method << "\n"
            << m_log.all();
}

TEST_F(ClientWidgetScripts, AMinimapsUnsetCameraHasNoFloorToChangeAndZoomsOf32StepsOrMoreScaleByTheirPower)
{
    // The handler allows for a missing position on either side, because an unset camera is nil to
    // scripts.
    run("log = {} fresh = UIMinimap.create() "
        "function fresh:onCameraPositionChange(p, old) log[#log + 1] = say(p and p.z, old and old.z) end");
    // With no camera position there is no floor to step from, so both calls answer false, and the
    // empty log shows that no event was raised.
    EXPECT_EQ(runString("return say(fresh:floorDown(), fresh:floorUp(), fresh:getCameraPosition(), #log)"),
              "false false nil 0");

    // 2^32 and beyond, and 2^-33; the tile geometry at such scales stays within the integers.
    run("fresh:setMaxZoom(100) fresh:setMixZoom(-100) fresh:setRect({x = 0, y = 0, width = 200, height = 200}) "
        "fresh:setCameraPosition({x = 1000, y = 1000, z = 7})");
    // A 32-bit shift could not produce these scales. Lua computes the powers in floating point,
    // where powers of two are exact, so the script may compare them with ==.
    const std::pair<int, const char*> zooms[] = {{32, "2^32"}, {40, "2^40"}, {100, "2^100"}, {-33, "2^-33"}};
    for (const auto& [zoom, power] : zooms) {
        const std::string z = std::to_string(zoom);
        // `set` is true because the limits were widened to -100 and 100 beforehand. The geometry
        // is checked loosely, for a width that is not negative and a position that exists, as
        // exact pixels mean little at such scales.
        EXPECT_EQ(runString("local set = fresh:setZoom(" + z +
                            ") local r = fresh:getTileRect({x = 1001, y = 1000, z = 7}) "
                            "local p = fresh:getTilePosition({x = 150, y = 150}) "
                            "return say(set, fresh:getScale() == " +
                            power + ", r.width >= 0, p ~= nil)"),
                  "true true true true")
            << zoom;
    }
    run("fresh:destroy()");
}

// In the second part the minimap moves to 20,30 after both children are placed. The one anchored
// to the left and top edges follows to 20,30. The pin sits on the camera's tile, in the middle of
// the 100 wide widget, so its 8 pixel box starts at 20 + 50 - 4 = 66 and 30 + 50 - 4 = 76.
TEST_F(ClientWidgetScripts, AMinimapAScriptDropsIsFreedAndTakesPinsBesideTheAnchorsItsChildrenHave)
{
    std::weak_ptr<UIWidget> dropped;
    run("dropped = UIMinimap.create() dropped:setZoom(2) dropped:setCameraPosition({x = 1000, y = 1000, z = 7})");
    g_lua.getGlobal("dropped");
    // The strong pointer popped from Lua is a temporary that ends with this statement. Keeping it
    // in a variable would hold the widget and make the check below fail.
    dropped = g_lua.popValue<UIWidgetPtr>();
    // Clears the last script reference and collects twice, since a userdata's finalizer runs in
    // one cycle and its memory goes in a later one.
    run("dropped = nil collectgarbage() collectgarbage()");
    EXPECT_TRUE(dropped.expired()) << "a minimap made and dropped by a script is kept alive";

    // A child added before any pin gets the default layout; the first pin puts the map layout in its
    // place, and the child keeps its anchor.
    EXPECT_EQ(runString(R"(
        local minimap = UIMinimap.create()
        g_ui.getRootWidget():addChild(minimap)
        minimap:setRect({x = 0, y = 0, width = 100, height = 100})
        minimap:setCameraPosition({x = 1000, y = 1000, z = 7})
        local anchored = g_ui.createWidget('UIWidget', minimap)
        anchored:setSize({width = 10, height = 10})
        anchored:addAnchor(3, 'parent', 3) -- left
        anchored:addAnchor(1, 'parent', 1) -- top
        local before = minimap:getLayout():getClassName()
        local pinned = g_ui.createWidget('UIWidget', minimap)
        pinned:setSize({width = 8, height = 8})
        minimap:centerInPosition(pinned, {x = 1000, y = 1000, z = 7})
        minimap:setRect({x = 20, y = 30, width = 100, height = 100})
        local a, p = anchored:getRect(), pinned:getRect()
        local result = say(before, minimap:getLayout():getClassName(), a.x, a.y, p.x, p.y)
        minimap:destroy()
        return result
    )"),
              "UIAnchorLayout UIMapAnchorLayout 20 30 66 76");
}

TEST_F(ClientWidgetScripts, ProgressRect)
{
    // Pins the clock to a known time, so that the elapsed times below depend on the steps of the
    // test alone.
    setNow(1000);
    // An update is logged as percent, remaining and elapsed milliseconds: "10 900 100" is 10
    // percent done with 900 ms to go after 100 ms.
    run("log = {} progress = UIProgressRect.create() "
        "function progress:onProgressUpdate(p, r, e) log[#log + 1] = string.format('%g %d %d', p, r, e) end "
        "function progress:onProgressFinish() log[#log + 1] = 'finish' end "
        "function events() local s = table.concat(log, '|') log = {} return s end");
    // The text is in seconds without needless zeros, so 1500 ms reads 1.5s and 250 ms reads 0.25s.
    // The first row stops the countdown and empties the log for the next. A duration of 0 is
    // complete at once: start() itself raises the update at 100 percent and then the finish.
    expectCases({
        {"local texts = {} for _, ms in ipairs({12000, 1500, 250}) do progress:setDuration(ms) progress:start() "
         "texts[#texts + 1] = progress:getText() end progress:stop() events() return table.concat(texts, ' ')",
         "12s 1.5s 0.25s"},
        {"progress:setDuration(0) progress:start() return say(progress:getPercent(), progress:getText(), events())",
         "100  100 0 0|finish"},
    });

    // start() raises the first update, at 0 percent, before any time has passed. Further updates
    // come every 100 ms.
    run("progress:setDuration(1000) progress:start()");
    advance(100);
    advance(100);
    // Half a tick, too short for another update. The elapsed time therefore stays at 200 and does
    // not become 250.
    advance(50);
    EXPECT_EQ(runString("progress:stop() return say(progress:getTimeElapsed(), events())"),
              "200 0 1000 0|10 900 100|20 800 200");
    // Goes well past the end of the duration after stop(), to show that neither an update nor a
    // finish arrives and that the elapsed time stays frozen.
    advance(1000);
    EXPECT_EQ(runString("return say(progress:getTimeElapsed(), events())"), "200 ");

    // A long duration: the percent is computed without overflowing.
    run("progress:setDuration(100000000) progress:start() events()");
    // 50,000,000 times 100 is more than 32 bits hold, so a percent computed in 32-bit numbers
    // would come out wrong instead of 50. The jump spans many ticks but raises a single update,
    // since updates that were missed are not made up for.
    setNow(g_clock.millis() + 50'000'000);
    g_dispatcher.poll();
    EXPECT_EQ(runString("progress:stop() return say(progress:getPercent(), events())"), "50 50 50000000 50000000");

    // A duration changed mid-run is used from the next update.
    run("progress:setDuration(1000) progress:start() progress:setDuration(200) events()");
    // The first update after the change already measures against 200 ms: 100 ms is 50 percent, and
    // the next tick completes the run.
    advance(100);
    advance(100);
    EXPECT_EQ(runString("return events()"), "50 100 100|100 0 200|finish");

    // The pending update holds the widget weakly: once destroyed, it raises nothing.
    run("progress:setDuration(1000) progress:start() events() progress:destroy()");
    // The update that was pending when the widget was destroyed comes due here. It must leave the
    // percent at 0 and the log empty.
    advance(100);
    EXPECT_EQ(runString("return say(progress:getPercent(), events())"), "0 ");
    std::weak_ptr<UIWidget> held;
    run("progress = nil collectgarbage() collectgarbage()");
    {
        // The C++ pointer lives just for this block. After it the Lua global is the one strong
        // reference, and the next chunk drops that while an update is pending.
        const auto other = UIProgressRect::create();
        held = other;
        push_luavalue(UIWidgetPtr(other));
        g_lua.setGlobal("other");
    }
    run("other:setDuration(1000) other:start() other = nil collectgarbage() collectgarbage()");
    EXPECT_TRUE(held.expired()) << "the pending update keeps the widget alive";
    // Lets the update left by the freed widget come due, which must pass without touching it.
    advance(100);
}

// start() raises its first update before it returns, so the handler calls start() from inside
// start(). The `restarted` flag limits this to one nested call; without it the two would call each
// other without end.
TEST_F(ClientWidgetScripts, AProgressRectStartedFromItsOwnUpdateRunsOneCountdown)
{
    setNow(1000);
    run("n = 0 restarted = false restarter = UIProgressRect.create() "
        "function restarter:onProgressUpdate() n = n + 1 "
        "  if not restarted then restarted = true self:start() end end "
        "restarter:setDuration(1000) restarter:start()");
    EXPECT_EQ(runString("return say(n)"), "2") << "the first update of each start";
    advance(100);
    advance(100);
    // Two ticks bring n from 2 to 4. If the outer start had kept a countdown of its own beside the
    // inner one, n would be 6.
    EXPECT_EQ(runString("return say(n, restarter:getTimeElapsed())"), "4 200") << "one update a tick";
    // Any countdown that survived the restart unnoticed would still add to n in the tick that
    // follows.
    run("restarter:stop()");
    advance(100);
    EXPECT_EQ(runString("restarter:destroy() return say(n)"), "4") << "stop ends every update";
}

TEST_F(ClientWidgetScripts, Graph)
{
    run("graph = UIGraph.create() graph:setId('g')");
    m_log.restart();
    // addValue does not create the graph it names: it warns, and the count is still 0. createGraph
    // answers the new number of graphs, which is also the index of the graph just made, counted
    // from 1.
    expectCases({
        {"graph:addValue(1, 5, false) return say(graph:getGraphsCount(), graph:createGraph(), graph:createGraph())",
         "0 1 2"},
    });
    const auto warnings = m_log.messages(Fw::LogWarning);
    // Checked before the text is compared, because front() needs a line to be there.
    ASSERT_EQ(warnings.size(), 1u) << m_log.all();
    EXPECT_EQ(warnings.front(), "[UIGraph::addValue (g)] Graph of index 1 out of bounds. Use:\n"
                                "    if graph:getGraphsCount() == 0 then\n"
                                "        graph:createGraph()\n"
                                "        graph:setLineWidth(1, 1)\n"
                                "        graph:setLineColor(1, \"#FF0000\")\n"
                                "    end\n"
                                "    graph:addValue(1,value)");

    g_lua.getGlobal("graph");
    // The C++ pointer is needed to read the stored values, as the class table gives scripts no
    // function for that.
    const auto graph = std::dynamic_pointer_cast<UIGraph>(g_lua.popValue<UIWidgetPtr>());
    ASSERT_NE(graph, nullptr);
    // The run of dropped small values is the widget's: graph 2's large values, interleaved, restart it, so
    // none of graph 1's eleven small values is kept.
    run("graph:addValue(1, 1, true) for i = 1, 11 do graph:addValue(1, i % 3, true) graph:addValue(2, 50, true) end");
    // The values i % 3 are 0, 1 or 2 and count as small when the last argument is true. The first
    // value, 1, was stored, and the eleven after it are dropped.
    EXPECT_EQ(graph->getValues(1), (std::vector<int>{1}));
    // All eleven values of 50 are kept although they are equal: what gets dropped is small values,
    // not repeated ones.
    EXPECT_EQ(graph->getValues(2).size(), 11u);

    // The capacity is applied at the next addValue.
    run("graph:clear() graph:createGraph() for v = 1, 5 do graph:addValue(1, v, false) end graph:setCapacity(3)");
    // Lowering the capacity to 3 does not trim by itself, so the five values are still there.
    // Values 1 and 2 were stored too, since the last argument was false.
    EXPECT_EQ(graph->getValues(1).size(), 5u);
    // The new value makes six, and the oldest three go, leaving 4, 5 and 6.
    run("graph:addValue(1, 6, false)");
    EXPECT_EQ(graph->getValues(1), (std::vector<int>{4, 5, 6}));

    // One past 2^32 is not graph 1; every number out of bounds reaches the widget's warning, none a cast
    // error, and changes nothing.
    m_log.restart();
    // Cut to 32 bits this index would be 1, a graph that exists, and the wrong graph would be
    // changed without a word. The warning must show the full number, 4294967297.
    run("graph:setLineWidth(2^32 + 1, 3)");
    EXPECT_TRUE(m_log.contains("[UIGraph::setLineWidth (g)] Graph of index 4294967297 out of bounds.")) << m_log.all();
    // One graph exists at this point, so index 2 is out of bounds as well. Fractions are cut
    // towards zero: 2.5 becomes 2 and -0.5 becomes 0. Numbers beyond 64 bits stop at the nearest
    // end, so 2^70 and minus infinity give the largest and the smallest value, and a NaN becomes
    // 0.
    const std::vector<Case> outOfBounds = {
        {"graph:setLineColor(-1, 'red')", "[UIGraph::setLineColor (g)] Graph of index -1 out of bounds."},
        {"graph:setLineWidth(2.5, 2)", "[UIGraph::setLineWidth (g)] Graph of index 2 out of bounds."},
        {"graph:setInfoText(2^60, 'x')",
         "[UIGraph::setInfoText (g)] Graph of index 1152921504606846976 out of bounds."},
        {"graph:setInfoLineColor(-0.5, 'red')", "[UIGraph::setInfoLineColor (g)] Graph of index 0 out of bounds."},
        {"graph:setTextBackground(2^70, 'red')",
         "[UIGraph::setTextBackground (g)] Graph of index 9223372036854775807 out of bounds."},
        {"graph:setGraphVisible(-math.huge, false)",
         "[UIGraph::setGraphVisible (g)] Graph of index -9223372036854775808 out of bounds."},
        {"graph:setLineWidth(0/0, 2)", "[UIGraph::setLineWidth (g)] Graph of index 0 out of bounds."},
        {"graph:addValue(-1, 7, false)", "[UIGraph::addValue (g)] Graph of index -1 out of bounds. Use:"},
    };
    for (const auto& [call, warning] : outOfBounds) {
        m_log.restart();
        // pcall answering "true nil" shows that the call raised no script error; the warning in
        // the log is the sole sign of the bad index.
        EXPECT_EQ(runString("local ok, e = pcall(function() " + std::string(call) + " end) return say(ok, e)"),
                  "true nil")
            << call;
        const auto logged = m_log.messages(Fw::LogWarning);
        ASSERT_EQ(logged.size(), 1u) << call << "\n" << m_log.all();
        // Compares the beginning of the line alone, since the warning of addValue goes on with its
        // usage example.
        EXPECT_TRUE(logged.front().starts_with(warning)) << call << "\n" << logged.front();
    }
    // Graph 1 still holds what it did before the bad calls, the 7 passed to addValue with index -1
    // included.
    EXPECT_EQ(graph->getValues(1), (std::vector<int>{4, 5, 6}));
}

// The width at a zoom comes from the kept aspect ratio, and both sides stay odd. At zoom 7 a ratio
// of 15 to 11 gives 7 * 15 / 11 = 9.5, so 9, and a ratio of 5 to 3 gives 11.7, so 11.
TEST_F(ClientWidgetScripts, AMapTakesTheAspectRatioOnlyOfADimensionItsViewAccepts)
{
    // 15 x 11 tiles at first: zoom 7 gives 9 x 7.
    run("map = UIMap.create() map:setRect({x = 0, y = 0, width = 300, height = 300})");
    // The refused sizes come first and must leave the ratio of the default dimension in force. The
    // accepted one stands last because it changes the ratio for whatever follows.
    const std::pair<const char*, const char*> cases[] = {
        {"{width = 0, height = 0}", "9 7"},
        {"{width = 10, height = 11}", "9 7"},
        {"{width = 1, height = 1}", "9 7"},
        {"{width = 5, height = 3}", "11 7"},
    };
    for (const auto& [size, expected] : cases) {
        // Setting the zoom works the dimension out again from the kept ratio. A refused size that
        // had still changed the ratio shows up here: 1 by 1 would give 7 by 7.
        EXPECT_EQ(runString(std::string("map:setVisibleDimension(") + size +
                            ") map:setZoom(7) local d = map:getVisibleDimension() return say(d.width, d.height)"),
                  expected)
            << size;
    }
}

} // namespace
