/*
 * Publishes the HTTP side to Lua in two forms. LoginHttp is a class: scripts call create on it and
 * then httpLogin on the object they get. g_http is a table whose functions all act on the one
 * global Http object, so settings such as the user agent are made on the same object that runs the
 * requests.
 */
#include "framework/luafunctions/luafunctions.h"

#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luainterface.h"
#include "framework/net/http.h"
#include "framework/net/loginhttp.h"

namespace luafunctions {

// create is bound as a static function and needs no object, while httpLogin needs one and is
// skipped with a warning when called on nil.
void registerLoginHttp()
{
    g_lua.registerClass<LoginHttp>();
    g_lua.bindClassStaticFunction<LoginHttp>("create", &LoginHttp::create);
    g_lua.bindClassMemberFunction<LoginHttp>("httpLogin", &LoginHttp::httpLogin);
}

void registerHttp()
{
    g_lua.registerSingletonClass("g_http");
    g_lua.bindSingletonFunction("g_http", "setUserAgent", &Http::setUserAgent, &g_http);
    g_lua.bindSingletonFunction("g_http", "setEnableTimeOutOnReadWrite", &Http::setEnableTimeOutOnReadWrite, &g_http);
    g_lua.bindSingletonFunction("g_http", "addCustomHeader", &Http::addCustomHeader, &g_http);
    g_lua.bindSingletonFunction("g_http", "get", &Http::get, &g_http);
    g_lua.bindSingletonFunction("g_http", "post", &Http::post, &g_http);
    g_lua.bindSingletonFunction("g_http", "download", &Http::download, &g_http);
    g_lua.bindSingletonFunction("g_http", "ws", &Http::ws, &g_http);
    g_lua.bindSingletonFunction("g_http", "wsSend", &Http::wsSend, &g_http);
    g_lua.bindSingletonFunction("g_http", "wsClose", &Http::wsClose, &g_http);
    g_lua.bindSingletonFunction("g_http", "cancel", &Http::cancel, &g_http);
}

} // namespace luafunctions
