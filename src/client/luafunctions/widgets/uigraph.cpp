#include "client/ui/uigraph.h"
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/luafunctions/widgetmember.h"

#include <cstdint>
#include <limits>

namespace clientluafunctions {

namespace {

// A graph number crosses as any Lua number, so that every value a script passes reaches the widget's
// own bounds check and its warning: truncated toward zero like every integer argument, past the
// signed 64-bit range held at its nearest end (out of bounds either way), NaN as 0.
int64_t graphIndex(double index)
{
    int64_t whole = 0;
    if (luaengine::truncateToInt64(index, whole)) return whole;
    if (index != index) return 0;
    return index > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

template <typename... A> auto byIndex(void (UIGraph::*member)(int64_t, A...))
{
    return luafunctions::scriptMember<UIGraph, void, double, A...>(
        [member](UIGraph& graph, double index, const std::remove_cvref_t<A>&... args) {
            (graph.*member)(graphIndex(index), args...);
        });
}

} // namespace

void registerUIGraph()
{
    g_lua.registerClass<UIGraph, UIWidget>();
    g_lua.bindClassStaticFunction<UIGraph>("create", [] { return UIGraph::create(); });
    g_lua.bindClassMemberFunction<UIGraph>("clear", &UIGraph::clear);
    g_lua.bindClassMemberFunction<UIGraph>("createGraph", &UIGraph::createGraph);
    g_lua.bindClassMemberFunction<UIGraph>("getGraphsCount", &UIGraph::getGraphsCount);
    g_lua.bindClassMemberFunction<UIGraph>("addValue", byIndex(&UIGraph::addValue));
    g_lua.bindClassMemberFunction<UIGraph>("setCapacity", &UIGraph::setCapacity);
    g_lua.bindClassMemberFunction<UIGraph>("setTitle", &UIGraph::setTitle);
    g_lua.bindClassMemberFunction<UIGraph>("setShowLabels", &UIGraph::setShowLabels);
    g_lua.bindClassMemberFunction<UIGraph>("setShowInfo", &UIGraph::setShowInfo);
    g_lua.bindClassMemberFunction<UIGraph>("setLineWidth", byIndex(&UIGraph::setLineWidth));
    g_lua.bindClassMemberFunction<UIGraph>("setLineColor", byIndex(&UIGraph::setLineColor));
    g_lua.bindClassMemberFunction<UIGraph>("setInfoText", byIndex(&UIGraph::setInfoText));
    g_lua.bindClassMemberFunction<UIGraph>("setInfoLineColor", byIndex(&UIGraph::setInfoLineColor));
    g_lua.bindClassMemberFunction<UIGraph>("setTextBackground", byIndex(&UIGraph::setTextBackground));
    g_lua.bindClassMemberFunction<UIGraph>("setGraphVisible", byIndex(&UIGraph::setGraphVisible));
}

} // namespace clientluafunctions
