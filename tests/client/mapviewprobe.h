#pragma once

// A map view whose geometry the test sets and whose requests it clears, to see
// which map changes set them again.

#include "client/map/mapview.h"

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
    // Large views collect on the worker pool; this lets a test run the same view on the logic thread.
    void setMultithreaded(bool multithreaded) { m_multithreaded = multithreaded; }
    void clearRequests() { m_refreshVisibleTiles = m_refreshRect = m_resetCoveredCache = false; }
};

#include "framework/platform/platformwindow.h"

// Moves the window's mouse as the platform does when the pointer moves (native coordinates).
struct MouseMover : PlatformWindow
{
    static void move(int x, int y) { (g_window.*&MouseMover::moveMouse)(x, y); }
};
