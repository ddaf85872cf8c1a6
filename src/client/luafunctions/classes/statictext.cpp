/*
 * Exposes on-map text objects to scripts, naming no base class, with calls to create one and to
 * set its text, font and colour.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/world/statictext.h"

namespace clientluafunctions {

void registerStaticText()
{
    g_lua.registerClass<StaticText>();
    // The lambda takes no arguments, so the new text is filled in by later calls.
    g_lua.bindClassStaticFunction<StaticText>("create", [] { return StaticText::create(); });
    g_lua.bindClassMemberFunction<StaticText>("addMessage", &StaticText::addMessage);
    g_lua.bindClassMemberFunction<StaticText>("setText", &StaticText::setText);
    g_lua.bindClassMemberFunction<StaticText>("setFont", &StaticText::setFont);
    g_lua.bindClassMemberFunction<StaticText>("setColor", &StaticText::setColor);
    g_lua.bindClassMemberFunction<StaticText>("getColor", &StaticText::getColor);
}

} // namespace clientluafunctions
