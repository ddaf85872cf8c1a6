/*
 * Publishes the global thing type manager to Lua as g_things. The table name is registered first,
 * and the binder then ties each script name to a member called on that one manager, so what a
 * script loads here is what the rest of the client sees through the same object. Loaders and
 * lookups share the table.
 */
#include "client/appearance/thingtypemanager.h"
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"

namespace clientluafunctions {

void registerThings()
{
    g_lua.registerSingletonClass("g_things");
    const auto bind = luabinder::singleton_binder("g_things", &g_things);
    bind("loadAppearances", &ThingTypeManager::loadAppearances);
    bind("loadStaticData", &ThingTypeManager::loadStaticData);
    bind("resolveProficienciesFile", &ThingTypeManager::resolveProficienciesFile);
    bind("loadDat", &ThingTypeManager::loadDat);
    bind("loadKlml", &ThingTypeManager::loadKlml);
    // Lets a script test the dat state separately from calling the loader.
    bind("isDatLoaded", &ThingTypeManager::isDatLoaded);
    bind("getDatSignature", &ThingTypeManager::getDatSignature);
    bind("getContentRevision", &ThingTypeManager::getContentRevision);
    bind("getThingType", &ThingTypeManager::getThingType);
    bind("getThingTypes", &ThingTypeManager::getThingTypes);
    bind("findThingTypeByAttr", &ThingTypeManager::findThingTypeByAttr);
    bind("getProficiencyThings", &ThingTypeManager::getProficiencyThings);
    bind("getCyclopediaItemName", &ThingTypeManager::getCyclopediaItemName);
    bind("getRaceData", &ThingTypeManager::getRaceData);
    bind("getRacesByName", &ThingTypeManager::getRacesByName);
    bind("getProficienciesFile", &ThingTypeManager::getProficienciesFile);
}

} // namespace clientluafunctions
