#pragma once

// A map view whose geometry the test sets and whose requests it clears, to see
// which map changes set them again.

#include "client/mapview.h"

class TestMapView : public MapView
{
public:
    void setGeometry(const Position& camera, uint16_t tileSize, const Point& centerOffset, const Rect& dest)
    {
        m_drawInfo.camera = camera;
        m_tileSize = tileSize;
        m_virtualCenterOffset = centerOffset;
        m_drawInfo.dest = dest;
    }
    void clearRequests() { m_refreshVisibleTiles = m_refreshRect = m_resetCoveredCache = false; }
};
