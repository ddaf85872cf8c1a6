/*
 * Plots integer series as line strips from cached points. Changes to values, line width, size or
 * layout only raise m_needsUpdate, and the next foreground draw lets updateGraph rebuild points
 * and labels. While the widget is hovered, drawSelf has updateInfo place a readout for each
 * visible graph and calls resolveOverlaps if one of them changed. Each series is scaled to its own
 * minimum and maximum, so equal heights in two graphs need not mean equal values.
 */
#include "client/ui/uigraph.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "framework/core/logger.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/platform/platformwindow.h"

namespace {

// Below this alpha a colour counts as invisible.
constexpr float MinVisibleAlpha = 0.003f;
// Small values in a row that addValue drops before keeping one.
constexpr uint64_t SmallValueRun = 10;
const Color LabelColor(0xC0, 0xC0, 0xC0);

// Moves a rectangle vertically so that it starts at top, keeping its height.
void moveTop(Rect& rect, int top)
{
    rect.moveTo(rect.left(), top);
}

} // namespace

// Shortens by thousands: 999 stays 999, 2000 gives 2K, -1500 gives -1.5K and 1500000 gives 1.5KK.
// Whole multiples carry no decimal.
std::string UIGraph::formatNumber(int value)
{
    // The magnitude of the smallest int does not fit an int.
    const int64_t magnitude = std::abs(static_cast<int64_t>(value));
    const char* sign = value < 0 ? "-" : "";
    if (magnitude < 1000) return fmt::format("{}{}", sign, magnitude);
    if (magnitude < 1000000) {
        if (magnitude % 1000 == 0) return fmt::format("{}{}K", sign, magnitude / 1000);
        return fmt::format("{}{:.1f}K", sign, magnitude / 1000.0);
    }
    const double millions = magnitude / 1000000.0;
    // From 100 million on the fraction is cut, not rounded: 123456789 gives 123KK.
    if (millions >= 100) return fmt::format("{}{}KK", sign, static_cast<int64_t>(millions));
    if (magnitude % 1000000 == 0) return fmt::format("{}{}KK", sign, magnitude / 1000000);
    return fmt::format("{}{:.1f}KK", sign, millions);
}

// The pointer leads into m_graphs, so it must not be kept across createGraph or clear, which can
// move or destroy the graphs. Callers have to test for null, the result for an index outside 1 to
// the count.
UIGraph::Graph* UIGraph::graphAt(int64_t index, std::string_view method)
{
    if (index >= 1 && index <= static_cast<int64_t>(m_graphs.size())) return &m_graphs[index - 1];
    g_logger.warning("[UIGraph::{} ({})] Graph of index {} out of bounds.", method, getId(), index);
    return nullptr;
}

size_t UIGraph::createGraph()
{
    m_graphs.emplace_back();
    // The new size is also the index, counted from 1, under which scripts reach the graph just
    // made.
    return m_graphs.size();
}

void UIGraph::clear()
{
    // Capacity, title and the run of skipped small values outlive the graphs.
    m_graphs.clear();
    m_needsUpdate = true;
}

void UIGraph::addValue(int64_t index, int value, bool ignoreSmallValues)
{
    if (index < 1 || index > static_cast<int64_t>(m_graphs.size())) {
        g_logger.warning("[UIGraph::addValue ({})] Graph of index {} out of bounds. Use:\n"
                         "    if graph:getGraphsCount() == 0 then\n"
                         "        graph:createGraph()\n"
                         "        graph:setLineWidth(1, 1)\n"
                         "        graph:setLineColor(1, \"#FF0000\")\n"
                         "    end\n"
                         "    graph:addValue(1,value)",
                         getId(), index);
        return;
    }
    Graph& graph = m_graphs[index - 1];
    // The increment comes last in the chain, so it runs only when skipping is asked for and both
    // the last kept and the new value are at most 2. After a kept 1, ten zeros in a row are
    // dropped; the eleventh makes the counter 11, is stored and resets it.
    if (ignoreSmallValues && !graph.values.empty() && graph.values.back() <= 2 && value <= 2 &&
        ++m_skippedSmall <= SmallValueRun)
        return;
    m_skippedSmall = 0;

    // The oldest values leave at the front: with a capacity of 100, the 101st value pushes out the
    // first. A negative capacity turns into a huge unsigned number, so nothing is dropped then.
    graph.values.push_back(value);
    while (graph.values.size() > static_cast<uint64_t>(m_capacity)) graph.values.pop_front();
    m_needsUpdate = true;
}

void UIGraph::setCapacity(int capacity)
{
    // Stored values are not trimmed here; a graph sheds its surplus when its next value is stored.
    m_capacity = capacity;
    m_needsUpdate = true;
}

void UIGraph::setLineWidth(int64_t index, int width)
{
    if (Graph* graph = graphAt(index, "setLineWidth")) {
        graph->width = width;
        m_needsUpdate = true;
    }
}

void UIGraph::setLineColor(int64_t index, const Color& color)
{
    // No rebuild is needed, because drawSelf reads the colour at every draw and the cached points
    // do not depend on it.
    if (Graph* graph = graphAt(index, "setLineColor")) graph->lineColor = color;
}

void UIGraph::setInfoText(int64_t index, std::string_view text)
{
    if (Graph* graph = graphAt(index, "setInfoText")) graph->infoValue = text;
}

void UIGraph::setInfoLineColor(int64_t index, const Color& color)
{
    if (Graph* graph = graphAt(index, "setInfoLineColor")) graph->infoLineColor = color;
}

void UIGraph::setTextBackground(int64_t index, const Color& color)
{
    if (Graph* graph = graphAt(index, "setTextBackground")) graph->textBackground = color;
}

void UIGraph::setGraphVisible(int64_t index, bool visible)
{
    if (Graph* graph = graphAt(index, "setGraphVisible")) graph->visible = visible;
}

std::vector<int> UIGraph::getValues(int64_t index) const
{
    // Unlike graphAt, a wrong index gives an empty list without a warning.
    if (index < 1 || index > static_cast<int64_t>(m_graphs.size())) return {};
    const auto& values = m_graphs[index - 1].values;
    return {values.begin(), values.end()};
}

void UIGraph::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    UIWidget::onGeometryChange(oldRect, newRect);
    m_needsUpdate = true;
}

void UIGraph::onLayoutUpdate()
{
    callLuaField("onLayoutUpdate");
    m_needsUpdate = true;
}

void UIGraph::onVisibilityChange(bool visible)
{
    UIWidget::onVisibilityChange(visible);
    // Hiding withdraws a pending rebuild, which loses nothing because showing the widget asks for
    // one again.
    m_needsUpdate = visible;
}

void UIGraph::updateGraph()
{
    // The flag stays raised on this return, so later draws retry until the rectangle is valid.
    if (!m_rect.isValid()) return;

    if (m_graphs.empty()) {
        m_minLabel = "0";
        m_maxLabel = "1";
        m_avgLabel = "0.5";
        m_needsUpdate = false;
        return;
    }

    const Rect content = getPaddingRect();
    bool anyValues = false;
    int smallest = 0, largest = 1;
    for (Graph& graph : m_graphs) {
        if (graph.values.empty()) continue;
        anyValues = true;
        graph.points.clear();
        const auto [low, high] = std::minmax_element(graph.values.begin(), graph.values.end());
        smallest = *low;
        largest = *high;
        // A series of n values has n - 1 gaps: five values across 200 pixels lie 50 apart. The
        // lower bound of 1 prevents a division by zero for a single value.
        const float step = content.width() / static_cast<float>(std::max<size_t>(graph.values.size() - 1, 1));
        // A flat series has no range to divide by; with a scale of 1 its differences are all 0,
        // which puts the line at the bottom. Converting to float before subtracting avoids int
        // overflow for extreme values.
        const float scale = largest == smallest ? 1.0f : 1.0f / (static_cast<float>(largest) - smallest);
        for (size_t i = 0; i < graph.values.size(); ++i) {
            const int x = static_cast<int>(i * step + content.left());
            // Screen y grows downwards, hence the subtraction from the lower edge. With values
            // from 10 to 30 and a height of 100, the value 20 lands 50 pixels below the top.
            const int y = static_cast<int>(content.top() + content.height() -
                                           (static_cast<float>(graph.values[i]) - smallest) * scale * content.height());
            graph.points.emplace_back(x, y);
        }
    }
    m_minLabel = anyValues ? formatNumber(smallest) : "0";
    m_maxLabel = anyValues ? formatNumber(largest) : "1";

    // The average covers the first graph only. Summing in double keeps large series from
    // overflowing an int, and the cast cuts the fraction before formatting.
    const auto& first = m_graphs.front().values;
    if (first.empty()) {
        m_avgLabel = "0.5";
    } else {
        double sum = 0;
        for (const int value : first) sum += value;
        m_avgLabel = formatNumber(static_cast<int>(sum / first.size()));
    }
    m_needsUpdate = false;
}

bool UIGraph::updateInfo(Graph& graph, int mouseX)
{
    if (graph.values.empty()) return false;
    const Rect content = getPaddingRect();
    const int count = static_cast<int>(graph.values.size());
    // Inverts the x formula of updateGraph. Adding a half before the cut picks the nearest value:
    // with a step of 50 and the mouse 80 pixels in, 1.6 + 0.5 gives index 2.
    const float step = content.width() / static_cast<float>(std::max(count - 1, 1));
    // A zero-wide rectangle gives an infinite quotient, which has no integer index.
    const float position = (mouseX - content.left()) / step + 0.5f;
    // The inner clamp works on the float because converting one outside the int range is
    // undefined. The outer clamp then maps a mouse beyond either end to the first or last value.
    const int index = std::isfinite(position)
                          ? std::clamp(static_cast<int>(std::clamp(position, -1.0f, float(count))), 0, count - 1)
                          : 0;
    // With the same index as before, the cached readout is kept and the text is not measured
    // again.
    if (index == graph.infoIndex) return false;

    graph.infoIndex = index;
    const int value = graph.values[index];
    const float x = index * step + content.left();
    graph.infoLine[0] = Point(static_cast<int>(x), content.top());
    graph.infoLine[1] = Point(static_cast<int>(x), content.bottom());
    graph.infoText = fmt::format("{} {}", graph.infoValue, formatNumber(value));

    // The same scaling as in updateGraph, so the indicator sits on the drawn line.
    const auto [low, high] = std::minmax_element(graph.values.begin(), graph.values.end());
    const float range = *high == *low ? 1.0f : static_cast<float>(*high) - *low;
    const float py = content.top() + content.height() - (static_cast<float>(value) - *low) / range * content.height();

    Size textSize;
    if (m_font) {
        std::vector<Point> glyphs;
        m_font->calculateGlyphsPositions(graph.infoText, Fw::AlignTopLeft, glyphs, &textSize);
    }
    const int w = textSize.width(), h = textSize.height();
    Rect box;
    // Edges are inclusive, so the box is h + 8 high and centred on the value: a text height of 14
    // gives 22 rows.
    box.setTop(static_cast<int>(py - (h + 8) * 0.5f));
    box.setBottom(box.top() + h + 7);
    // In the right half the box goes to the left of the column, otherwise to the right, 10 pixels
    // away, so it opens towards the wider side.
    if (x >= content.left() + (content.right() - content.left()) / 2.0f) {
        box.setRight(static_cast<int>(x) - 10);
        box.setLeft(box.right() - w - 23);
    } else {
        box.setLeft(static_cast<int>(x) + 10);
        box.setRight(box.left() + w + 23);
    }
    graph.infoRect = box;
    // The text starts 20 pixels from the box's left edge, which leaves room there for the colour
    // swatch.
    graph.infoTextRect = Rect(Point(box.right() - w - 3, box.top() + 4), Point(box.right() - 4, box.top() + 3 + h));
    // The left margin equals the upper one: a text height of 14 gives a 22 pixel box and 6 pixels
    // on either side of the 10 pixel swatch.
    graph.infoRectIcon.moveTo(box.left() + (h + 8 - graph.infoRectIcon.width()) / 2,
                              box.top() + (box.height() - graph.infoRectIcon.height()) / 2);
    graph.infoIndicator.moveTo(static_cast<int>(x) - 3, static_cast<int>(py) - 3);
    // The 7 pixel square centred behind the 5 pixel one shows as a rim of one pixel.
    graph.infoIndicatorBg.moveCenter(graph.infoIndicator.center());
    // Keeps the box as first placed. resolveOverlaps starts from this copy and writes its result
    // to infoRect, so shifts from earlier passes do not add up.
    graph.infoRectBg = graph.infoRect;
    return true;
}

void UIGraph::resolveOverlaps()
{
    const Rect content = getPaddingRect();
    std::vector<Rect> placed;
    for (Graph& graph : m_graphs) {
        if (!graph.visible || graph.infoIndex < 0) continue;
        Rect box = graph.infoRectBg;
        // Boxes already placed stay where they are; the later graph's box gives way.
        for (const Rect& other : placed) {
            if (!box.intersects(other)) continue;
            // Tries above first. For another box starting at 50 and a height of 22, the top
            // becomes 27 and the bottom 48, which leaves one free row. If holding it inside the
            // content brings the overlap back, the box goes below instead.
            moveTop(box, other.top() - 2 - (box.height() - 1));
            if (box.top() < content.top()) moveTop(box, content.top());
            if (box.intersects(other)) {
                moveTop(box, other.bottom() + 2);
                if (box.bottom() > content.bottom()) moveTop(box, content.bottom() - box.height() + 1);
            }
        }
        // The text and the swatch follow the box, centred vertically in it.
        const int textHeight = graph.infoTextRect.height();
        graph.infoTextRect.moveTo(graph.infoTextRect.left(), box.top() + (box.height() - textHeight) / 2);
        graph.infoRectIcon.moveTo(graph.infoRectIcon.left(),
                                  box.top() + (box.height() - graph.infoRectIcon.height()) / 2);
        graph.infoRect = box;
        placed.push_back(box);
    }
}

void UIGraph::drawLabel(const std::string& text, const Point& pivot)
{
    if (!m_font) return;
    // The push and pop confine the rotation to this label; without the pop it would also turn what
    // is drawn afterwards.
    g_drawPool.pushTransformMatrix();
    g_drawPool.rotate(pivot, -std::numbers::pi_v<float> / 2);
    // The text is centred in a 100 by 16 box around the pivot, so after the quarter turn the
    // label's middle still lies on the pivot.
    const Rect box(Point(pivot.x - 50, pivot.y - 8), Point(pivot.x + 49, pivot.y + 7));
    // Eight dark copies, each shifted by one pixel, form an outline. They have to be drawn before
    // the label itself, which goes on top.
    static constexpr Point Diagonals[]{{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    static constexpr Point Sides[]{{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    for (const Point& offset : Diagonals)
        m_font->drawText(text, box.translated(offset), Color(0, 0, 0, 200), Fw::AlignCenter);
    for (const Point& offset : Sides)
        m_font->drawText(text, box.translated(offset), Color(0, 0, 0, 150), Fw::AlignCenter);
    m_font->drawText(text, box, LabelColor, Fw::AlignCenter);
    g_drawPool.popTransformMatrix();
}

void UIGraph::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::ForegroundUI) return;

    if (m_backgroundColor.aF() > MinVisibleAlpha) drawBackground(m_rect);
    drawImage(m_rect);

    if (m_needsUpdate) updateGraph();

    for (const Graph& graph : m_graphs) {
        if (!graph.visible) continue;
        // The action captures copies, not references, since the graphs may move or be cleared
        // before it runs.
        g_drawPool.addAction([points = graph.points, width = graph.width, color = graph.lineColor] {
            // One buffer for the whole run: line strips are queued every frame.
            static std::vector<float> vertices;
            vertices.resize(points.size() * 2);
            for (size_t i = 0; i < points.size(); ++i) {
                vertices[2 * i] = static_cast<float>(points[i].x);
                vertices[2 * i + 1] = static_cast<float>(points[i].y);
            }
            g_painter->setColor(color);
            g_painter->drawLine(vertices.data(), static_cast<int>(points.size()), width);
        });
    }

    if (m_showInfo && hasState(Fw::HoverState)) {
        const int mouseX = g_window.getMousePosition().x;
        bool changed = false;
        for (Graph& graph : m_graphs) {
            if (!graph.visible) continue;
            // The |= does not short-circuit, so updateInfo runs for every visible graph even after
            // one has changed.
            changed |= updateInfo(graph, mouseX);
            g_drawPool.addAction(
                [line = std::vector<Point>{graph.infoLine[0], graph.infoLine[1]}, color = graph.infoLineColor] {
                    const float vertices[]{static_cast<float>(line[0].x), static_cast<float>(line[0].y),
                                           static_cast<float>(line[1].x), static_cast<float>(line[1].y)};
                    g_painter->setColor(color);
                    g_painter->drawLine(vertices, 2, 1);
                });
        }
        if (changed) resolveOverlaps();
        // Separate passes set the stacking: indicators cover the mouse lines, and the readout
        // boxes cover the indicators of all graphs.
        for (const Graph& graph : m_graphs) {
            if (!graph.visible || graph.infoIndex < 0) continue;
            g_drawPool.addFilledRect(graph.infoIndicatorBg, Color::white);
            g_drawPool.addFilledRect(graph.infoIndicator, graph.lineColor);
        }
        for (const Graph& graph : m_graphs) {
            if (!graph.visible || graph.infoIndex < 0) continue;
            g_drawPool.addFilledRect(graph.infoRect, graph.textBackground);
            g_drawPool.addFilledRect(graph.infoRectIcon, graph.lineColor);
            if (m_font) m_font->drawText(graph.infoText, graph.infoTextRect, LabelColor, Fw::AlignLeftCenter);
        }
    }

    const Rect content = getPaddingRect();
    if (!m_title.empty() && m_font) m_font->drawText(m_title, content, LabelColor, Fw::AlignTopCenter);

    if (m_showLabels) {
        // Labels sit left of the content, and turned they reach about 8 pixels to either side of
        // this x, so the left padding must leave room for them.
        const int x = content.left() - 10;
        drawLabel(m_maxLabel, Point(x, content.top()));
        drawLabel(m_minLabel, Point(x, content.bottom()));
        drawLabel(m_avgLabel, Point(x, content.top() + (content.bottom() - content.top()) / 2));
    }

    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}
