/*
 * Opens settings, modules and resource files to scripts. Three registrars bind singletons, each
 * tied to its global manager object, and two bind the Config and Module classes, whose functions
 * run on the object a script holds. All entries but createArchive are direct member pointers, so
 * argument and result types follow from the C++ signatures; createArchive goes through a lambda
 * that changes the container type. The registrars keep no state of their own: they write into
 * g_lua, and the managers do their work later, when a script calls.
 */
#include <map>
#include <string>
#include <unordered_map>

#include "framework/core/config.h"
#include "framework/core/configmanager.h"
#include "framework/core/modules/module.h"
#include "framework/core/modules/modulemanager.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luabindercasts.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"

namespace luafunctions {

// These entries act on the manager as a whole. Functions that act on a single Config object are
// bound apart from them, in registerConfig.
void registerConfigs()
{
    g_lua.registerSingletonClass("g_configs");
    // The bare member address works only while the name has a single overload. A second
    // getSettings in the manager would leave the compiler unable to choose, and this line would
    // need a cast or a lambda.
    g_lua.bindSingletonFunction("g_configs", "getSettings", &ConfigManager::getSettings, &g_configs);
    g_lua.bindSingletonFunction("g_configs", "get", &ConfigManager::get, &g_configs);
    g_lua.bindSingletonFunction("g_configs", "loadSettings", &ConfigManager::loadSettings, &g_configs);
    g_lua.bindSingletonFunction("g_configs", "load", &ConfigManager::load, &g_configs);
    g_lua.bindSingletonFunction("g_configs", "unload", &ConfigManager::unload, &g_configs);
    g_lua.bindSingletonFunction("g_configs", "create", &ConfigManager::create, &g_configs);
    g_lua.bindSingletonFunction("g_configs", "saveSettings", &ConfigManager::saveSettings, &g_configs);
}

// Functions for the whole set of modules sit on g_modules, while registerModule binds those for
// one module. A script therefore uses reloadModules on the singleton but reload on a Module
// object.
void registerModules()
{
    g_lua.registerSingletonClass("g_modules");
    g_lua.bindSingletonFunction("g_modules", "discoverModules", &ModuleManager::discoverModules, &g_modules);
    g_lua.bindSingletonFunction("g_modules", "autoLoadModules", &ModuleManager::autoLoadModules, &g_modules);
    g_lua.bindSingletonFunction("g_modules", "discoverModule", &ModuleManager::discoverModule, &g_modules);
    g_lua.bindSingletonFunction("g_modules", "ensureModuleLoaded", &ModuleManager::ensureModuleLoaded, &g_modules);
    g_lua.bindSingletonFunction("g_modules", "unloadModules", &ModuleManager::unloadModules, &g_modules);
    g_lua.bindSingletonFunction("g_modules", "reloadModules", &ModuleManager::reloadModules, &g_modules);
    g_lua.bindSingletonFunction("g_modules", "getModule", &ModuleManager::getModule, &g_modules);
    g_lua.bindSingletonFunction("g_modules", "getModules", &ModuleManager::getModules, &g_modules);
    g_lua.bindSingletonFunction("g_modules", "getCurrentModule", &ModuleManager::getCurrentModule, &g_modules);
    g_lua.bindSingletonFunction("g_modules", "enableAutoReload", &ModuleManager::enableAutoReload, &g_modules);
    g_lua.bindSingletonFunction("g_modules", "isAutoReloadEnabled", &ModuleManager::isAutoReloadEnabled, &g_modules);
}

void registerResources()
{
    using R = ResourceManager;
    // Points to a string literal, which has static storage, so the name stays valid after this
    // function returns.
    constexpr auto t = "g_resources";
    // Only the pointer is const, not the manager behind it, so non-const members can be bound
    // through it too. The local ends with the function, but the address handed to the bindings is
    // that of the global object.
    R* const r = &g_resources;
    g_lua.registerSingletonClass(t);
    g_lua.bindSingletonFunction(t, "addSearchPath", &R::addSearchPath, r);
    g_lua.bindSingletonFunction(t, "setupUserWriteDir", &R::setupUserWriteDir, r);
    g_lua.bindSingletonFunction(t, "setWriteDir", &R::setWriteDir, r);
    g_lua.bindSingletonFunction(t, "searchAndAddPackages", &R::searchAndAddPackages, r);
    g_lua.bindSingletonFunction(t, "removeSearchPath", &R::removeSearchPath, r);
    g_lua.bindSingletonFunction(t, "fileExists", &R::fileExists, r);
    // A distinct manager member, not a variant picked by the binding: the script chooses between
    // the plain and the work directory functions by name. The same holds for the reading, hashing,
    // writing and extracting pairs below.
    g_lua.bindSingletonFunction(t, "fileExistsInWorkDir", &R::fileExistsInWorkDir, r);
    g_lua.bindSingletonFunction(t, "directoryExists", &R::directoryExists, r);
    g_lua.bindSingletonFunction(t, "getRealDir", &R::getRealDir, r);
    g_lua.bindSingletonFunction(t, "getWorkDir", &R::getWorkDir, r);
    g_lua.bindSingletonFunction(t, "getUserDir", &R::getUserDir, r);
    g_lua.bindSingletonFunction(t, "getWriteDir", &R::getWriteDir, r);
    g_lua.bindSingletonFunction(t, "getSearchPaths", &R::getSearchPaths, r);
    g_lua.bindSingletonFunction(t, "getRealPath", &R::getRealPath, r);
    // Default arguments are not part of a member pointer's type. If a bound member declares any,
    // the binder still sees the full parameter list and learns nothing of the defaults.
    g_lua.bindSingletonFunction(t, "listDirectoryFiles", &R::listDirectoryFiles, r);
    g_lua.bindSingletonFunction(t, "getDirectoryFiles", &R::getDirectoryFiles, r);
    g_lua.bindSingletonFunction(t, "readFileContents", &R::readFileContents, r);
    g_lua.bindSingletonFunction(t, "readFileContentsFromWorkDir", &R::readFileContentsFromWorkDir, r);
    g_lua.bindSingletonFunction(t, "writeFileContents", &R::writeFileContents, r);
    g_lua.bindSingletonFunction(t, "guessFilePath", &R::guessFilePath, r);
    g_lua.bindSingletonFunction(t, "isFileType", &R::isFileType, r);
    g_lua.bindSingletonFunction(t, "getFileName", &R::getFileName, r);
    g_lua.bindSingletonFunction(t, "getFileTime", &R::getFileTime, r);
    g_lua.bindSingletonFunction(t, "makeDir", &R::makeDir, r);
    g_lua.bindSingletonFunction(t, "deleteFile", &R::deleteFile, r);
    g_lua.bindSingletonFunction(t, "resolvePath", &R::resolvePath, r);
    g_lua.bindSingletonFunction(t, "fileChecksum", &R::fileChecksum, r);
    g_lua.bindSingletonFunction(t, "fileSha256", &R::fileSha256, r);
    g_lua.bindSingletonFunction(t, "fileSha256InWorkDir", &R::fileSha256InWorkDir, r);
    g_lua.bindSingletonFunction(t, "writeDownloadedFile", &R::writeDownloadedFile, r);
    g_lua.bindSingletonFunction(t, "writeDownloadedFileToWorkDir", &R::writeDownloadedFileToWorkDir, r);
    g_lua.bindSingletonFunction(t, "extractDownloadedArchive", &R::extractDownloadedArchive, r);
    g_lua.bindSingletonFunction(t, "extractDownloadedArchiveToWorkDir", &R::extractDownloadedArchiveToWorkDir, r);
    // Bound to a member of its own, so it is not an alias of extractDownloadedArchive, and a
    // change to one leaves the other as it is.
    g_lua.bindSingletonFunction(t, "extractDownloadedZip", &R::extractDownloadedZip, r);
    g_lua.bindSingletonFunction(t, "writeFileContentsToWorkDir", &R::writeFileContentsToWorkDir, r);
    g_lua.bindSingletonFunction(t, "filesChecksums", &R::filesChecksums, r);
    g_lua.bindSingletonFunction(t, "selfChecksum", &R::selfChecksum, r);
    g_lua.bindSingletonFunction(t, "updateFiles", &R::updateFiles, r);
    g_lua.bindSingletonFunction(t, "updateExecutable", &R::updateExecutable, r);
    // The table is read (a non-table is a cast error) and handed on as the manager's ordered map.
    g_lua.bindSingletonFunction(t, "createArchive", [](const std::unordered_map<std::string, std::string>& files) {
        // Building from the iterator range sorts the pairs by key: entries for b.txt and a.txt
        // reach the manager as a.txt, then b.txt, however the hash map ordered them. Keys are
        // already unique in the source, so no pair is dropped, and an empty source gives an empty
        // map. The strings are copied, which leaves the source untouched.
        return g_resources.createArchive(std::map<std::string, std::string>(files.begin(), files.end()));
    });
    g_lua.bindSingletonFunction(t, "decompressArchive", &R::decompressArchive, r);
}

// Registered as a class, so no object pointer is passed and each function acts on the Config it is
// called on. The class gets no create function of its own; get, load and create are bound on
// g_configs instead.
void registerConfig()
{
    g_lua.registerClass<Config>();
    // The bindings do not add a save after setValue, setList or the other changes, so a script
    // that relies on saving has this separate call for it.
    g_lua.bindClassMemberFunction<Config>("save", &Config::save);
    // Values, lists and nodes each have their own setter and getter. The binding does not pick one
    // by the argument's type; the script picks by name.
    g_lua.bindClassMemberFunction<Config>("setValue", &Config::setValue);
    g_lua.bindClassMemberFunction<Config>("setList", &Config::setList);
    g_lua.bindClassMemberFunction<Config>("getValue", &Config::getValue);
    g_lua.bindClassMemberFunction<Config>("getList", &Config::getList);
    g_lua.bindClassMemberFunction<Config>("exists", &Config::exists);
    g_lua.bindClassMemberFunction<Config>("remove", &Config::remove);
    g_lua.bindClassMemberFunction<Config>("setNode", &Config::setNode);
    g_lua.bindClassMemberFunction<Config>("getNode", &Config::getNode);
    g_lua.bindClassMemberFunction<Config>("getNodeSize", &Config::getNodeSize);
    g_lua.bindClassMemberFunction<Config>("getOrCreateNode", &Config::getOrCreateNode);
    g_lua.bindClassMemberFunction<Config>("mergeNode", &Config::mergeNode);
    g_lua.bindClassMemberFunction<Config>("getFileName", &Config::getFileName);
    g_lua.bindClassMemberFunction<Config>("clear", &Config::clear);
}

// Like Config, a class without a create function here. The descriptive properties, such as name,
// author and version, get only getters, so scripts cannot change them through these bindings.
void registerModule()
{
    g_lua.registerClass<Module>();
    g_lua.bindClassMemberFunction<Module>("load", &Module::load);
    g_lua.bindClassMemberFunction<Module>("unload", &Module::unload);
    g_lua.bindClassMemberFunction<Module>("reload", &Module::reload);
    g_lua.bindClassMemberFunction<Module>("canReload", &Module::canReload);
    g_lua.bindClassMemberFunction<Module>("canUnload", &Module::canUnload);
    g_lua.bindClassMemberFunction<Module>("isLoaded", &Module::isLoaded);
    // The script name repeats the member's spelling letter for letter, so callers have to write
    // isReloadble; changing the string breaks them without a compile error.
    g_lua.bindClassMemberFunction<Module>("isReloadble", &Module::isReloadble);
    g_lua.bindClassMemberFunction<Module>("isSandboxed", &Module::isSandboxed);
    g_lua.bindClassMemberFunction<Module>("getDescription", &Module::getDescription);
    g_lua.bindClassMemberFunction<Module>("getName", &Module::getName);
    g_lua.bindClassMemberFunction<Module>("getAuthor", &Module::getAuthor);
    g_lua.bindClassMemberFunction<Module>("getWebsite", &Module::getWebsite);
    g_lua.bindClassMemberFunction<Module>("getVersion", &Module::getVersion);
    g_lua.bindClassMemberFunction<Module>("getSandbox", &Module::getSandbox);
    g_lua.bindClassMemberFunction<Module>("isAutoLoad", &Module::isAutoLoad);
    g_lua.bindClassMemberFunction<Module>("getAutoLoadPriority", &Module::getAutoLoadPriority);
}

} // namespace luafunctions
