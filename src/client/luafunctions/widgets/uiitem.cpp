/*
 * Exposes the item widget to Lua: the class is entered in the global interface, then each script
 * name is tied to a C++ method by member pointer. No state is kept here; a script makes a widget
 * with the static create function and works on it through the other bindings. The function has to
 * run before scripts use the class.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/ui/uiitem.h"
#include "client/world/item.h"

namespace clientluafunctions {

void registerUIItem()
{
    g_lua.registerClass<UIItem, UIWidget>();
    // The wrapper takes no arguments, so a script sets up the new widget by later calls on it.
    g_lua.bindClassStaticFunction<UIItem>("create", [] { return UIItem::create(); });
    g_lua.bindClassMemberFunction<UIItem>("setItemId", &UIItem::setItemId);
    g_lua.bindClassMemberFunction<UIItem>("setItemCount", &UIItem::setItemCount);
    // setItemCount and setItemSubType run the same C++ setter, while getItemCount and
    // getItemSubType below are bound to separate methods.
    g_lua.bindClassMemberFunction<UIItem>("setItemSubType", &UIItem::setItemCount);
    g_lua.bindClassMemberFunction<UIItem>("setItemVisible", &UIItem::setItemVisible);
    g_lua.bindClassMemberFunction<UIItem>("setItem", &UIItem::setItem);
    g_lua.bindClassMemberFunction<UIItem>("setVirtual", &UIItem::setVirtual);
    g_lua.bindClassMemberFunction<UIItem>("setShowCount", &UIItem::setShowCount);
    g_lua.bindClassMemberFunction<UIItem>("setShowDuration", &UIItem::setShowDuration);
    g_lua.bindClassMemberFunction<UIItem>("setShowCharges", &UIItem::setShowCharges);
    g_lua.bindClassMemberFunction<UIItem>("setDisplayCount", &UIItem::setDisplayCount);
    g_lua.bindClassMemberFunction<UIItem>("clearItem", &UIItem::clearItem);
    g_lua.bindClassMemberFunction<UIItem>("getItemId", &UIItem::getItemId);
    g_lua.bindClassMemberFunction<UIItem>("getItemCount", &UIItem::getItemCount);
    g_lua.bindClassMemberFunction<UIItem>("getItemSubType", &UIItem::getItemSubType);
    g_lua.bindClassMemberFunction<UIItem>("getItemCountOrSubType", &UIItem::getItemCountOrSubType);
    g_lua.bindClassMemberFunction<UIItem>("getItem", &UIItem::getItem);
    g_lua.bindClassMemberFunction<UIItem>("isVirtual", &UIItem::isVirtual);
    g_lua.bindClassMemberFunction<UIItem>("isItemVisible", &UIItem::isItemVisible);
    g_lua.bindClassMemberFunction<UIItem>("setFlipDirection", &UIItem::setFlipDirection);
    g_lua.bindClassMemberFunction<UIItem>("getFlipDirection", &UIItem::getFlipDirection);
}

} // namespace clientluafunctions
