/*
 * Registers AnimatedText with Lua as a bare class, binding no functions to it here.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/world/animatedtext.h"

namespace clientluafunctions {

void registerAnimatedText()
{
    g_lua.registerClass<AnimatedText>();
}

} // namespace clientluafunctions
