// A wrapping flex row of 1,000 items of mixed widths that grow to fill their lines. The
// baseline breaks the same widths into the same lines and grows and places them over a plain
// struct array, so the ratio is the price of the widget tree, the snapshots and the rectangles.
#include <algorithm>
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "framework/luaengine/luainterface.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/stdext/rect.h"
#include "framework/ui/layouts/uicssvalues.h"
#include "framework/ui/layouts/uiflexlayout.h"
#include "framework/ui/uiwidget.h"

namespace {

constexpr int Items = 1000;
constexpr int RowWidth = 1000;
constexpr int Gap = 4;

int itemWidth(int i)
{
    // Widths run from 20 to 80. As 37 and 61 share no factor, any 61 consecutive items have 61
    // different widths: 20, 57, 33 and so on.
    return 20 + (i * 37) % 61;
}

void BM_FlexLayoutWrappingRow(benchmark::State& state)
{
    // The benchmark library may call this function several times while it looks for an iteration
    // count, so each call sets up and shuts down its own interpreter.
    g_lua.init();
    luafunctions::registerUIWidget();
    const UIWidgetPtr box = UIWidget::create();
    box->setRect(Rect(0, 0, RowWidth, 2000));
    box->setFlexWrap(cssvalue::FlexWrapOn);
    box->setGap(Gap, Gap);
    box->setAlignContent(cssvalue::ContentFlexStart);
    for (int i = 0; i < Items; ++i) {
        const UIWidgetPtr item = UIWidget::create();
        item->setRect(Rect(0, 0, itemWidth(i), 16));
        item->setFlexGrow(1);
        box->addChild(item);
    }

    for (auto _ : state) {
        FlexLayout::layoutFlex(*box);
        benchmark::DoNotOptimize(box->getLastChild()->getRect());
    }
    state.SetItemsProcessed(state.iterations() * Items);
    box->destroyChildren();
    g_lua.terminate();
}

// One item of the baseline. The base width is kept apart from size, which grows in every round;
// pos and line hold the unrounded place from which rect is made.
struct PlainItem
{
    double base;
    double grow;
    double size;
    double pos;
    double line;
    Rect rect;
};

// Without maximums nothing freezes, so one round shares all the free space.
void growLine(std::vector<PlainItem>& items, std::size_t first, std::size_t last, double freeSpace)
{
    // Also leaves the line alone when the free space is negative, so items are never shrunk here.
    if (freeSpace <= 0.1) return;
    double factors = 0;
    for (std::size_t i = first; i < last; ++i) factors += items[i].grow;
    // Guards the division below when no item in the range wants to grow.
    if (factors <= 0) return;
    // Shares the space by grow factor: 44 pixels over 11 items of factor 1 add 4 to each.
    for (std::size_t i = first; i < last; ++i) items[i].size += items[i].grow * (freeSpace / factors);
}

void BM_PlainLineBreakingAndGrowing(benchmark::State& state)
{
    std::vector<PlainItem> items(Items);
    for (int i = 0; i < Items; ++i) items[i] = {double(itemWidth(i)), 1, 0, 0, 0, {}};

    for (auto _ : state) {
        // The last round left the sizes grown. Without this reset the lines would break in other
        // places from the second round on.
        for (auto& item : items) item.size = item.base;
        std::size_t first = 0;
        double running = 0;
        double lineTop = 0;
        // Finishes the items from first up to, but not including, last: grows them, places them
        // from the left and moves lineTop down. The caller resets first and running.
        const auto closeLine = [&](std::size_t last) {
            growLine(items, first, last, RowWidth - running);
            double cursor = 0;
            for (std::size_t i = first; i < last; ++i) {
                items[i].pos = cursor;
                items[i].line = lineTop;
                // Rounds only the copy that goes into the rectangle. The cursor stays fractional,
                // so rounding errors don't add up along the line.
                items[i].rect = Rect(static_cast<int>(std::lround(cursor)), static_cast<int>(std::lround(lineTop)),
                                     static_cast<int>(std::lround(items[i].size)), 16);
                cursor += items[i].size + Gap;
            }
            lineTop += 16 + Gap;
        };
        for (std::size_t i = 0; i < items.size(); ++i) {
            // The first item of a line has no gap before it and is not tested for fit, so even an
            // item wider than the row would get a line instead of closing an empty one.
            if (i > first) {
                running += Gap;
                // Half a pixel of tolerance: a total of 1000 still fits, while 1001 gives 1000 <
                // 1000.5 and breaks. Item i is still at its base width here, since only items
                // before it have been grown.
                if (RowWidth < running + items[i].size - 0.5) {
                    closeLine(i);
                    first = i;
                    running = 0;
                }
            }
            running += items[i].size;
        }
        // The loop closes a line only when a further item overflows it, so the last line is still
        // open here.
        closeLine(items.size());
        benchmark::DoNotOptimize(items.back().rect);
    }
    state.SetItemsProcessed(state.iterations() * Items);
}

} // namespace

BENCHMARK(BM_FlexLayoutWrappingRow);
BENCHMARK(BM_PlainLineBreakingAndGrowing);
