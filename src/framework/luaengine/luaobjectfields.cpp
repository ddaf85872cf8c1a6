/*
 * Walks a fields table kept on the stack and stores its string-keyed entries through luaSetField,
 * leaving other keys out.
 */
#include "framework/luaengine/luaobjectfields.h"

#include <string>

#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luaobject.h"

void separateLuaFields(LuaObject& copy)
{
    if (!copy.hasFieldsTable()) return;
    copy.luaGetFieldsTable();
    const int shared = g_lua.getTop();
    copy = LuaObject(); // drops the shared reference and the callback cache
    g_lua.pushNil();
    while (g_lua.next(shared)) {
        if (g_lua.typeName(-2) == "string") {
            const std::string key = g_lua.toString(-2);
            // Pops the value, so the key is back on top for next.
            copy.luaSetField(key);
        } else {
            g_lua.pop();
        }
    }
    g_lua.pop();
}
