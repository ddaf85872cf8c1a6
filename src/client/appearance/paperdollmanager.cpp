/*
 * Holds the paperdoll templates by id and refreshes a template's thing type as it is handed out.
 * Registration stores only the ids, so a template draws nothing until getById has filled in its
 * type. Both methods return the stored object, so a change made through the pointer alters the
 * template.
 */
#include "client/appearance/paperdollmanager.h"

#include "client/appearance/paperdoll.h"
#include "client/appearance/thingtypemanager.h"
#include "framework/core/logger.h"

PaperdollManager g_paperdolls;

PaperdollPtr PaperdollManager::getById(uint16_t id)
{
    const auto it = m_paperdolls.find(id);
    if (it == m_paperdolls.end()) {
        g_logger.error("PaperdollManager::getById({}): not found.", id);
        return nullptr;
    }
    const PaperdollPtr& paperdoll = it->second;
    // Thing id 0 skips the lookup and leaves the type as it stands, which is null for a newly
    // registered template.
    if (paperdoll->m_thingId != 0) {
        // Resolved on every request: a reload of the thing types replaces the types.
        const auto& creatures = g_things.getThingTypes(ThingCategoryCreature);
        if (paperdoll->m_thingId >= creatures.size()) {
            g_logger.error("PaperdollManager::getById({}): invalid thing with id {}.", id, paperdoll->m_thingId);
            return nullptr;
        }
        paperdoll->m_thingType = creatures[paperdoll->m_thingId];
    }
    return paperdoll;
}

PaperdollPtr PaperdollManager::registerPaperdoll(uint16_t id, uint16_t thingId)
{
    if (m_paperdolls.contains(id)) {
        g_logger.error("PaperdollManager::register({}, {}): has already been registered.", id, thingId);
        return nullptr;
    }
    auto paperdoll = std::make_shared<Paperdoll>();
    paperdoll->m_id = id;
    paperdoll->m_thingId = thingId;
    m_paperdolls.emplace(id, paperdoll);
    return paperdoll;
}
