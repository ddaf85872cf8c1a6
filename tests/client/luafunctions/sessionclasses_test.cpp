#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/appearance/attachedeffect.h"
#include "client/appearance/paperdoll.h"
#include "client/luafunctions/luafunctions.h"
#include "client/map/tile.h"
#include "client/world/animatedtext.h"
#include "client/world/container.h"
#include "client/world/creature.h"
#include "client/world/effect.h"
#include "client/world/item.h"
#include "client/world/localplayer.h"
#include "client/world/missile.h"
#include "client/world/statictext.h"
#include "framework/luaengine/luainterface.h"

// Pushing an object whose class the scripts do not know ends the program, so every world
// object a session hands to scripts must come with the client's own registration.
TEST(SessionClasses, EveryWorldObjectHandedToScriptsHasItsClass)
{
    g_lua.init();
    clientluafunctions::registerSessionClasses();
    const std::pair<LuaObjectPtr, std::string> objects[] = {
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
    };
    for (const auto& [object, className] : objects) {
        g_lua.pushObject(object);
        ASSERT_TRUE(g_lua.isUserdata()) << className;
        ASSERT_TRUE(g_lua.getMetatable(-1)) << className;
        g_lua.getField(-1, "__name");
        EXPECT_EQ(g_lua.popString(), className);
        g_lua.pop(2);
    }
    g_lua.terminate();
}
