/*
 * Publishes the HTML manager to Lua as the table g_html, through which scripts load and destroy
 * documents, add global styles, and reach or create widgets; the calls go directly to the shared
 * g_html object.
 */
#include "framework/html/htmlmanager.h"
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/ui/uiwidget.h"

namespace luafunctions {

void registerHtml()
{
    g_lua.registerSingletonClass("g_html");
    g_lua.bindSingletonFunction("g_html", "load", &HtmlManager::load, &g_html);
    g_lua.bindSingletonFunction("g_html", "destroy", &HtmlManager::destroy, &g_html);
    g_lua.bindSingletonFunction("g_html", "addGlobalStyle", &HtmlManager::addGlobalStyle, &g_html);
    g_lua.bindSingletonFunction("g_html", "getRootWidget", &HtmlManager::getRootWidget, &g_html);
    g_lua.bindSingletonFunction("g_html", "createWidgetFromHTML", &HtmlManager::createWidgetFromHTML, &g_html);
}

} // namespace luafunctions
