/*
 * Registers Creature with Lua and binds what scripts may read, change and trigger on a creature.
 * Most of it is member functions bound straight to Creature methods; create and the two name
 * shader functions are class functions instead. registerCreature registers the class first and
 * calls registerNameShader partway through, so that helper relies on the class being there
 * already. Several values have only a query here, among them health percent and speed, while
 * others, such as mana percent, also have a setter.
 */
#include "client/appearance/paperdoll.h"
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/world/creature.h"
#include "framework/ui/uiwidget.h"

namespace clientluafunctions {

namespace {

// Class functions rather than members: each takes the creature as its first argument, so scripts
// still call them with the colon. A nil or foreign object is no creature: it gets the warning and
// the default of a member called on nil.
void registerNameShader()
{
    g_lua.bindClassStaticFunction<Creature>("setNameShader", [](const CreaturePtr& creature, const std::string& name) {
        // The call yields no value, so returning it warns and leaves in one statement; without
        // this test the next line would use a null pointer.
        if (!creature) return luabinder::warnNilObject();
        creature->setNameShader(name);
    });
    g_lua.bindClassStaticFunction<Creature>("getNameShader", [](const CreaturePtr& creature) {
        if (!creature) {
            luabinder::warnNilObject();
            // The lambda's return type is deduced, so both returns must be std::string; a bare
            // string literal here would deduce a char pointer and not compile.
            return std::string();
        }
        return creature->getNameShader();
    });
}

} // namespace

void registerCreature()
{
    g_lua.registerClass<Creature, Thing>();
    // The lambda takes no arguments and calls create() as C++ code would, so any default arguments
    // apply; a plain pointer to the method would not carry them.
    g_lua.bindClassStaticFunction<Creature>("create", [] { return Creature::create(); });
    g_lua.bindClassMemberFunction<Creature>("getId", &Creature::getId);
    g_lua.bindClassMemberFunction<Creature>("getMasterId", &Creature::getMasterId);
    g_lua.bindClassMemberFunction<Creature>("getName", &Creature::getName);
    g_lua.bindClassMemberFunction<Creature>("getHealthPercent", &Creature::getHealthPercent);
    g_lua.bindClassMemberFunction<Creature>("getManaPercent", &Creature::getManaPercent);
    g_lua.bindClassMemberFunction<Creature>("getSpeed", &Creature::getSpeed);
    g_lua.bindClassMemberFunction<Creature>("getBaseSpeed", &Creature::getBaseSpeed);
    // Skull, shield, emblem and type have no setter for the value itself here; the texture setters
    // further down are separate functions.
    g_lua.bindClassMemberFunction<Creature>("getSkull", &Creature::getSkull);
    g_lua.bindClassMemberFunction<Creature>("getShield", &Creature::getShield);
    g_lua.bindClassMemberFunction<Creature>("getEmblem", &Creature::getEmblem);
    g_lua.bindClassMemberFunction<Creature>("getType", &Creature::getType);
    g_lua.bindClassMemberFunction<Creature>("getIcon", &Creature::getIcon);
    g_lua.bindClassMemberFunction<Creature>("getIcons", &Creature::getIcons);
    // An Outfit is read from a Lua table by the cast in clientcasts.cpp: a missing type reads as
    // 0, and addons, mount and familiar are read only when their game feature is on.
    g_lua.bindClassMemberFunction<Creature>("setOutfit", &Creature::setOutfit);
    g_lua.bindClassMemberFunction<Creature>("getOutfit", &Creature::getOutfit);
    g_lua.bindClassMemberFunction<Creature>("getDirection", &Creature::getDirection);
    g_lua.bindClassMemberFunction<Creature>("getStepDuration", &Creature::getStepDuration);
    g_lua.bindClassMemberFunction<Creature>("getStepProgress", &Creature::getStepProgress);
    g_lua.bindClassMemberFunction<Creature>("getWalkTicksElapsed", &Creature::getWalkTicksElapsed);
    g_lua.bindClassMemberFunction<Creature>("getStepTicksLeft", &Creature::getStepTicksLeft);
    g_lua.bindClassMemberFunction<Creature>("setDirection", &Creature::setDirection);
    g_lua.bindClassMemberFunction<Creature>("setSkullTexture", &Creature::setSkullTexture);
    g_lua.bindClassMemberFunction<Creature>("setShieldTexture", &Creature::setShieldTexture);
    g_lua.bindClassMemberFunction<Creature>("setEmblemTexture", &Creature::setEmblemTexture);
    g_lua.bindClassMemberFunction<Creature>("setTypeTexture", &Creature::setTypeTexture);
    g_lua.bindClassMemberFunction<Creature>("setIconTexture", &Creature::setIconTexture);
    g_lua.bindClassMemberFunction<Creature>("setIconsTexture", &Creature::setIconsTexture);
    g_lua.bindClassMemberFunction<Creature>("setStaticWalking", &Creature::setStaticWalking);
    g_lua.bindClassMemberFunction<Creature>("setManaPercent", &Creature::setManaPercent);
    // Scripts can show and hide the static square; for the timed one only the queries
    // isTimedSquareVisible and getTimedSquareColor are bound.
    g_lua.bindClassMemberFunction<Creature>("showStaticSquare", &Creature::showStaticSquare);
    g_lua.bindClassMemberFunction<Creature>("hideStaticSquare", &Creature::hideStaticSquare);
    g_lua.bindClassMemberFunction<Creature>("isWalking", &Creature::isWalking);
    g_lua.bindClassMemberFunction<Creature>("isInvisible", &Creature::isInvisible);
    g_lua.bindClassMemberFunction<Creature>("isDead", &Creature::isDead);
    g_lua.bindClassMemberFunction<Creature>("isRemoved", &Creature::isRemoved);
    g_lua.bindClassMemberFunction<Creature>("canBeSeen", &Creature::canBeSeen);
    g_lua.bindClassMemberFunction<Creature>("jump", &Creature::jump);
    // No getter is bound for the mount shader, unlike the name shader.
    g_lua.bindClassMemberFunction<Creature>("setMountShader", &Creature::setMountShader);
    registerNameShader();
    g_lua.bindClassMemberFunction<Creature>("setDrawOutfitColor", &Creature::setDrawOutfitColor);
    g_lua.bindClassMemberFunction<Creature>("setDisableWalkAnimation", &Creature::setDisableWalkAnimation);
    // The query is spelled with "Disabled" and the setter with "Disable"; scripts must use each
    // name exactly, as the strings are not checked when this compiles.
    g_lua.bindClassMemberFunction<Creature>("isDisabledWalkAnimation", &Creature::isDisabledWalkAnimation);
    g_lua.bindClassMemberFunction<Creature>("isTimedSquareVisible", &Creature::isTimedSquareVisible);
    g_lua.bindClassMemberFunction<Creature>("getTimedSquareColor", &Creature::getTimedSquareColor);
    g_lua.bindClassMemberFunction<Creature>("isStaticSquareVisible", &Creature::isStaticSquareVisible);
    g_lua.bindClassMemberFunction<Creature>("getStaticSquareColor", &Creature::getStaticSquareColor);
    g_lua.bindClassMemberFunction<Creature>("setBounce", &Creature::setBounce);
    g_lua.bindClassMemberFunction<Creature>("setTyping", &Creature::setTyping);
    g_lua.bindClassMemberFunction<Creature>("getTyping", &Creature::getTyping);
    g_lua.bindClassMemberFunction<Creature>("sendTyping", &Creature::sendTyping);
    g_lua.bindClassMemberFunction<Creature>("setTypingIconTexture", &Creature::setTypingIconTexture);
    g_lua.bindClassMemberFunction<Creature>("getWidgetInformation", &Creature::getWidgetInformation);
    g_lua.bindClassMemberFunction<Creature>("setWidgetInformation", &Creature::setWidgetInformation);
    g_lua.bindClassMemberFunction<Creature>("isFullHealth", &Creature::isFullHealth);
    g_lua.bindClassMemberFunction<Creature>("isCovered", &Creature::isCovered);
    g_lua.bindClassMemberFunction<Creature>("getPaperdolls", &Creature::getPaperdolls);
    g_lua.bindClassMemberFunction<Creature>("attachPaperdoll", &Creature::attachPaperdoll);
    // A paperdoll is detached by its id, or with the others through clearPaperdolls, so a script
    // that wants to remove just one must know its id.
    g_lua.bindClassMemberFunction<Creature>("detachPaperdollById", &Creature::detachPaperdollById);
    g_lua.bindClassMemberFunction<Creature>("getPaperdollById", &Creature::getPaperdollById);
    g_lua.bindClassMemberFunction<Creature>("clearPaperdolls", &Creature::clearPaperdolls);
    g_lua.bindClassMemberFunction<Creature>("setText", &Creature::setText);
    g_lua.bindClassMemberFunction<Creature>("getText", &Creature::getText);
    g_lua.bindClassMemberFunction<Creature>("clearText", &Creature::clearText);
    g_lua.bindClassMemberFunction<Creature>("canShoot", &Creature::canShoot);
    g_lua.bindClassMemberFunction<Creature>("setVocation", &Creature::setVocation);
    // LocalPlayer binds the same script name to getPlayerVocation, so the two bindings of
    // getVocation reach different methods.
    g_lua.bindClassMemberFunction<Creature>("getVocation", &Creature::getVocation);
}

} // namespace clientluafunctions
