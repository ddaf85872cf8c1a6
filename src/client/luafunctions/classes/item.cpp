/*
 * Registers Item with Lua as a Thing and binds its factory, its copy function and its accessors.
 * Count, tooltip and tier have setters; the other accessors are queries. Some bindings point at
 * methods of Thing and some at methods of Item, yet all are put on the Item class, so scripts call
 * them alike on an item.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/world/item.h"

namespace clientluafunctions {

void registerItem()
{
    g_lua.registerClass<Item, Thing>();
    // A direct pointer carries no default arguments, so a default in the C++ declaration is not
    // part of the type the binder sees.
    g_lua.bindClassStaticFunction<Item>("create", &Item::create);
    g_lua.bindClassMemberFunction<Item>("clone", &Item::clone);
    g_lua.bindClassMemberFunction<Item>("setCount", &Item::setCount);
    g_lua.bindClassMemberFunction<Item>("setTooltip", &Item::setTooltip);
    g_lua.bindClassMemberFunction<Item>("setTier", &Item::setTier);
    g_lua.bindClassMemberFunction<Item>("getCount", &Item::getCount);
    // getCount, getSubType and getCountOrSubType are bound to three separate methods, so their
    // results need not agree.
    g_lua.bindClassMemberFunction<Item>("getSubType", &Item::getSubType);
    g_lua.bindClassMemberFunction<Item>("getCountOrSubType", &Item::getCountOrSubType);
    // A pointer to a virtual member still calls the object's own override, so naming Thing here
    // would not bypass one in Item.
    g_lua.bindClassMemberFunction<Item>("getId", &Thing::getId);
    g_lua.bindClassMemberFunction<Item>("getTooltip", &Item::getTooltip);
    g_lua.bindClassMemberFunction<Item>("getDurationTime", &Item::getDurationTime);
    g_lua.bindClassMemberFunction<Item>("getTier", &Item::getTier);
    g_lua.bindClassMemberFunction<Item>("getCharges", &Item::getCharges);
    g_lua.bindClassMemberFunction<Item>("isStackable", &Thing::isStackable);
    g_lua.bindClassMemberFunction<Item>("isMarketable", &Thing::isMarketable);
    g_lua.bindClassMemberFunction<Item>("isFluidContainer", &Thing::isFluidContainer);
    g_lua.bindClassMemberFunction<Item>("getMarketData", &Thing::getMarketData);
    g_lua.bindClassMemberFunction<Item>("getNpcSaleData", &Thing::getNpcSaleData);
    g_lua.bindClassMemberFunction<Item>("getMeanPrice", &Thing::getMeanPrice);
    g_lua.bindClassMemberFunction<Item>("getClothSlot", &Item::getClothSlot);
    g_lua.bindClassMemberFunction<Item>("hasWearOut", &Item::hasWearOut);
    g_lua.bindClassMemberFunction<Item>("hasClockExpire", &Item::hasClockExpire);
    g_lua.bindClassMemberFunction<Item>("hasExpire", &Item::hasExpire);
    g_lua.bindClassMemberFunction<Item>("hasExpireStop", &Thing::hasExpireStop);
    g_lua.bindClassMemberFunction<Item>("getCyclopediaType", &Thing::getCyclopediaType);
    g_lua.bindClassMemberFunction<Item>("getProficiencyId", &Thing::getProficiencyId);
    g_lua.bindClassMemberFunction<Item>("getWeaponType", &Item::getWeaponType);
    g_lua.bindClassMemberFunction<Item>("getMinimumLevel", &Item::getMinimumLevel);
    g_lua.bindClassMemberFunction<Item>("getImbueSlots", &Item::getImbueSlots);
    g_lua.bindClassMemberFunction<Item>("getRestrictVocation", &Item::getRestrictVocation);
    g_lua.bindClassMemberFunction<Item>("isDualWield", &Thing::isDualWield);
}

} // namespace clientluafunctions
