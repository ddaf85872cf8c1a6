#include "luabinder.h"

#include "framework/core/logger.h"

namespace luabinder {

void warnNilObject()
{
    g_logger.warning("Lua warning: member function call skipped because the passed object is nil");
}

} // namespace luabinder
