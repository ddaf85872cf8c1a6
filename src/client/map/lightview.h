#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/declarations.h"
#include "framework/core/color.h"
#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/declarations.h"
#include "framework/luaengine/luaobject.h"
#include "framework/stdext/point.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/size.h"

class Texture;
using TexturePtr = std::shared_ptr<Texture>;

class DrawPool;

// Darkens the drawn map where no light falls: one value per map cell, built from the frame's
// light sources on the task that fills the light pool, uploaded into a smoothed texture with one
// texel per cell and drawn over the map in multiply mode on the main thread.
//
// The two light maps, their sizes, the ready flag and the texture handle are shared with the
// main thread and touched only under the light pool's lock; sources and shades belong to the
// light pass.
class LightView : public LuaObject
{
public:
    struct Source
    {
        Point pos;
        uint8_t color = 0;
        uint8_t intensity = 0;
        // The fade of the source's floor when it was added.
        float opacity = 1.0f;
    };

    // Held by a shared handle: the queued draw action keeps it alive until the main thread ran it.
    explicit LightView(const Size& mapSize = Size(-1, -1));
    ~LightView() override;

    void resize(const Size& mapSize, uint16_t tileSize);
    const Size& getMapSize() const { return m_mapSize; }
    uint16_t getTileSize() const { return m_tileSize; }

    void setInUse(bool inUse) { m_inUse = inUse; }
    bool isInUse() const { return m_inUse; }
    void setBaseColor(const Color& color) { m_baseColor = color; }
    const Color& getBaseColor() const { return m_baseColor; }

    // Light pass, in this order each frame: clear, shades and sources, draw.
    void clear();
    void addLightSource(const Point& pos, const Light& light);
    void setShade(const Point& point);
    void buildLightMap();
    void draw(const Rect& dest, const Rect& source);
    // Main thread, from the queued action.
    void updateCoords(const Rect& dest, const Rect& source);

    const std::vector<Source>& getSources() const { return m_sources; }
    // The map the last build wrote (light pass side): R, G, B, A per cell, row by row.
    const std::vector<uint8_t>& getBuiltLightMap() const { return m_back.pixels; }
    const TexturePtr& getTexture() const { return m_shared->texture; }
    uint32_t getBuildCount() const { return m_builds; }
    uint32_t getUploadCount() const { return m_shared->uploads; }

private:
    struct LightMap
    {
        std::vector<uint8_t> pixels;
        Size size;
    };
    // What the main thread's texture event fills in; it outlives the view if the event runs late.
    struct Shared
    {
        TexturePtr texture;
        Size size;
        uint32_t uploads = 0;
    };

    static DrawPool* lightPool();
    static void createTexture(Shared& shared);
    void upload();

    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    Size m_mapSize;
    uint16_t m_tileSize{32};
    Color m_baseColor{Color::white};
    Rect m_lastDest;
    Rect m_lastSource;
    CoordsBuffer m_coords;
    std::vector<uint64_t> m_shades;
    std::vector<Source> m_sources;
    LightMap m_back;
    LightMap m_front;
    uint64_t m_lastHash{0};
    uint32_t m_builds{0};
    bool m_pixelsReady{false};
    bool m_inUse{false};
};
