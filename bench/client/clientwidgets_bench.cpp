// A frame's worth of item-count updates: a script setting the count of 100 item widgets through
// the bound UIItem.setItemCount, against the same 100 native calls. Both raise the widgets'
// "onItemChange" the same way; the native heap allocations per call are counted beside.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <fmt/format.h>

#include "../tests/framework/luabinder/allocationcounter.h"
#include "client/luafunctions/luafunctions.h"
#include "client/ui/uiitem.h"
#include "client/world/item.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/luafunctions/luafunctions.h"

namespace {

constexpr int WidgetsPerFrame = 100;

// Starts Lua and fills it with one frame's widgets, held twice: the global "widgets" table serves
// the script and `list` the native loop, so both work on the same kind of set-up.
struct Widgets
{
    Widgets()
    {
        g_lua.init();
        luafunctions::registerUIWidget();
        g_lua.registerClass<Item>();
        clientluafunctions::registerUIItem();
        g_lua.createTable(WidgetsPerFrame, 0);
        for (int i = 0; i < WidgetsPerFrame; ++i) {
            auto widget = UIItem::create();
            widget->setItem(std::make_shared<Item>());
            push_luavalue(UIWidgetPtr(widget));
            // Lua arrays count from 1, so widget 0 goes to slot 1 and widget 99 to slot 100.
            g_lua.rawSeti(-2, i + 1);
            list.push_back(std::move(widget));
        }
        g_lua.setGlobal("widgets");
    }
    ~Widgets()
    {
        // Members are destroyed only after this body, so without the clear these handles would
        // outlive the Lua state.
        list.clear();
        g_lua.terminate();
    }
    Widgets(const Widgets&) = delete;
    Widgets& operator=(const Widgets&) = delete;

    std::vector<std::shared_ptr<UIItem>> list;
};

void report(benchmark::State& state, long allocations)
{
    // One iteration is a whole frame: 50 iterations make 5000 calls, and 10 allocations among them
    // report 0.002 per call.
    const auto calls = static_cast<double>(state.iterations()) * WidgetsPerFrame;
    state.SetItemsProcessed(static_cast<int64_t>(calls));
    state.counters["allocations/call"] = static_cast<double>(allocations) / calls;
}

void BM_ScriptSetItemCountFrame(benchmark::State& state)
{
    Widgets widgets;
    // The chunk returns a closure that keeps the table and `n` between frames. The count runs 1 to
    // 100 and then back to 1, so it differs from the previous frame's each time.
    g_lua.loadBuffer(
        fmt::format("local widgets, n = widgets, 0 "
                    "return function() n = n % 100 + 1 for i = 1, {} do widgets[i]:setItemCount(n) end end",
                    WidgetsPerFrame),
        "bench");
    g_lua.safeCall(0, 1);
    // This references the returned closure, not the chunk. It has not run yet, so allocations of
    // its first call are counted.
    const int frame = g_lua.ref();
    long allocations = 0;
    for (auto _ : state) {
        g_lua.getRef(frame);
        const long before = allocationCount();
        g_lua.safeCall(0, 0);
        allocations += allocationCount() - before;
    }
    report(state, allocations);
    // Must come before `widgets` goes out of scope, which terminates Lua.
    g_lua.unref(frame);
}

void BM_NativeSetItemCountFrame(benchmark::State& state)
{
    Widgets widgets;
    int n = 0;
    long allocations = 0;
    for (auto _ : state) {
        // The same sequence of counts as the script's.
        n = n % 100 + 1;
        const long before = allocationCount();
        for (const auto& widget : widgets.list) widget->setItemCount(n);
        allocations += allocationCount() - before;
    }
    report(state, allocations);
}

} // namespace

BENCHMARK(BM_ScriptSetItemCountFrame);
BENCHMARK(BM_NativeSetItemCountFrame);
