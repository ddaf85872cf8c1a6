// A 30-key klui style applied to 1,000 widgets, against reading the same 30 values with
// KLMLNode::value alone: the cost of the key dispatch and the setters over the bare
// conversions.
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "framework/core/color.h"
#include "framework/klml/klmldocument.h"
#include "framework/klml/klmlnode.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/stdext/rect.h"
#include "framework/ui/uiwidget.h"

namespace {

// Both benchmarks handle this many widgets' worth of keys per iteration and count one item per
// widget, so their items per second can be compared directly.
constexpr int Widgets = 1000;

// Each key with the conversion the baseline applies to it.
enum class Form
{
    Int,
    Float,
    Bool,
    Color,
    Rect,
    Text
};

// The line goes into the style text as it stands, so it must be one complete "key: value" pair
// without a line break.
struct Key
{
    const char* line;
    Form form;
};

// The order matters: the baseline reads the parsed node's child k with Keys[k].form, so each entry
// must parse to exactly one child. An entry that gave none or two would shift the form of every
// key after it.
const Key Keys[] = {
    {"x: 10", Form::Int},
    {"y: 20", Form::Int},
    {"min-width: 5", Form::Text},
    {"max-width: 500", Form::Text},
    {"color: #ff8800", Form::Color},
    {"opacity: 0.75", Form::Float},
    {"rotation: 0", Form::Float},
    {"background-color: #102030", Form::Color},
    {"background-rect: 1 2 30 40", Form::Rect},
    {"icon-color: #ffffff80", Form::Color},
    {"icon-offset-x: 3", Form::Int},
    {"enabled: true", Form::Bool},
    {"focusable: false", Form::Bool},
    {"phantom: false", Form::Bool},
    {"border-width: 2", Form::Text},
    {"border-color: red", Form::Color},
    {"border-color-top: blue", Form::Color},
    {"padding-top: 4", Form::Text},
    {"padding-left: 4", Form::Text},
    {"margin-top: 2", Form::Text},
    {"margin-bottom: 2", Form::Text},
    {"flex-direction: column", Form::Text},
    {"justify-content: center", Form::Text},
    {"align-items: flex-start", Form::Text},
    {"gap: 6px", Form::Text},
    {"flex-grow: 1", Form::Float},
    {"order: 2", Form::Int},
    {"position: relative", Form::Text},
    {"text-draw-order: 2", Form::Int},
    {"icon-draw-order: 1", Form::Int},
};

// Builds "Widget", then each key on its own line indented by two spaces, which makes the keys
// children of the Widget node. The document's first child is therefore the node that holds all
// thirty.
KLMLNodePtr style()
{
    std::string text = "Widget\n";
    for (const Key& key : Keys) text += std::string("  ") + key.line + "\n";
    std::istringstream in(text);
    return KLMLDocument::parse(in, "/bench/style.klui")->children().front();
}

void BM_UIBaseStyleThirtyKeys(benchmark::State& state)
{
    g_lua.init();
    luafunctions::registerUIWidget();
    const KLMLNodePtr node = style();
    std::vector<UIWidgetPtr> widgets;
    for (int i = 0; i < Widgets; ++i) widgets.push_back(UIWidget::create());

    // The same widgets are styled in every iteration, so from the second one on each setter
    // receives the value it was given before.
    for (auto _ : state)
        for (const auto& widget : widgets) widget->applyStyle(node);
    state.SetItemsProcessed(state.iterations() * Widgets);
    // The widgets are released while Lua is still up; left to the end of the function, they would
    // outlive it.
    widgets.clear();
    g_lua.terminate();
}

void BM_KLMLValueReadsOfTheSameKeys(benchmark::State& state)
{
    const KLMLNodePtr node = style();
    const KLMLNodeList children = node->children();

    // One iteration makes 1,000 x 30 = 30,000 reads, all from the one parsed node. The child list
    // is fetched before the loop, and DoNotOptimize keeps the unused results from being dropped.
    for (auto _ : state)
        for (int i = 0; i < Widgets; ++i)
            for (std::size_t k = 0; k < children.size(); ++k) {
                const KLMLNodePtr& key = children[k];
                switch (Keys[k].form) {
                case Form::Int:
                    benchmark::DoNotOptimize(key->value<int>());
                    break;
                case Form::Float:
                    benchmark::DoNotOptimize(key->value<float>());
                    break;
                case Form::Bool:
                    benchmark::DoNotOptimize(key->value<bool>());
                    break;
                case Form::Color:
                    benchmark::DoNotOptimize(key->value<Color>());
                    break;
                case Form::Rect:
                    benchmark::DoNotOptimize(key->value<Rect>());
                    break;
                case Form::Text:
                    benchmark::DoNotOptimize(key->value());
                    break;
                }
            }
    state.SetItemsProcessed(state.iterations() * Widgets);
}

} // namespace

BENCHMARK(BM_UIBaseStyleThirtyKeys);
BENCHMARK(BM_KLMLValueReadsOfTheSameKeys);
