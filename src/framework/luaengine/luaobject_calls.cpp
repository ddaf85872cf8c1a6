#include "luaobject_calls.h"

#include "framework/core/logger.h"

namespace luaengine {

bool fieldCallAllowed(std::string_view field)
{
    // Before the engine starts or after it closed there is no script to call.
    if (!g_lua.L) return false;
    if (LuaInterface::isOnLuaThread()) return true;
    g_logger.warning("LuaCallLuaField({}) is being called outside the context of the lua call.", field);
    return false;
}

void warnFieldCallDuringConstruction(const LuaObject& object)
{
    g_logger.warning("({}):luaCallLuaField: Calling lua during object construction is not allowed.",
                     object.getClassName());
}

} // namespace luaengine
