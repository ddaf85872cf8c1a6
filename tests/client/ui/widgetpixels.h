#pragma once

// What a widget's draw into the interface pool shows on a 64 x 64 screen.

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/graphics.h"
#include "framework/ui/uiwidget.h"

namespace widgetpixels {

constexpr int Side = 64;

// The screen's RGBA bytes after the widget drew over black, top row first.
inline std::vector<uint8_t> screenPixels(const UIWidgetPtr& widget)
{
    DrawPool* pool = g_drawPool.get(DrawPoolType::ForegroundUI);
    pool->setFrameBufferSize(Size(Side, Side));
    pool->repaint();
    g_drawPool.preDraw(DrawPoolType::ForegroundUI, [&] { widget->drawSelf(DrawPoolType::ForegroundUI); });
    glViewport(0, 0, Side, Side);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    g_drawPool.draw();
    std::vector<uint8_t> bottomUp(std::size_t(Side) * Side * 4);
    g_graphics.readPixels(Size(Side, Side), bottomUp.data());
    std::vector<uint8_t> topDown(bottomUp.size());
    const std::size_t row = std::size_t(Side) * 4;
    for (int y = 0; y < Side; ++y)
        std::copy_n(bottomUp.begin() + std::ptrdiff_t((Side - 1 - y) * row), row,
                    topDown.begin() + std::ptrdiff_t(y * row));
    return topDown;
}

// Whether each pixel is red after the widget drew, top row first.
inline std::vector<bool> redPixels(const UIWidgetPtr& widget)
{
    const std::vector<uint8_t> rgba = screenPixels(widget);
    std::vector<bool> red(std::size_t(Side) * Side);
    for (std::size_t i = 0; i < red.size(); ++i) red[i] = rgba[i * 4] > 128;
    return red;
}

// The red pixels' bounding rectangle; invalid when there are none.
inline Rect redBounds(const std::vector<bool>& red)
{
    Rect bounds;
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x)
            if (red[y * Side + x]) bounds = bounds.isValid() ? bounds.united(Rect(x, y, 1, 1)) : Rect(x, y, 1, 1);
    return bounds;
}

} // namespace widgetpixels
