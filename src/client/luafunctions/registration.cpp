/*
 * Registers the client's Lua classes and checks that scripts can use them. One list,
 * LUMORA_CLIENT_REGISTRATION, is expanded several times with three macros, one for each group of
 * entries, which turn an entry into a call, a class name or nothing. Start-up calls all three
 * groups, and the check covers the last two.
 */
#include <string_view>

#include "client/client.h"
#include "client/luafunctions/luafunctions.h"
#include "framework/core/logger.h"
#include "framework/luaengine/luaclasscheck.h"
#include "framework/luaengine/luainterface.h"

#define LUMORA_CALL_REGISTRATION(Name) register##Name();
#define LUMORA_SKIP_REGISTRATION(Name)
#define LUMORA_CLASS_NAME(Name) #Name,

void Client::registerLuaFunctions()
{
    using namespace clientluafunctions;
    LUMORA_CLIENT_REGISTRATION(LUMORA_CALL_REGISTRATION, LUMORA_CALL_REGISTRATION, LUMORA_CALL_REGISTRATION)

    // A gap shows now, at start-up, rather than as the fatal end of the first push.
    checkClasses();
}

namespace clientluafunctions {

void registerSessionClasses()
{
    // Calls the third group alone; the skipping macro makes the other entries vanish.
    LUMORA_CLIENT_REGISTRATION(LUMORA_SKIP_REGISTRATION, LUMORA_SKIP_REGISTRATION, LUMORA_CALL_REGISTRATION)
}

namespace {

// The classes as scripts know them.
constexpr std::string_view ClientClasses[] = {
    LUMORA_CLIENT_REGISTRATION(LUMORA_SKIP_REGISTRATION, LUMORA_CLASS_NAME, LUMORA_CLASS_NAME)};

} // namespace

bool checkClasses()
{
    bool complete = true;
    // Goes on after a gap, so one run logs them all.
    for (const std::string_view name : ClientClasses) {
        if (const char* gap = luaengine::luaClassGap(g_lua.L, name)) {
            g_logger.error("Lua class '{}' cannot be used by scripts: {}", name, gap);
            complete = false;
        }
    }
    return complete;
}

} // namespace clientluafunctions

#undef LUMORA_CALL_REGISTRATION
#undef LUMORA_SKIP_REGISTRATION
#undef LUMORA_CLASS_NAME
