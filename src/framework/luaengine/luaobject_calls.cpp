/*
 * Ends a field call that may not go ahead: both functions only log, and the script is never
 * entered.
 */
#include "luaobject_calls.h"

#include "framework/core/logger.h"

namespace luaengine {

bool refuseFieldCall(std::string_view field)
{
    g_logger.warning("LuaCallLuaField({}) is being called outside the context of the lua call.", field);
    return false;
}

void warnFieldCallDuringConstruction(const LuaObject& object)
{
    g_logger.warning("({}):luaCallLuaField: Calling lua during object construction is not allowed.",
                     object.getClassName());
}

} // namespace luaengine
