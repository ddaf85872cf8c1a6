// A mouse move routed over a 2,000-widget tree: the hover search from the
// root, the move targets under the pointer and their onMouseMove queries. The
// baseline walks a plain tree of the same rectangles for the same two answers:
// the top-most rectangle under the point and every rectangle holding it.
#include <benchmark/benchmark.h>

#include <vector>

#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/platform/inputevent.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

namespace {

constexpr int Groups = 200; // each with 9 children: 2,000 widgets

struct PlainNode
{
    Rect rect;
    std::vector<PlainNode> children;
};

Point pointer;
Point readPointer()
{
    return pointer;
}

// 20 x 10 groups of 10 x 10 pixels, each holding a diagonal of 2 x 2 children.
void buildTrees(const UIWidgetPtr& root, PlainNode& plain)
{
    for (int i = 0; i < Groups; ++i) {
        const Rect groupRect((i % 20) * 10, (i / 20) * 10, 10, 10);
        const UIWidgetPtr group = UIWidget::create();
        root->addChild(group);
        group->setRect(groupRect);
        PlainNode& plainGroup = plain.children.emplace_back(PlainNode{groupRect, {}});
        for (int j = 0; j < 9; ++j) {
            const Rect childRect(groupRect.x() + j, groupRect.y() + j, 2, 2);
            const UIWidgetPtr child = UIWidget::create();
            group->addChild(child);
            child->setRect(childRect);
            plainGroup.children.push_back(PlainNode{childRect, {}});
        }
    }
}

std::vector<Point> pointerPath()
{
    std::vector<Point> path;
    for (int k = 0; k < 64; ++k) path.emplace_back((k * 37) % 200, (k * 53) % 100);
    return path;
}

const PlainNode* topmost(const PlainNode& node, const Point& pos)
{
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
        if (const PlainNode* found = topmost(*it, pos)) return found;
        if (it->rect.contains(pos)) return &*it;
    }
    return nullptr;
}

void holding(const PlainNode& node, const Point& pos, std::vector<const PlainNode*>& out)
{
    for (const PlainNode& child : node.children)
        if (child.rect.contains(pos)) holding(child, pos, out);
    out.push_back(&node);
}

void BM_UIRouteMouseMove(benchmark::State& state)
{
    g_lua.init();
    luafunctions::registerUIWidget();
    UIManager manager;
    manager.init();
    manager.setPointerSource(&readPointer);
    manager.getRootWidget()->setRect(Rect(0, 0, 200, 200));
    PlainNode plain;
    buildTrees(manager.getRootWidget(), plain);
    const std::vector<Point> path = pointerPath();

    InputEvent event;
    std::size_t step = 0;
    for (auto _ : state) {
        const Point& pos = path[step++ % path.size()];
        event.reset(Fw::MouseMoveInputEvent);
        event.mouseMoved = pos - pointer;
        event.mousePos = pos;
        pointer = pos;
        manager.inputEvent(event);
    }
    state.SetItemsProcessed(state.iterations());
    manager.terminate();
    g_lua.terminate();
}

void BM_PlainPointInRectWalk(benchmark::State& state)
{
    PlainNode plain{Rect(0, 0, 200, 200), {}};
    const UIWidgetPtr scratch = UIWidget::create();
    buildTrees(scratch, plain);
    const std::vector<Point> path = pointerPath();

    std::vector<const PlainNode*> targets;
    std::size_t step = 0;
    for (auto _ : state) {
        const Point& pos = path[step++ % path.size()];
        benchmark::DoNotOptimize(topmost(plain, pos));
        targets.clear();
        holding(plain, pos, targets);
        benchmark::DoNotOptimize(targets.data());
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_UIRouteMouseMove);
BENCHMARK(BM_PlainPointInRectWalk);
