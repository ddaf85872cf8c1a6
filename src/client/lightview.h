#pragma once

#include <vector>

#include "client/declarations.h"
#include "framework/stdext/point.h"

// The light sources gathered while a frame's things are drawn; the map view turns them into
// the light pool's picture. Filled by one pool task at a time.
class LightView
{
public:
    struct Source
    {
        Point pos;
        uint8_t color = 0;
        uint8_t intensity = 0;
    };

    // Things of one tile often add the same light at the same point; those merge into one source.
    void addLightSource(const Point& pos, const Light& light);
    void clear() { m_sources.clear(); }

    const std::vector<Source>& getSources() const { return m_sources; }

private:
    std::vector<Source> m_sources;
};
