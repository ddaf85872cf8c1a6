/*
 * Keeps effect templates in a table by id and hands out effects made from them. The two register
 * methods return the stored template itself, so the caller goes on configuring the very object
 * that getById later clones. getInstance bypasses the table and builds a one-off effect straight
 * from a thing type. A template's thing id is checked against the loaded types when it is
 * requested, not when it is registered.
 */
#include "client/appearance/attachedeffectmanager.h"

#include "client/appearance/attachedeffect.h"
#include "client/appearance/thingtypemanager.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"

AttachedEffectManager g_attachedEffects;

bool AttachedEffectManager::isValidThing(uint16_t thingId, uint8_t category)
{
    // The category arrives as a raw byte, so it is bounded before the cast picks a table. Id 0
    // counts as no thing, and the table's size is already out of range: with 100 types the last
    // valid id is 99.
    return category < ThingLastCategory && thingId != 0 &&
           thingId < g_things.getThingTypes(static_cast<ThingCategory>(category)).size();
}

AttachedEffectPtr AttachedEffectManager::getById(uint16_t id)
{
    const auto it = m_effects.find(id);
    if (it == m_effects.end()) {
        g_logger.error("AttachedEffectManager::getById({}): not found.", id);
        return nullptr;
    }
    const AttachedEffectPtr& effect = it->second;
    // A thing id of 0 means the template names no thing, so there is nothing to look up.
    if (effect->m_thingId != 0 && !isValidThing(effect->m_thingId, effect->m_thingCategory)) {
        g_logger.error("AttachedEffectManager::getById({}): invalid thing with id {}.", id, effect->m_thingId);
        return nullptr;
    }
    return effect->clone();
}

AttachedEffectPtr AttachedEffectManager::getInstance(uint16_t thingId, ThingCategory category)
{
    if (!isValidThing(thingId, category)) {
        g_logger.error("AttachedEffectManager::getInstance({}, {}): invalid thing with id or category.", thingId,
                       int(category));
        return nullptr;
    }
    auto effect = std::make_shared<AttachedEffect>();
    effect->m_thingId = thingId;
    effect->m_thingCategory = category;
    return effect;
}

AttachedEffectPtr AttachedEffectManager::registerByThing(uint16_t id, const std::string& name, uint16_t thingId,
                                                         ThingCategory category)
{
    // A taken id is refused, not overwritten; replacing a template needs remove() first.
    if (m_effects.contains(id)) {
        g_logger.error("AttachedEffectManager::registerByThing({}, {}): has already been registered.", id, name);
        return nullptr;
    }
    auto effect = std::make_shared<AttachedEffect>();
    effect->m_id = id;
    effect->m_thingId = thingId;
    effect->m_thingCategory = category;
    effect->m_name = name;
    m_effects.emplace(id, effect);
    return effect;
}

AttachedEffectPtr AttachedEffectManager::registerByImage(uint16_t id, const std::string& name, const std::string& path,
                                                         bool smooth)
{
    if (m_effects.contains(id)) {
        g_logger.error("AttachedEffectManager::registerByImage({}, {}): has already been registered.", id, name);
        return nullptr;
    }
    // The resolved and guessed path serves only this test; the template stores the path as given.
    if (!g_resources.fileExists(g_resources.guessFilePath(g_resources.resolvePath(path), "png"))) {
        g_logger.error("AttachedEffectManager::registerByImage({}, {}): Texture({}) not found.", id, name, path);
        return nullptr;
    }
    auto effect = std::make_shared<AttachedEffect>();
    effect->m_id = id;
    effect->m_imagePath = path;
    effect->m_smooth = smooth;
    effect->m_name = name;
    m_effects.emplace(id, effect);
    return effect;
}
