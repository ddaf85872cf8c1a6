/*
 * Lets scripts create and drive a progress widget, either by setting its percentage or through a
 * duration with start and stop. UIProgressRect is registered on UIWidget first, and the member
 * bindings then forward to the widget the script holds. Timing and drawing are left to the widget
 * class.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/ui/uiprogressrect.h"

namespace clientluafunctions {

void registerUIProgressRect()
{
    g_lua.registerClass<UIProgressRect, UIWidget>();
    g_lua.bindClassStaticFunction<UIProgressRect>("create", [] { return UIProgressRect::create(); });
    g_lua.bindClassMemberFunction<UIProgressRect>("setPercent", &UIProgressRect::setPercent);
    g_lua.bindClassMemberFunction<UIProgressRect>("getPercent", &UIProgressRect::getPercent);
    g_lua.bindClassMemberFunction<UIProgressRect>("stop", &UIProgressRect::stop);
    g_lua.bindClassMemberFunction<UIProgressRect>("setDuration", &UIProgressRect::setDuration);
    g_lua.bindClassMemberFunction<UIProgressRect>("start", &UIProgressRect::start);
    // Neither showTime nor showProgress has a reader here, so a script must remember what it last
    // asked for.
    g_lua.bindClassMemberFunction<UIProgressRect>("showTime", &UIProgressRect::showTime);
    g_lua.bindClassMemberFunction<UIProgressRect>("showProgress", &UIProgressRect::showProgress);
    g_lua.bindClassMemberFunction<UIProgressRect>("getTimeElapsed", &UIProgressRect::getTimeElapsed);
    g_lua.bindClassMemberFunction<UIProgressRect>("getDuration", &UIProgressRect::getDuration);
    g_lua.bindClassMemberFunction<UIProgressRect>("setPercentReverse", &UIProgressRect::setPercentReverse);
    g_lua.bindClassMemberFunction<UIProgressRect>("isPercentReverse", &UIProgressRect::isPercentReverse);
}

} // namespace clientluafunctions
