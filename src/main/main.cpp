/*
 * Starts the game client on Linux, runs it and tears it down again in a fixed order. Command-line
 * options are handled first, because some of them end the process before the application is
 * initialised. The globals are then brought up in turn, application, client, sound view and HTTP,
 * before init.lua runs and g_app.run() takes over. Once that returns, session and map state,
 * things, sprites and shaders are released between g_app.deinit() and g_app.terminate().
 */
#include <array>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "client/appearance/attachedeffectmanager.h"
#include "client/appearance/spriteappearances.h"
#include "client/appearance/spritemanager.h"
#include "client/appearance/thingtypemanager.h"
#include "client/client.h"
#include "client/game/game.h"
#include "client/game/gameconfig.h"
#include "client/game/gamesoundworld.h"
#include "client/map/map.h"
#include "client/map/minimap.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/shadermanager.h"
#include "framework/net/http.h"
#include "framework/platform/crashhandler.h"
#include "framework/platform/platform.h"
#include "framework/platform/platformwindow.h"
#include "framework/sound/soundmanager.h"

#include "framework/luaengine/luainterface.h"

namespace {

// Printed straight after the program name, hence the leading space.
constexpr std::string_view UsageText = " [options]\n"
                                       "\n"
                                       "General options:\n"
                                       "  --help, -h, /?              Show this help message and exit\n"
                                       "  --user-dir=<path>           Use <path> for configs/profiles instead of the "
                                       "default user dir\n"
                                       "  --encrypt <password>        Encrypt assets (requires ENABLE_ENCRYPTION == 1 "
                                       "&& ENABLE_ENCRYPTION_BUILDER == 1 build)\n"
                                       "\n"
                                       "DAT debugging:\n"
                                       "  --dump-dat-to-json=<path|ver> Dump the specified Veldor DAT file or version "
                                       "as JSON (requires FRAMEWORK_EDITOR build)\n"
                                       "    --dump-dat-output=<path>    Write JSON to file instead of stdout\n"
                                       "    --dump-dat-compact          Emit compact (single-line) JSON\n";

// The result is usable in a log line even on failure: a failed conversion to local time and a
// failed formatting both yield "unknown".
std::string startTime()
{
    std::array<char, 64> buffer{};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) return "unknown";
    const std::size_t length = std::strftime(buffer.data(), buffer.size(), "%b %d %Y %H:%M:%S", &local);
    // strftime returns 0 when the text and its terminator do not fit in the 64 bytes, and the
    // buffer's content is then unspecified, so the length decides before the buffer is used.
    return length == 0 ? std::string("unknown") : std::string(buffer.data(), length);
}

bool isHelpOption(const std::string& arg)
{
    return arg == "--help" || arg == "-h" || arg == "/?";
}

} // namespace

int main(int argc, const char* argv[])
{
    // Linux has no wide command line: the narrow arguments are taken as UTF-8.
    std::vector<std::string> args(argv, argv + argc);
    // argc may be 0, yet args[0] is read below for the resource setup and the usage text, so the
    // list must hold at least one entry.
    if (args.empty()) args.emplace_back("lumora");

    // The crash handler's helper: the crashed process waits while this one shows its box.
    if (args.size() == 3 && args[1] == CrashHandler::CrashBoxOption) {
        CrashHandler::showCrashBox(args[2]);
        return 0;
    }
    // Comes after the helper branch, so the process that shows the box does not enable it for
    // itself.
    CrashHandler::enableCrashBox();

    // A fatal error before the window exists still reaches a player without a terminal.
    g_logger.setFatalErrorHandler([](std::string_view message) { g_window.displayFatalError(message); });

    g_logger.info("Application started at {}", startTime());

    g_platform.setDevice({Platform::Desktop, Platform::Linux});
    // Also records the executable's absolute path, for restart and the start-up check.
    g_resources.init(args[0].c_str());
    g_resources.setApplicationNames(g_app.getOrganizationName(), g_app.getCompactName());

    constexpr std::string_view UserDirOption = "--user-dir=";
    for (const auto& arg : args) {
        if (!arg.starts_with(UserDirOption)) continue;
        // Only the first --user-dir= counts: an empty value is ignored but still ends the search.
        // For "--user-dir=/tmp/a" the substring starts at index 11 and gives "/tmp/a".
        if (arg.size() > UserDirOption.size()) g_resources.setUserDir(arg.substr(UserDirOption.size()));
        break;
    }

    // On true this process exits with success before the work directory is searched; the user
    // directory has been set by then.
    if (g_resources.launchNewestExecutable(args)) return 0;

    if (!g_resources.discoverWorkDir("init.lua"))
        g_logger.fatal("Unable to find work directory, the application cannot be initialized.");

    // A help option counts wherever it stands among the arguments, and returns before the
    // application, client and script are initialised.
    for (const auto& arg : args) {
        if (!isHelpOption(arg)) continue;
        std::fputs("Usage: ", stdout);
        std::fputs(args[0].c_str(), stdout);
        // A string_view carries its length and promises no terminator, so the text is written by
        // size.
        std::fwrite(UsageText.data(), 1, UsageText.size(), stdout);
        return 0;
    }

    // The sprite size is the built-in one here: the setup file is read by the client's init.
    g_app.init(args, new GraphicalApplicationContext(g_gameConfig.getSpriteSize(), clientDrawEvents()));
    g_client.init();
    g_sounds.setWorldView(&g_gameSoundWorld);
    g_http.init();

    // The script's own error is in the log already: safeRunScript wrote it.
    if (!g_lua.safeRunScript("init.lua")) g_logger.fatal("Unable to run script init.lua!");

    g_app.run();

    g_app.deinit();

    // From here to g_app.terminate() the game's state is dropped while the application is
    // deinitialised but not yet terminated. A release that still needs graphics has to stay in
    // this stretch, like the shader clear below.
    g_client.clearMapWidget();
    g_game.resetSessionState();
    g_game.releaseProtocolGame();
    g_map.clean();
    g_minimap.clean();
    g_things.terminate();
    g_sprites.unload();
    g_spriteAppearances.unload();
    // Shaders go on the main thread, before graphics terminates.
    g_shaders.clear();
    g_attachedEffects.clear();
    g_gameConfig.terminate();

    g_app.terminate();

    g_http.terminate();
    return 0;
}
