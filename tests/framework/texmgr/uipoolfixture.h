#pragma once

// The GL fixture with the resource manager up, reading back what one fill of the UI pool published.

#include <functional>
#include <vector>

#include "framework/core/resources/resourcemanager.h"
#include "framework/texmgr/texmgrglfixture.h"

namespace uipool {

// The objects with geometry that one fill of the UI pool published.
inline std::vector<const DrawObject*> record(const std::function<void()>& commands)
{
    DrawPool* pool = g_drawPool.get(DrawPoolType::ForegroundUI);
    pool->repaint();
    g_drawPool.preDraw(DrawPoolType::ForegroundUI, commands);
    std::vector<const DrawObject*> objects;
    for (const DrawObject& object : pool->getPublishedObjects())
        if (object.coords) objects.push_back(&object);
    return objects;
}

} // namespace uipool

class UIPoolGLTest : public TexMgrGLTest
{
protected:
    static void SetUpTestSuite()
    {
        g_resources.init(nullptr);
        TexMgrGLTest::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        TexMgrGLTest::TearDownTestSuite();
        g_resources.terminate();
    }

    static std::vector<const DrawObject*> record(const std::function<void()>& commands)
    {
        return uipool::record(commands);
    }
};
