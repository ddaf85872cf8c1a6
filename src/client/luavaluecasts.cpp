/*
 * Turns an outfit into a new Lua table left on top of the stack for the caller.
 */
#include "client/luavaluecasts.h"

#include "framework/luaengine/luainterface.h"

int push_luavalue(const Outfit& outfit)
{
    // No array slots and room for 13 keys: twelve numbers plus the shader name. A new field should
    // raise the count.
    g_lua.createTable(0, 13);
    const auto field = [](std::string_view key, int64_t value) {
        g_lua.pushInteger(value);
        // With the value on top the table sits at -2; storing pops the value, which leaves the
        // table on top for the next field.
        g_lua.setField(-2, key);
    };
    field("type", outfit.type);
    field("auxType", outfit.auxType);
    field("addons", outfit.addons);
    field("head", outfit.head);
    field("body", outfit.body);
    field("legs", outfit.legs);
    field("feet", outfit.feet);
    field("mount", outfit.mount);
    field("familiar", outfit.familiar);
    field("wings", outfit.wings);
    field("effects", outfit.effects);
    field("auras", outfit.auras);
    g_lua.pushString(outfit.shader);
    g_lua.setField(-2, "shaders");
    return 1;
}
