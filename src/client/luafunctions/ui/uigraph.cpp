/*
 * Exposes the graph widget to Lua as a class based on UIWidget. Members that act on the widget as
 * a whole are bound directly, while those that pick out one graph by number pass through byIndex,
 * which puts an unsigned index type in front of the script and hands the widget its signed one.
 */
#include "client/luafunctions/clientcasts.h"
#include "client/luafunctions/luafunctions.h"
#include "client/ui/uigraph.h"
#include "framework/luafunctions/widgetmember.h"

namespace clientluafunctions {

namespace {

// A member taking a graph index, as scripts call it: the index a whole number from 0 to 2^53, which
// the widget's 64-bit index holds exactly.
template <typename... A> auto byIndex(void (UIGraph::*member)(int64_t, A...))
{
    // The lambda copies the member pointer, since it runs long after byIndex has returned. The
    // cast keeps the value, because 2^53 lies far below the signed 64-bit limit of 2^63 - 1: index
    // 2 arrives as unsigned 2 and is passed on as signed 2. Remaining arguments are taken by const
    // reference, whatever way the member declares them.
    return luafunctions::scriptMember<UIGraph, void, uint64_t, A...>(
        [member](UIGraph& graph, uint64_t index, const std::remove_cvref_t<A>&... args) {
            (graph.*member)(static_cast<int64_t>(index), args...);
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
    // Only a void member whose first parameter is int64_t fits byIndex, and another shape fails to
    // compile.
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
