/*
 * Builds client objects, pushes each one to Lua and checks that it arrives under the name of its
 * own class. The name is read twice: from the metatable on the Lua stack, and through getClassName
 * as a script would call it. The objects are constructed directly in C++, so the test depends on
 * the registration only for the push and the script call.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/appearance/attachedeffect.h"
#include "client/appearance/paperdoll.h"
#include "client/appearance/thingtype.h"
#include "client/map/tile.h"
#include "client/protocol/protocolgame.h"
#include "client/ui/uicreature.h"
#include "client/ui/uieffect.h"
#include "client/ui/uigraph.h"
#include "client/ui/uiitem.h"
#include "client/ui/uimap.h"
#include "client/ui/uiminimap.h"
#include "client/ui/uimissile.h"
#include "client/ui/uiprogressrect.h"
#include "client/ui/uisprite.h"
#include "client/world/animatedtext.h"
#include "client/world/container.h"
#include "client/world/creature.h"
#include "client/world/effect.h"
#include "client/world/item.h"
#include "client/world/localplayer.h"
#include "client/world/missile.h"
#include "client/world/statictext.h"
#include "clientluatest.h"

using SessionClasses = ClientLuaTest;

// Pushing an object whose class the scripts do not know ends the program, so every
// object the client hands to scripts must come with the client's own registration.
TEST_F(SessionClasses, EveryWorldObjectHandedToScriptsHasItsClass)
{
    // The widget is made ahead of the table because it is needed twice, as an entry of its own and
    // as the argument of the anchor layout.
    const UIWidgetPtr minimap = std::make_shared<UIMinimap>();
    // The objects are held by their common base pointer, so the class must be found from the
    // object at run time. An Npc has to arrive as "Npc", not as Creature or LuaObject.
    const std::pair<LuaObjectPtr, std::string> objects[] = {
        {std::make_shared<ProtocolGame>(), "ProtocolGame"},
        {std::make_shared<Item>(), "Item"},
        {std::make_shared<Container>(1, 8, "bag", nullptr, false, false, false, 0, 0), "Container"},
        {std::make_shared<Creature>(), "Creature"},
        {std::make_shared<Npc>(), "Npc"},
        {std::make_shared<Monster>(), "Monster"},
        {std::make_shared<Player>(), "Player"},
        {std::make_shared<LocalPlayer>(), "LocalPlayer"},
        {std::make_shared<Effect>(), "Effect"},
        {std::make_shared<Missile>(), "Missile"},
        {std::make_shared<Tile>(Position(100, 100, 7)), "Tile"},
        {std::make_shared<StaticText>(), "StaticText"},
        {std::make_shared<AnimatedText>("12", 180), "AnimatedText"},
        {std::make_shared<AttachedEffect>(), "AttachedEffect"},
        {std::make_shared<Paperdoll>(), "Paperdoll"},
        {std::make_shared<ThingType>(), "ThingType"},
        {std::make_shared<UIItem>(), "UIItem"},
        {std::make_shared<UIEffect>(), "UIEffect"},
        {std::make_shared<UIMissile>(), "UIMissile"},
        {std::make_shared<UISprite>(), "UISprite"},
        {std::make_shared<UICreature>(), "UICreature"},
        {std::make_shared<UIMap>(), "UIMap"},
        {minimap, "UIMinimap"},
        {std::make_shared<UIProgressRect>(), "UIProgressRect"},
        {std::make_shared<UIGraph>(), "UIGraph"},
        {std::make_shared<UIMapAnchorLayout>(minimap), "UIMapAnchorLayout"},
    };
    for (const auto& [object, className] : objects) {
        g_lua.pushObject(object);
        // These two checks end the test on failure, because the reads below would otherwise work
        // on the wrong stack entry.
        ASSERT_TRUE(g_lua.isUserdata()) << className;
        ASSERT_TRUE(g_lua.getMetatable(-1)) << className;
        g_lua.getField(-1, "__name");
        EXPECT_EQ(g_lua.popString(), className);
        // This removes the metatable and leaves the object on top, where setGlobal takes it. Each
        // turn thus leaves the stack as it found it.
        g_lua.pop();
        // The class name scripts read back from the object.
        g_lua.setGlobal("object");
        EXPECT_EQ(runString("return object:getClassName()"), className);
    }
}
