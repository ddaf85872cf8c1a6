#pragma once

#include <cstdint>

#include <absl/container/flat_hash_map.h>

#include "client/declarations.h"

// The paperdoll templates by id. Used from the logic thread only; every refusal is one logged
// error and a null answer.
class PaperdollManager
{
public:
    // The template itself, its thing type resolved against the current tables; callers clone it.
    PaperdollPtr getById(uint16_t id);
    PaperdollPtr registerPaperdoll(uint16_t id, uint16_t thingId);
    void remove(uint16_t id) { m_paperdolls.erase(id); }
    void clear() { m_paperdolls.clear(); }

private:
    absl::flat_hash_map<uint16_t, PaperdollPtr> m_paperdolls;
};

extern PaperdollManager g_paperdolls;
