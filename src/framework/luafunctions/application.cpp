/*
 * Fills two Lua tables, g_platform and g_app, with functions that forward to the native g_platform
 * and g_app objects. Three functions do the work, and they share no state but g_lua and the tables
 * they fill in it. registerPlatform stands alone, while the other two build g_app between them:
 * registerApplication creates the table and registerGraphicalApplication only adds to it, so they
 * must run in that order. Nothing is computed here except in two frame-rate getters, which narrow
 * their result; the remaining entries hand a member pointer and the object's address to the
 * binder.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "framework/core/graphicalapplication.h"
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luabindercasts.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/platform/platform.h"

namespace luafunctions {

// The quoted names are what scripts call, and the compiler does not compare them with the member
// beside them. Renaming a C++ member therefore leaves scripts working as long as its string stays,
// while changing a string breaks the scripts that use it.
void registerPlatform()
{
    // The table comes first because the binds below refer to it by this same string; a misspelt
    // table name in one of them would still compile.
    g_lua.registerSingletonClass("g_platform");
    // A member pointer carries no object, so the address of the global is passed along with it.
    // That object has to outlive the Lua functions made here, since a script may call them long
    // after this function returns.
    g_lua.bindSingletonFunction("g_platform", "spawnProcess", &Platform::spawnProcess, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getProcessId", &Platform::getProcessId, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "isProcessRunning", &Platform::isProcessRunning, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "copyFile", &Platform::copyFile, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "fileExists", &Platform::fileExists, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "removeFile", &Platform::removeFile, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "killProcess", &Platform::killProcess, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getTempPath", &Platform::getTempPath, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "openUrl", &Platform::openUrl, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getCPUName", &Platform::getCPUName, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getTotalSystemMemory", &Platform::getTotalSystemMemory, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getMemoryUsage", &Platform::getMemoryUsage, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getOSName", &Platform::getOSName, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getFileModificationTime", &Platform::getFileModificationTime,
                                &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getDevice", &Platform::getDevice, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getDeviceShortName", &Platform::getDeviceShortName, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "getOsShortName", &Platform::getOsShortName, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "isDesktop", &Platform::isDesktop, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "isMobile", &Platform::isMobile, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "isBrowser", &Platform::isBrowser, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "isConsole", &Platform::isConsole, &g_platform);
    g_lua.bindSingletonFunction("g_platform", "openDir", &Platform::openDir, &g_platform);
}

// The members of Application; those of GraphicalApplication join the same table later.
void registerApplication()
{
    g_lua.registerSingletonClass("g_app");
    // The same g_app object is used for the Application members here and for the
    // GraphicalApplication members further down, so both halves of the table act on one
    // application state.
    g_lua.bindSingletonFunction("g_app", "setName", &Application::setName, &g_app);
    g_lua.bindSingletonFunction("g_app", "setCompactName", &Application::setCompactName, &g_app);
    g_lua.bindSingletonFunction("g_app", "setOrganizationName", &Application::setOrganizationName, &g_app);
    g_lua.bindSingletonFunction("g_app", "isRunning", &Application::isRunning, &g_app);
    g_lua.bindSingletonFunction("g_app", "isStopping", &Application::isStopping, &g_app);
    g_lua.bindSingletonFunction("g_app", "getName", &Application::getName, &g_app);
    g_lua.bindSingletonFunction("g_app", "getCompactName", &Application::getCompactName, &g_app);
    g_lua.bindSingletonFunction("g_app", "getVersion", &Application::getVersion, &g_app);
    g_lua.bindSingletonFunction("g_app", "getBuildCompiler", &Application::getBuildCompiler, &g_app);
    g_lua.bindSingletonFunction("g_app", "getBuildDate", &Application::getBuildDate, &g_app);
    g_lua.bindSingletonFunction("g_app", "getBuildRevision", &Application::getBuildRevision, &g_app);
    g_lua.bindSingletonFunction("g_app", "getBuildCommit", &Application::getBuildCommit, &g_app);
    g_lua.bindSingletonFunction("g_app", "getBuildType", &Application::getBuildType, &g_app);
    g_lua.bindSingletonFunction("g_app", "getBuildArch", &Application::getBuildArch, &g_app);
    g_lua.bindSingletonFunction("g_app", "getOs", &Application::getOs, &g_app);
    g_lua.bindSingletonFunction("g_app", "getStartupOptions", &Application::getStartupOptions, &g_app);
    g_lua.bindSingletonFunction("g_app", "exit", &Application::exit, &g_app);
    g_lua.bindSingletonFunction("g_app", "restart", &Application::restart, &g_app);
}

// The members of GraphicalApplication, into the g_app table made above.
void registerGraphicalApplication()
{
    // These names share one table with those bound by registerApplication, so a new entry needs a
    // name that neither function uses yet.
    g_lua.bindSingletonFunction("g_app", "isOnInputEvent", &GraphicalApplication::isOnInputEvent, &g_app);
    g_lua.bindSingletonFunction("g_app", "optimize", &GraphicalApplication::optimize, &g_app);
    g_lua.bindSingletonFunction("g_app", "forceEffectOptimization", &GraphicalApplication::forceEffectOptimization,
                                &g_app);
    g_lua.bindSingletonFunction("g_app", "setDrawEffectOnTop", &GraphicalApplication::setDrawEffectOnTop, &g_app);
    g_lua.bindSingletonFunction("g_app", "getFps", &GraphicalApplication::getFps, &g_app);
    // A second name for getFps: both entries call the same member, so a script reading the two
    // gets one measure, not separate ones. Only getProcessingFps below has a member of its own.
    g_lua.bindSingletonFunction("g_app", "getGraphicsFps", &GraphicalApplication::getFps, &g_app);
    g_lua.bindSingletonFunction("g_app", "getProcessingFps", &GraphicalApplication::getProcessingFps, &g_app);
    // Scripts have always read these two as 8-bit values: 300 reads back as 44.
    g_lua.bindSingletonFunction("g_app", "getMaxFps", [] { return static_cast<uint8_t>(g_app.getMaxFps()); });
    // The setter is bound directly, without the 8-bit cast of its getter, so a script cannot check
    // a limit above 255 by reading it back: 256 comes back as 0, the same as a real 0.
    g_lua.bindSingletonFunction("g_app", "setMaxFps", &GraphicalApplication::setMaxFps, &g_app);
    // A lambda stands in for the member pointer to make room for the cast, and it needs no object
    // argument because it names the global g_app itself. The cast keeps the value modulo 256, so
    // 255 passes unchanged and 260 reads as 4.
    g_lua.bindSingletonFunction("g_app", "getTargetFps", [] { return static_cast<uint8_t>(g_app.getTargetFps()); });
    g_lua.bindSingletonFunction("g_app", "setTargetFps", &GraphicalApplication::setTargetFps, &g_app);
    g_lua.bindSingletonFunction("g_app", "resetTargetFps", &GraphicalApplication::resetTargetFps, &g_app);
    g_lua.bindSingletonFunction("g_app", "isDrawingTexts", &GraphicalApplication::isDrawingTexts, &g_app);
    g_lua.bindSingletonFunction("g_app", "setDrawTexts", &GraphicalApplication::setDrawTexts, &g_app);
    g_lua.bindSingletonFunction("g_app", "setLoadingAsyncTexture", &GraphicalApplication::setLoadingAsyncTexture,
                                &g_app);
    g_lua.bindSingletonFunction("g_app", "isEncrypted", &GraphicalApplication::isEncrypted, &g_app);
    g_lua.bindSingletonFunction("g_app", "isScaled", &GraphicalApplication::isScaled, &g_app);
    g_lua.bindSingletonFunction("g_app", "setHUDScale", &GraphicalApplication::setHUDScale, &g_app);
    g_lua.bindSingletonFunction("g_app", "setCreatureInformationScale",
                                &GraphicalApplication::setCreatureInformationScale, &g_app);
    g_lua.bindSingletonFunction("g_app", "setAnimatedTextScale", &GraphicalApplication::setAnimatedTextScale, &g_app);
    g_lua.bindSingletonFunction("g_app", "setStaticTextScale", &GraphicalApplication::setStaticTextScale, &g_app);
    // A default argument declared on a C++ member is not part of its pointer's type, so one
    // declared on this member or the next would not be filled in by the pointer when a script
    // leaves the argument out.
    g_lua.bindSingletonFunction("g_app", "doScreenshot", &GraphicalApplication::doScreenshot, &g_app);
    g_lua.bindSingletonFunction("g_app", "doMapScreenshot", &GraphicalApplication::doMapScreenshot, &g_app);
}

} // namespace luafunctions
