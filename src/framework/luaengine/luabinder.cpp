#include "luabinder.h"

#include <cmath>

#include "framework/core/logger.h"

namespace luabinder {

void warnNilObject()
{
    g_logger.warning("Lua warning: member function call skipped because the passed object is nil");
}

bool isIntegerOutOfRange(LuaInterface* lua, bool unsigned64)
{
    // Truncating these into an integer is undefined behaviour, not a value.
    constexpr double two63 = 9223372036854775808.0;
    constexpr double two53 = 9007199254740992.0;
    const double v = lua->toNumber();
    if (!std::isfinite(v) || v >= two63 || v < -two63)
        return true;
    return unsigned64 && (v < 0 || v > two53 || v != std::trunc(v));
}

} // namespace luabinder
