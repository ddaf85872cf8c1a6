#pragma once

#include <cstdint>
#include <string>

#include <absl/container/flat_hash_map.h>

#include "client/declarations.h"

// The attached-effect templates by id. Used from the logic thread only; every refusal is one
// logged error and a null answer, nothing is thrown to scripts.
class AttachedEffectManager
{
public:
    // A clone of the template, or null.
    AttachedEffectPtr getById(uint16_t id);
    AttachedEffectPtr registerByThing(uint16_t id, const std::string& name, uint16_t thingId, ThingCategory category);
    AttachedEffectPtr registerByImage(uint16_t id, const std::string& name, const std::string& path, bool smooth);
    // A new effect showing a thing type; the thing must exist in its category's table.
    AttachedEffectPtr getInstance(uint16_t thingId, ThingCategory category);
    void remove(uint16_t id) { m_effects.erase(id); }
    void clear() { m_effects.clear(); }

private:
    static bool isValidThing(uint16_t thingId, uint8_t category);

    absl::flat_hash_map<uint16_t, AttachedEffectPtr> m_effects;
};

extern AttachedEffectManager g_attachedEffects;
