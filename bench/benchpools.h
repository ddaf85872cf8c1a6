#pragma once

// Before the context header: X11 defines None, a display type name.
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/graphics.h"

#include <memory>

#include "../tests/support/eglcontext.h"

// Graphics and the draw pools, started once per process on a context shared by every benchmark
// that draws.
inline bool benchPoolsReady()
{
    static std::unique_ptr<EglContext> context;
    if (g_graphics.isInitialized()) return true;
    context = std::make_unique<EglContext>(256, 256);
    if (!context->isValid()) return false;
    g_graphics.setViewportSize(Size(256, 256));
    g_graphics.init();
    g_drawPool.init(32);
    return true;
}
