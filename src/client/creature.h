#pragma once

#include <cstdint>
#include <string>

#include "client/outfit.h"
#include "client/thing.h"

// A creature in the world: what the session sets on the preview creatures and
// the local player (name, direction, outfit) and the removed flag it reads.
class Creature : public Thing
{
public:
    uint32_t getCreatureId() const { return m_id; }
    void setCreatureId(uint32_t id) { m_id = id; }
    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }
    Qel::Direction getDirection() const { return m_direction; }
    void setDirection(Qel::Direction direction) { m_direction = direction; }
    const Outfit& getOutfit() const { return m_outfit; }
    void setOutfit(const Outfit& outfit) { m_outfit = outfit; }
    // Set once the creature has left the map; targets that are removed do not count.
    bool isRemoved() const { return m_removed; }
    void setRemoved(bool removed) { m_removed = removed; }

    // The server's constants of the speed formula, shared by every creature.
    struct SpeedFormula
    {
        double a{0}, b{0}, c{0};
    };
    static void setSpeedFormula(double a, double b, double c) { speedFormula() = {a, b, c}; }
    static SpeedFormula& speedFormula()
    {
        static SpeedFormula formula;
        return formula;
    }

private:
    uint32_t m_id{0};
    std::string m_name;
    Qel::Direction m_direction{Qel::South};
    Outfit m_outfit;
    bool m_removed{false};
};
