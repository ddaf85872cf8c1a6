/*
 * Gathers light sources, merging a new one only into the last stored, so equal lights added apart
 * stay separate.
 */
#include "client/lightview.h"

#include <algorithm>

void LightView::addLightSource(const Point& pos, const Light& light)
{
    if (light.intensity == 0) return;
    if (!m_sources.empty()) {
        Source& last = m_sources.back();
        // Intensities 3 and then 5 at one point and color leave a single source of 5.
        if (last.pos == pos && last.color == light.color) {
            last.intensity = std::max(last.intensity, light.intensity);
            return;
        }
    }
    m_sources.push_back({pos, light.color, light.intensity});
}
