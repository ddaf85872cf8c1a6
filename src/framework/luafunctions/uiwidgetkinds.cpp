/*
 * Registers the particle and QR code widgets, both derived from UIWidget and both made through
 * their own static create function. Effect names for UIParticles pass through scriptMember
 * wrappers, while the other functions are bound directly.
 */
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/luafunctions/widgetmember.h"
#include "framework/ui/uiparticles.h"
#include "framework/ui/uiqrcode.h"

namespace luafunctions {

void registerUIParticles()
{
    g_lua.registerClass<UIParticles, UIWidget>();
    g_lua.bindClassStaticFunction<UIParticles>("create", [] { return UIParticles::create(); });
    // The explicit std::string is needed because a string_view does not convert implicitly, and it
    // gives addEffect characters of its own.
    g_lua.bindClassMemberFunction<UIParticles>(
        "addEffect", scriptMember<UIParticles, void, std::string_view>(
                         [](UIParticles& p, std::string_view name) { p.addEffect(std::string(name)); }));
    // Reaches a different member from addEffect; the wrapper does not call clearEffects first.
    g_lua.bindClassMemberFunction<UIParticles>(
        "setEffect", scriptMember<UIParticles, void, std::string_view>(
                         [](UIParticles& p, std::string_view name) { p.setEffect(std::string(name)); }));
    g_lua.bindClassMemberFunction<UIParticles>("clearEffects", &UIParticles::clearEffects);
}

void registerUIQrCode()
{
    g_lua.registerClass<UIQrCode, UIWidget>();
    g_lua.bindClassStaticFunction<UIQrCode>("create", [] { return UIQrCode::create(); });
    g_lua.bindClassMemberFunction<UIQrCode>("setCode", &UIQrCode::setCode);
    g_lua.bindClassMemberFunction<UIQrCode>("getCode", &UIQrCode::getCode);
    g_lua.bindClassMemberFunction<UIQrCode>("setCodeBorder", &UIQrCode::setCodeBorder);
    g_lua.bindClassMemberFunction<UIQrCode>("getCodeBorder", &UIQrCode::getCodeBorder);
}

} // namespace luafunctions
