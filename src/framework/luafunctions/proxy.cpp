/*
 * Exposes the global proxy manager to scripts as g_proxy: one registrar puts in the singleton
 * name, then attaches the manager's member functions to it, with the address of the global object.
 */
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/net/proxymanager.h"

namespace luafunctions {

void registerProxy()
{
    g_lua.registerSingletonClass("g_proxy");
    // The string is what scripts call and the member pointer is what runs, so renaming one does
    // not rename the other.
    g_lua.bindSingletonFunction("g_proxy", "addProxy", &ProxyManager::addProxy, &g_proxy);
    g_lua.bindSingletonFunction("g_proxy", "removeProxy", &ProxyManager::removeProxy, &g_proxy);
    g_lua.bindSingletonFunction("g_proxy", "clear", &ProxyManager::clear, &g_proxy);
    g_lua.bindSingletonFunction("g_proxy", "setMaxActiveProxies", &ProxyManager::setMaxActiveProxies, &g_proxy);
    g_lua.bindSingletonFunction("g_proxy", "getProxies", &ProxyManager::getProxies, &g_proxy);
    g_lua.bindSingletonFunction("g_proxy", "getProxiesDebugInfo", &ProxyManager::getProxiesDebugInfo, &g_proxy);
    g_lua.bindSingletonFunction("g_proxy", "getPing", &ProxyManager::getPing, &g_proxy);
}

} // namespace luafunctions
