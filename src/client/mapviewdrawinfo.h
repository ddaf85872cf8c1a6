#pragma once

#include "client/map.h"
#include "framework/core/position.h"
#include "framework/stdext/rect.h"

// What a map view hands to creature drawing: where it draws, from where in its source, how
// much it stretches, and the range around its camera.
struct MapViewDrawInfo
{
    Rect rect;
    Rect srcRect;
    float horizontalStretchFactor{1.0f};
    float verticalStretchFactor{1.0f};
    float scaleFactor{1.0f};
    Position camera;
    AwareRange range;

    // On the camera's floor and inside the view range around it.
    bool isInRange(const Position& position) const
    {
        return position.z == camera.z && camera.x - (range.left - 1) <= position.x &&
               position.x <= camera.x + (range.right - 2) && camera.y - (range.top - 1) <= position.y &&
               position.y <= camera.y + (range.bottom - 2);
    }
};
