/*
 * Publishes four global services to Lua as the tables g_crypt, g_clock, g_logger and g_stats. Each
 * function first registers its table, then binds names into it, mostly as a pointer to a member
 * function plus the address of the global object, so a script call ends up on that one shared
 * instance. The quoted name is what scripts use and stays the same if the C++ method is renamed. A
 * changed parameter or return type does reach scripts, because little is adapted on the way.
 */
#include <string>
#include <string_view>

#include "framework/core/clock.h"
#include "framework/core/crypt.h"
#include "framework/core/logger.h"
#include "framework/core/stats.h"
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"

namespace luafunctions {

void registerCrypt()
{
    // encrypt and decrypt depend on the machine identity, so text encrypted under one UUID has to
    // be read back under the same one.
    g_lua.registerSingletonClass("g_crypt");
    g_lua.bindSingletonFunction("g_crypt", "genUUID", &Crypt::genUUID, &g_crypt);
    g_lua.bindSingletonFunction("g_crypt", "setMachineUUID", &Crypt::setMachineUUID, &g_crypt);
    g_lua.bindSingletonFunction("g_crypt", "getMachineUUID", &Crypt::getMachineUUID, &g_crypt);
    // Scripts always use the key tied to the machine identity.
    g_lua.bindSingletonFunction("g_crypt", "encrypt",
                                [](const std::string& text) { return g_crypt.encrypt(text, true); });
    // Passes the same flag as encrypt above. The two have to change together, or decrypt would use
    // another key than the one the text was written with.
    g_lua.bindSingletonFunction("g_crypt", "decrypt",
                                [](const std::string& text) { return g_crypt.decrypt(text, true); });
    g_lua.bindSingletonFunction("g_crypt", "rsaSetPublicKey", &Crypt::rsaSetPublicKey, &g_crypt);
    g_lua.bindSingletonFunction("g_crypt", "rsaSetPrivateKey", &Crypt::rsaSetPrivateKey, &g_crypt);
    g_lua.bindSingletonFunction("g_crypt", "rsaGetSize", &Crypt::rsaGetSize, &g_crypt);
    g_lua.bindSingletonFunction("g_crypt", "crc32", &Crypt::crc32, &g_crypt);
    g_lua.bindSingletonFunction("g_crypt", "sha256", &Crypt::sha256, &g_crypt);
}

// Nothing here narrows the values: scripts get whatever number type each Clock method returns,
// unlike the tick members in dispatcher.cpp, which are cut to 32 bits.
void registerClock()
{
    g_lua.registerSingletonClass("g_clock");
    g_lua.bindSingletonFunction("g_clock", "micros", &Clock::micros, &g_clock);
    g_lua.bindSingletonFunction("g_clock", "millis", &Clock::millis, &g_clock);
    g_lua.bindSingletonFunction("g_clock", "seconds", &Clock::seconds, &g_clock);
    g_lua.bindSingletonFunction("g_clock", "realMillis", &Clock::realMillis, &g_clock);
    g_lua.bindSingletonFunction("g_clock", "realMicros", &Clock::realMicros, &g_clock);
}

void registerLogger()
{
    using LogText = void (Logger::*)(std::string_view);
    g_lua.registerSingletonClass("g_logger");
    g_lua.bindSingletonFunction("g_logger", "log", &Logger::log, &g_logger);
    g_lua.bindSingletonFunction("g_logger", "fireOldMessages", &Logger::fireOldMessages, &g_logger);
    g_lua.bindSingletonFunction("g_logger", "setLogFile", &Logger::setLogFile, &g_logger);
    // Messages the callback itself logs while it runs are never handed back to it
    // (the logger guards the call), so a failing callback cannot feed itself.
    g_lua.bindSingletonFunction("g_logger", "setOnLog", &Logger::setOnLog, &g_logger);
    // The level functions are overloaded, as they also accept a format with arguments, so the bare
    // name has no single address. The cast picks the plain text overload. log and setLevel are
    // bound without a cast, and giving one of them a second overload would stop this from
    // compiling.
    g_lua.bindSingletonFunction("g_logger", "debug", static_cast<LogText>(&Logger::debug), &g_logger);
    g_lua.bindSingletonFunction("g_logger", "info", static_cast<LogText>(&Logger::info), &g_logger);
    g_lua.bindSingletonFunction("g_logger", "warning", static_cast<LogText>(&Logger::warning), &g_logger);
    g_lua.bindSingletonFunction("g_logger", "error", static_cast<LogText>(&Logger::error), &g_logger);
    g_lua.bindSingletonFunction("g_logger", "fatal", static_cast<LogText>(&Logger::fatal), &g_logger);
    g_lua.bindSingletonFunction("g_logger", "setLevel", &Logger::setLevel, &g_logger);
    g_lua.bindSingletonFunction("g_logger", "getLevel", &Logger::getLevel, &g_logger);
}

// Plain forwarding to g_stats, so the signatures in Stats are the script signatures.
void registerStats()
{
    g_lua.registerSingletonClass("g_stats");
    g_lua.bindSingletonFunction("g_stats", "types", &Stats::types, &g_stats);
    g_lua.bindSingletonFunction("g_stats", "get", &Stats::get, &g_stats);
    g_lua.bindSingletonFunction("g_stats", "clear", &Stats::clear, &g_stats);
    g_lua.bindSingletonFunction("g_stats", "clearAll", &Stats::clearAll, &g_stats);
    g_lua.bindSingletonFunction("g_stats", "pause", &Stats::pause, &g_stats);
    g_lua.bindSingletonFunction("g_stats", "resume", &Stats::resume, &g_stats);
    g_lua.bindSingletonFunction("g_stats", "getSlow", &Stats::getSlow, &g_stats);
    g_lua.bindSingletonFunction("g_stats", "clearSlow", &Stats::clearSlow, &g_stats);
    g_lua.bindSingletonFunction("g_stats", "getSleepTime", &Stats::getSleepTime, &g_stats);
    g_lua.bindSingletonFunction("g_stats", "resetSleepTime", &Stats::resetSleepTime, &g_stats);
    g_lua.bindSingletonFunction("g_stats", "getWidgetsInfo", &Stats::getWidgetsInfo, &g_stats);
}

} // namespace luafunctions
