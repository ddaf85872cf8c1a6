/*
 * Failure paths of bound calls: a refused argument throws, a nil object only logs.
 */
#include "luabinder.h"

#include "framework/core/logger.h"

namespace luabinder {

void throwBadArgument(int index, const std::string& nativeType)
{
    throw LuaBadValueCastException(g_lua.typeName(index), nativeType);
}

// Returns normally, so skip_nil_object can still answer the default.
void warnNilObject()
{
    g_logger.warning("Lua warning: member function call skipped because the passed object is nil");
}

} // namespace luabinder
