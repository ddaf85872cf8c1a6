#pragma once

#include <cstdint>

// The range around the camera that the client keeps, in tiles.
struct AwareRange
{
    bool operator==(const AwareRange&) const = default;

    uint8_t left = 0;
    uint8_t top = 0;
    uint8_t right = 0;
    uint8_t bottom = 0;
};

// The world map as the game session uses it. The world cache (tiles, known
// creatures, missiles, texts, attached widgets) is the map work's; until it
// lands the map holds none of them, so the two clean-ups find nothing.
class Map
{
public:
    const AwareRange& getAwareRange() const { return m_awareRange; }
    void setAwareRange(const AwareRange& range) { m_awareRange = range; }

    // Drops the known creatures, attached widgets, missiles and texts (at game end).
    void clearDynamicObjects() {}
    // Drops what lies outside the aware range.
    void removeUnawareThings() {}

private:
    AwareRange m_awareRange;
};

extern Map g_map;
