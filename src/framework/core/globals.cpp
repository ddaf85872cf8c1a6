// The singletons that depend on each other are defined here, in one
// translation unit, so that their construction order is fixed: objects of one
// unit are built in the order they are defined, while the order across units
// is unspecified. They are destroyed in the reverse order.
#include "globals.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/graphicalapplication.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/core/stats.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/texturemanager.h"
#include "framework/platform/platform.h"
#include "framework/platform/x11/x11window.h"

std::atomic<asio::thread_pool*> g_threadPool{new asio::thread_pool(EventDispatcher::workerPoolSize())};

EventDispatcher g_dispatcher;
EventDispatcher g_textDispatcher;
EventDispatcher g_mainDispatcher;

// After the dispatchers: destroying its pools posts GL deletions to the main-thread dispatcher.
DrawPoolManager g_drawPool;

GraphicalApplication g_app;

Logger g_logger;
ResourceManager g_resources;

Platform g_platform;

namespace {
X11Window x11Window;
}
PlatformWindow& g_window = x11Window;

Clock g_clock;
Stats g_stats;

// After the dispatchers: textures it still holds at exit post their deletion to the main one.
TextureManager g_textures;

bool postToThreadPool(std::function<void()> task)
{
    asio::thread_pool* pool = g_threadPool.load(std::memory_order_acquire);
    if (!pool) return false;
    asio::post(*pool, std::move(task));
    return true;
}

void destroyThreadPool()
{
    asio::thread_pool* pool = g_threadPool.exchange(nullptr, std::memory_order_acq_rel);
    if (!pool) return;
    // join() lets the queue run dry; destroying a pool that still has work
    // would drop the queued tasks.
    pool->join();
    delete pool;
}
