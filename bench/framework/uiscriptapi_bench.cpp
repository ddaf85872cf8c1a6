// Widget members called through their script bindings against a plain Lua
// function that returns a number, in the same run.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/ui/uiwidget.h"

namespace {

constexpr int CallsPerIteration = 1000;

void runWidgetCalls(benchmark::State& state, const char* call)
{
    g_lua.init();
    luafunctions::registerUIWidget();
    {
        const UIWidgetPtr widget = UIWidget::create();
        widget->setText("same text");
        g_lua.pushObject(widget);
        g_lua.setGlobal("widget");
    }
    g_lua.loadBuffer(fmt::format("local w = widget local s = 'same text' local plain = function() return 1 end "
                                 "local n = 0 for i = 1, {} do n = n + ({} or 0) end return n",
                                 CallsPerIteration, call),
                     "bench");
    const int chunk = g_lua.ref();
    for (auto _ : state) {
        g_lua.getRef(chunk);
        g_lua.safeCall(0, 1);
        benchmark::DoNotOptimize(g_lua.popInteger());
    }
    state.SetItemsProcessed(state.iterations() * CallsPerIteration);
    g_lua.unref(chunk);
    g_lua.terminate();
}

void BM_ScriptWidgetGetWidth(benchmark::State& state)
{
    runWidgetCalls(state, "w:getWidth()");
}
// The text is unchanged, so the call ends after the comparison.
void BM_ScriptWidgetSetSameText(benchmark::State& state)
{
    runWidgetCalls(state, "(w:setText(s) and 0)");
}
void BM_ScriptPlainLuaFunction(benchmark::State& state)
{
    runWidgetCalls(state, "plain()");
}

} // namespace

BENCHMARK(BM_ScriptWidgetGetWidth);
BENCHMARK(BM_ScriptWidgetSetSameText);
BENCHMARK(BM_ScriptPlainLuaFunction);
