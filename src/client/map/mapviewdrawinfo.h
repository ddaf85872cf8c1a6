#pragma once

#include "client/map/map.h"
#include "framework/core/position.h"
#include "framework/stdext/point.h"
#include "framework/stdext/rect.h"

// What a view passes to the things it draws: where the frame goes on screen, how the frame
// buffer is stretched into it, and the range around its camera.
struct MapViewDrawInfo
{
    Rect dest;
    Rect source;
    Point drawOffset;
    float horizontalStretch{1.0f};
    float verticalStretch{1.0f};
    float scaleFactor{1.0f};
    Position camera;
    AwareRange viewRange;

    // On the camera's floor and inside the view range around it.
    bool isInRange(const Position& position) const;
};
