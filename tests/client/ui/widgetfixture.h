#pragma once

// A Lua state and the logic dispatcher as UITest has them, plus one GL context with the draw pools
// up, so that a widget's drawSelf can be recorded from the published UI pool.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "framework/core/clock.h"
#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/drawpool.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/graphics.h"
#include "framework/texmgr/uipoolfixture.h"
#include "framework/ui/uitestfixture.h"
#include "support/eglcontext.h"

class ClientWidgetTest : public UITest
{
protected:
    static void SetUpTestSuite()
    {
        UITest::SetUpTestSuite();
        s_context = std::make_unique<EglContext>(200, 200);
        ASSERT_TRUE(s_context->isValid()) << s_context->error();
        g_graphics.setViewportSize(Size(200, 200));
        g_graphics.init();
        g_drawPool.init(32);
    }
    static void TearDownTestSuite()
    {
        g_drawPool.terminate();
        g_graphics.terminate();
        s_context.reset();
        UITest::TearDownTestSuite();
    }

    static void setMillis(int64_t millis) { g_clock.set(millis * 1000); }

    // Puts a widget into Lua as the global `name`, so scripts can set its event fields.
    void expose(const UIWidgetPtr& widget, std::string_view name)
    {
        push_luavalue(widget);
        g_lua.setGlobal(name);
    }

    static std::vector<const DrawObject*> record(const std::function<void()>& commands)
    {
        return uipool::record(commands);
    }

    // The vertices of every published object, as (x, y) pairs in drawing order.
    static std::vector<Point> vertices(const std::vector<const DrawObject*>& objects)
    {
        std::vector<Point> points;
        for (const DrawObject* object : objects) {
            const VertexArray& array = object->coords->getVertexArray();
            for (int i = 0; i < array.vertexCount(); ++i)
                points.emplace_back(static_cast<int>(array.vertices()[2 * i]),
                                    static_cast<int>(array.vertices()[2 * i + 1]));
        }
        return points;
    }

    static inline std::unique_ptr<EglContext> s_context;
};
