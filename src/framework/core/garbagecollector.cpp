#include "framework/core/garbagecollector.h"

#include <algorithm>

#include "framework/core/clock.h"
#include "framework/graphics/animatedtexture.h"
#include "framework/graphics/texturemanager.h"
#include "framework/luaengine/luainterface.h"

namespace {

struct CollectorTimer
{
    int64_t start{0};
    bool stopped{false};

    int64_t elapsed(int64_t now) const { return now - start; }
    void restart(int64_t now)
    {
        start = now;
        stopped = false;
    }
};

// The timers start with the program: the clock reads its start instant until the first update.
CollectorTimer thingTypeTimer{g_clock.millis()};
CollectorTimer textureTimer{g_clock.millis()};
CollectorTimer luaTimer{g_clock.millis()};
uint8_t category = 0;
std::size_t scanIndex = 0;
ThingTypeTextureSource* thingTypes = nullptr;

} // namespace

void GarbageCollector::poll()
{
    poll(g_clock.millis());
}

void GarbageCollector::poll(int64_t now)
{
    if (thingTypeTimer.elapsed(now) >= ThingTypeInterval) {
        thingTypeTimer.restart(now);
        collectThingTypeTextures(now);
    }
    if (textureTimer.elapsed(now) >= TextureInterval) {
        textureTimer.restart(now);
        collectTextures(now);
    }
    if (luaTimer.elapsed(now) >= LuaInterval) {
        luaTimer.restart(now);
        // Skipped by the engine while another collection runs.
        g_lua.collectGarbage();
    }
}

void GarbageCollector::collectThingTypeTextures(int64_t now)
{
    if (category == ThingCategoryCount) category = 0;
    // The list's current size decides the end, so a reloaded, shorter list ends the category early.
    const std::size_t size = thingTypes ? thingTypes->getThingTypeCount(category) : 0;
    const std::size_t end = std::min(size, scanIndex + ThingTypesPerRound);
    for (; scanIndex < end; ++scanIndex) {
        if (!thingTypes->hasThingTypeTextures(category, scanIndex)) continue;
        if (now - thingTypes->getThingTypeLastUse(category, scanIndex) <= ThingTypeIdleTime) continue;
        // The phases are built again when the thing type is drawn.
        thingTypes->releaseThingTypeTextures(category, scanIndex);
    }
    if (end == size) {
        scanIndex = 0;
        ++category;
    }
}

void GarbageCollector::collectTextures()
{
    collectTextures(g_clock.millis());
}

void GarbageCollector::collectTextures(int64_t now)
{
    g_textures.withExclusiveAccess([now](TextureManager::TextureCache& cache,
                                         TextureManager::AnimatedTextureList& animated) {
        const auto idle = [now](const Texture& texture) { return now - texture.getLastUse() > TextureIdleTime; };
        // A cached animated texture is also held by the animated list; both are the manager's
        // own references, so it is dropped from the cache here and from the list below.
        const auto managerReferences = [&animated](const TexturePtr& texture) -> long {
            if (!texture->isAnimatedTexture()) return 1;
            const bool listed = std::any_of(animated.begin(), animated.end(),
                                            [&texture](const AnimatedTexturePtr& a) { return a == texture; });
            return listed ? 2 : 1;
        };
        std::erase_if(cache, [&](const auto& entry) {
            const TexturePtr& texture = entry.second;
            return texture.use_count() == managerReferences(texture) && idle(*texture);
        });
        std::erase_if(animated,
                      [&](const AnimatedTexturePtr& texture) { return texture.use_count() == 1 && idle(*texture); });
    });
}

void GarbageCollector::setThingTypeSource(ThingTypeTextureSource* source)
{
    thingTypes = source;
}

void GarbageCollector::reset(int64_t now)
{
    thingTypeTimer.restart(now);
    textureTimer.restart(now);
    luaTimer.restart(now);
    category = 0;
    scanIndex = 0;
}
