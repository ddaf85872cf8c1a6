#include "luaobject_calls.h"

#include <chrono>

#include "framework/core/logger.h"
#include "framework/core/stats.h"

namespace luaengine {

namespace {
int64_t steadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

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

FieldCallTimer::FieldCallTimer() : m_start(g_stats.isPaused() ? -1 : steadyNanos()) {}

void FieldCallTimer::finish(const LuaObject& object, std::string_view field)
{
    if (m_start < 0) return;
    TimingRecord record;
    record.elapsed = (steadyNanos() - m_start) / 1000;
    record.name = object.getClassName();
    record.name += ':';
    record.name += field;
    g_stats.addTimer(Stats::Callbacks, std::move(record));
}

} // namespace luaengine
