/*
 * Registers AnimatedText with Lua and lets scripts read its text, offset and color; no factory or
 * setter is bound, so scripts cannot make or change one through these bindings.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/world/animatedtext.h"

namespace clientluafunctions {

void registerAnimatedText()
{
    g_lua.registerClass<AnimatedText>();
    g_lua.bindClassMemberFunction<AnimatedText>("getText", &AnimatedText::getText);
    g_lua.bindClassMemberFunction<AnimatedText>("getOffset", &AnimatedText::getOffset);
    g_lua.bindClassMemberFunction<AnimatedText>("getColor", &AnimatedText::getColor);
}

} // namespace clientluafunctions
