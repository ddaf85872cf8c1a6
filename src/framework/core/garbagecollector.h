#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class Texture;
using TexturePtr = std::shared_ptr<Texture>;

// What the collector reads of the thing-type catalogue: four lists of thing types by category
// (item, creature, effect, missile), each thing type with its per-phase textures and the clock
// milliseconds of its last use. Walked by index on the logic thread. The release goes through
// the thing type, which publishes its phases to drawing threads.
class ThingTypeTextureSource
{
public:
    virtual ~ThingTypeTextureSource() = default;
    virtual std::size_t getThingTypeCount(uint8_t category) = 0;
    // True when the type has phases and its first phase holds a texture.
    virtual bool hasThingTypeTextures(uint8_t category, std::size_t index) = 0;
    virtual int64_t getThingTypeLastUse(uint8_t category, std::size_t index) = 0;
    // Empties every phase; the phase list keeps its length.
    virtual void releaseThingTypeTextures(uint8_t category, std::size_t index) = 0;
};

// Housekeeping of the logic loop: frees what the program keeps only as a cache. Each kind of
// work has its own timer, so most polls do nothing. Polls never overlap (the main thread's two
// before the logic task starts, then the logic task's turns), so the state needs no lock.
class GarbageCollector
{
public:
    static constexpr int64_t ThingTypeInterval = 2000;
    static constexpr std::size_t ThingTypesPerRound = 500;
    static constexpr int64_t ThingTypeIdleTime = 60000;
    static constexpr int64_t TextureInterval = 1800000;
    static constexpr int64_t TextureIdleTime = 1500000;
    static constexpr int64_t LuaInterval = 900000;
    static constexpr uint8_t ThingCategoryCount = 4;

    // At the clock's current milliseconds.
    static void poll();
    static void poll(int64_t now);
    static void collectTextures();
    static void collectTextures(int64_t now);

    // The catalogue the thing-type scan walks; none means empty lists.
    static void setThingTypeSource(ThingTypeTextureSource* source);
    // Every timer starts at `now` and the scan at the first item type.
    static void reset(int64_t now);

private:
    static void collectThingTypeTextures(int64_t now);
};
