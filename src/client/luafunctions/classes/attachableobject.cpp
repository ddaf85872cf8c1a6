/*
 * Registers AttachableObject with Lua and binds functions for three kinds of attachment: effects,
 * particle effects and widgets. Each kind has its own functions to attach and detach, and no
 * binding spans all three.
 */
#include "client/appearance/attachedeffect.h"
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/world/attachableobject.h"
#include "framework/ui/uiwidget.h"

namespace clientluafunctions {

void registerAttachableObject()
{
    using A = AttachableObject;
    g_lua.registerClass<A>();
    g_lua.bindClassMemberFunction<A>("getAttachedEffects", &A::getAttachedEffects);
    g_lua.bindClassMemberFunction<A>("attachEffect", &A::attachEffect);
    g_lua.bindClassMemberFunction<A>("detachEffect", &A::detachEffect);
    g_lua.bindClassMemberFunction<A>("detachEffectById", &A::detachEffectById);
    g_lua.bindClassMemberFunction<A>("getAttachedEffectById", &A::getAttachedEffectById);
    g_lua.bindClassMemberFunction<A>("clearAttachedEffects", &A::clearAttachedEffects);
    g_lua.bindClassMemberFunction<A>("attachParticleEffect", &A::attachParticleEffect);
    // Particle effects can be detached by name or cleared together; no function to list or fetch
    // them is bound.
    g_lua.bindClassMemberFunction<A>("detachParticleEffectByName", &A::detachParticleEffectByName);
    g_lua.bindClassMemberFunction<A>("clearAttachedParticlesEffect", &A::clearAttachedParticlesEffect);
    // Widgets can only be detached one at a time, as no clear function is bound for them, unlike
    // the other two kinds.
    g_lua.bindClassMemberFunction<A>("getAttachedWidgets", &A::getAttachedWidgets);
    g_lua.bindClassMemberFunction<A>("attachWidget", &A::attachWidget);
    g_lua.bindClassMemberFunction<A>("detachWidget", &A::detachWidget);
    g_lua.bindClassMemberFunction<A>("detachWidgetById", &A::detachWidgetById);
    g_lua.bindClassMemberFunction<A>("getAttachedWidgetById", &A::getAttachedWidgetById);
}

} // namespace clientluafunctions
