/*
 * Registers Paperdoll with the script engine, naming no base class, and binds its members by
 * address under the names scripts call. No create is bound here, so scripts work on paperdolls
 * they are handed or on what clone returns. The name strings are not checked against the members.
 */
#include "client/appearance/outfit.h"
#include "client/appearance/paperdoll.h"
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"

namespace clientluafunctions {

void registerPaperdoll()
{
    // Comes before the bindings, which attach to the class opened here.
    g_lua.registerClass<Paperdoll>();
    g_lua.bindClassMemberFunction<Paperdoll>("clone", &Paperdoll::clone);
    g_lua.bindClassMemberFunction<Paperdoll>("getId", &Paperdoll::getId);
    g_lua.bindClassMemberFunction<Paperdoll>("getSpeed", &Paperdoll::getSpeed);
    // The on-top and offset setters have near namesakes further down that carry Dir or Mount in
    // the name; the compiler can't catch a string paired with the wrong one of them.
    g_lua.bindClassMemberFunction<Paperdoll>("setOnTop", &Paperdoll::setOnTop);
    g_lua.bindClassMemberFunction<Paperdoll>("setSpeed", &Paperdoll::setSpeed);
    g_lua.bindClassMemberFunction<Paperdoll>("setOpacity", &Paperdoll::setOpacity);
    g_lua.bindClassMemberFunction<Paperdoll>("setOffset", &Paperdoll::setOffset);
    g_lua.bindClassMemberFunction<Paperdoll>("setDirOffset", &Paperdoll::setDirOffset);
    g_lua.bindClassMemberFunction<Paperdoll>("setOnTopByDir", &Paperdoll::setOnTopByDir);
    g_lua.bindClassMemberFunction<Paperdoll>("setShader", &Paperdoll::setShader);
    g_lua.bindClassMemberFunction<Paperdoll>("setSizeFactor", &Paperdoll::setSizeFactor);
    g_lua.bindClassMemberFunction<Paperdoll>("setPriority", &Paperdoll::setPriority);
    g_lua.bindClassMemberFunction<Paperdoll>("canDrawOnUI", &Paperdoll::canDrawOnUI);
    g_lua.bindClassMemberFunction<Paperdoll>("setCanDrawOnUI", &Paperdoll::setCanDrawOnUI);
    g_lua.bindClassMemberFunction<Paperdoll>("setOnlyAddon", &Paperdoll::setOnlyAddon);
    // One letter away from setAddon below, and a swapped pair would still compile, so keep each
    // string with its own member.
    g_lua.bindClassMemberFunction<Paperdoll>("setAddons", &Paperdoll::setAddons);
    g_lua.bindClassMemberFunction<Paperdoll>("hasAddon", &Paperdoll::hasAddon);
    g_lua.bindClassMemberFunction<Paperdoll>("setAddon", &Paperdoll::setAddon);
    g_lua.bindClassMemberFunction<Paperdoll>("removeAddon", &Paperdoll::removeAddon);
    g_lua.bindClassMemberFunction<Paperdoll>("reset", &Paperdoll::reset);
    g_lua.bindClassMemberFunction<Paperdoll>("setColor", &Paperdoll::setColor);
    g_lua.bindClassMemberFunction<Paperdoll>("setHeadColor", &Paperdoll::setHeadColor);
    g_lua.bindClassMemberFunction<Paperdoll>("setBodyColor", &Paperdoll::setBodyColor);
    g_lua.bindClassMemberFunction<Paperdoll>("setLegsColor", &Paperdoll::setLegsColor);
    g_lua.bindClassMemberFunction<Paperdoll>("setFeetColor", &Paperdoll::setFeetColor);
    g_lua.bindClassMemberFunction<Paperdoll>("getHeadColor", &Paperdoll::getHeadColor);
    g_lua.bindClassMemberFunction<Paperdoll>("getBodyColor", &Paperdoll::getBodyColor);
    g_lua.bindClassMemberFunction<Paperdoll>("getLegsColor", &Paperdoll::getLegsColor);
    g_lua.bindClassMemberFunction<Paperdoll>("getFeetColor", &Paperdoll::getFeetColor);
    // Takes an outfit, which the cast in clientcasts.h reads from a table only; nil or any other
    // value is refused.
    g_lua.bindClassMemberFunction<Paperdoll>("setColorByOutfit", &Paperdoll::setColorByOutfit);
    g_lua.bindClassMemberFunction<Paperdoll>("setMountOffset", &Paperdoll::setMountOffset);
    g_lua.bindClassMemberFunction<Paperdoll>("setMountOnTopByDir", &Paperdoll::setMountOnTopByDir);
    g_lua.bindClassMemberFunction<Paperdoll>("setMountDirOffset", &Paperdoll::setMountDirOffset);
    g_lua.bindClassMemberFunction<Paperdoll>("setUseMountPattern", &Paperdoll::setUseMountPattern);
    g_lua.bindClassMemberFunction<Paperdoll>("setShowOnMount", &Paperdoll::setShowOnMount);
}

} // namespace clientluafunctions
