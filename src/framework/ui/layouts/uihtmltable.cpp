/*
 * Sizes a table and its parts in two separate passes, with no state kept between them but the
 * sizes written to the widgets. The grid pass gathers the rows, places the cells on a column grid
 * with their spans, turns their preferred widths into column widths, fits those to the room there
 * is and writes the sizes back, heights going from the cells up to the table. The column pass
 * takes a cell's index in its row as its column and overwrites the widths of the cell rects. Both
 * start from the table's current rect and the sizes its content already has, so these have to be
 * set before.
 */
#include "framework/ui/layouts/uihtmltable.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framework/html/htmlnode.h"
#include "framework/stdext/string.h"
#include "framework/ui/layouts/uicsslength.h"
#include "framework/ui/layouts/uihtmllayout.h"
#include "framework/ui/layouts/uihtmlsizepass.h"
#include "framework/ui/uiwidget.h"

namespace {

// The occupancy and width lists grow with the spans, so the cap keeps one cell from adding more
// than 1000 columns to the grid.
constexpr int32_t MaxSpan = 1000;

bool isColumnDisplay(DisplayType display)
{
    return display == DisplayType::TableColumnGroup || display == DisplayType::TableColumn;
}

bool isRowGroup(DisplayType display)
{
    return display == DisplayType::TableRowGroup || display == DisplayType::TableHeaderGroup ||
           display == DisplayType::TableFooterGroup;
}

} // namespace

// A null node, an empty attribute, zero and negative numbers all give 1, so the layout can divide
// by a span and step by it without a check; 5000 gives 1000.
int32_t HtmlTableLayout::readSpanAttribute(const HtmlNodePtr& node, std::string_view name, std::string_view alternative)
{
    if (!node) return 1;
    std::string text = node->getAttr(name);
    if (text.empty() && !alternative.empty()) text = node->getAttr(alternative);
    if (text.empty()) return 1;
    const int64_t span = stdext::to_rounded_int(text);
    if (span <= 0) return 1;
    return static_cast<int32_t>(std::min<int64_t>(span, MaxSpan));
}

// An empty rect gives 0, which the grid pass takes as unknown room: percentages of it are not
// resolved and columns are not stretched to it.
int32_t HtmlTableLayout::contentWidth(const UIWidget& w)
{
    return std::max(0, w.getRect().width() > 0 ? w.getRect().width() - w.getPaddingLeft() - w.getPaddingRight() : 0);
}
int32_t HtmlTableLayout::hPaddings(const UIWidget& w)
{
    return w.getPaddingLeft() + w.getPaddingRight();
}
int32_t HtmlTableLayout::vPaddings(const UIWidget& w)
{
    return w.getPaddingTop() + w.getPaddingBottom();
}
int32_t HtmlTableLayout::hMargins(const UIWidget& w)
{
    return w.getMarginLeft() + w.getMarginRight();
}
int32_t HtmlTableLayout::vMargins(const UIWidget& w)
{
    return w.getMarginTop() + w.getMarginBottom();
}

// The width recorded as applied is read back from the rect, so setWidth has to come first.
void HtmlTableLayout::applyWidth(UIWidget& w, int32_t width)
{
    w.setWidth(width);
    markApplied(w.layoutCssWidth(), rectWidth(w));
}

void HtmlTableLayout::applyHeight(UIWidget& w, int32_t height)
{
    w.setHeight(height);
    markApplied(w.layoutCssHeight(), rectHeight(w));
}

// The table's rows, then each group's rows with the groups in reverse order.
std::vector<HtmlTableLayout::Row> HtmlTableLayout::collectRows(const UIWidget& table, std::vector<UIWidget*>& groups)
{
    // Rows and groups are plain pointers to children the tree owns, so they hold only while the
    // pass leaves the tree's structure alone. A row's group number is an index into `groups`,
    // which layout uses again to add up the group heights.
    std::vector<Row> rows;
    for (const UIWidgetPtr& child : table.getChildren()) {
        if (child->getDisplay() == DisplayType::TableRow) rows.push_back({child.get(), -1, {}});
        if (isRowGroup(child->getDisplay())) groups.push_back(child.get());
    }
    for (int g = static_cast<int>(groups.size()) - 1; g >= 0; --g)
        for (const UIWidgetPtr& child : groups[g]->getChildren())
            if (child->getDisplay() == DisplayType::TableRow) rows.push_back({child.get(), g, {}});
    return rows;
}

// The result is an outer width, because a column has to hold the cell's padding and margins too.
// `fixed` is set for a px width and for a percentage of a known table width: 25% of 400 gives 100
// plus the edges. With a table width of 0 a percentage falls through to the current size, and the
// column stays free to take spare room.
int32_t HtmlTableLayout::preferredWidth(const UIWidget& cell, int32_t tableWidth, bool& fixed)
{
    fixed = true;
    const int32_t edges = hPaddings(cell) + hMargins(cell);
    if (cell.getCssWidth().unit == CssLength::Pixels) return edges + cell.getCssWidth().value;
    if (cell.getCssWidth().unit == CssLength::Percent && tableWidth > 0)
        return edges + static_cast<int32_t>(std::lround(tableWidth * cell.getCssWidth().value * 0.01));
    fixed = false;
    // The computed CSS value serves until the cell has a valid rect; a negative width counts as 0.
    const int32_t width = cell.getRect().isValid() ? cell.getRect().width() : cell.getCssWidth().computed;
    return edges + std::max(width, 0);
}

// The result includes the vertical padding. An auto height comes from flowing the children into
// lines as wide as the cell's content: with 100 available, three inline children of 40 by 10 put
// two on the first line, as 80 + 40 exceeds 100, and one on the second, which gives 20 plus the
// padding.
int32_t HtmlTableLayout::cellHeight(const UIWidget& cell)
{
    if (cell.getCssHeight().unit == CssLength::Pixels) return std::max(0, cell.getCssHeight().value) + vPaddings(cell);
    if (!isAutoOrFit(cell.getCssHeight())) return std::max(0, rectHeight(cell)) + vPaddings(cell);
    const int32_t available = contentWidth(cell);
    int32_t height = 0;
    int32_t lineWidth = 0;
    int32_t lineHeight = 0;
    int counted = 0;
    for (const UIWidgetPtr& child : cell.getChildren()) {
        // Children out of the flow take no room in the lines, and a cell that holds nothing else
        // is measured by its own text below.
        if (child->getDisplay() == DisplayType::None || !child->isInHtmlFlow() || child->cssBox().isFloated() ||
            child->cssBox().isAbsolute())
            continue;
        ++counted;
        const int32_t outerWidth = rectWidth(*child) + hMargins(*child);
        const int32_t outerHeight = std::max(0, rectHeight(*child) + vMargins(*child));
        // A block-level child closes the open line, so the line's height is added along with its
        // own and the next inline child starts a new line.
        if (isBlockLevelDisplay(child->getDisplay())) {
            height += lineHeight + outerHeight;
            lineWidth = 0;
            lineHeight = 0;
            continue;
        }
        // A child wider than the cell stays on the line it opens; wrapping needs something before
        // it on the line.
        if (lineWidth > 0 && available < lineWidth + outerWidth) {
            height += lineHeight;
            lineWidth = 0;
            lineHeight = 0;
        }
        lineWidth += outerWidth;
        lineHeight = std::max(lineHeight, outerHeight);
    }
    // Without children only the cell's own text has a height: its current height is the
    // row height of the last pass, and taking it would keep a row from ever shrinking.
    if (counted == 0) height = cell.getText().empty() ? 0 : cell.getTextSize().height();
    // The last line is still open when the loop ends, so its height is added here.
    return std::max(0, counted ? height + lineHeight : height) + vPaddings(cell);
}

// Scales columns into target; the first ones take the rounding pixels.
void HtmlTableLayout::scale(std::vector<int32_t>& widths, const std::vector<bool>& chosen, int32_t target)
{
    int64_t total = 0;
    for (std::size_t i = 0; i < widths.size(); ++i)
        if (chosen[i]) total += widths[i];
    // Columns that are all 0 have no proportions to keep, and the division below needs a total
    // above 0.
    if (total <= 0 || target <= 0) return;
    int64_t sum = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (!chosen[i]) continue;
        // The product is taken in 64 bits and rounded down, but no chosen column falls below 1.
        // Widths 50, 30 and 20 scaled to 33 become 16, 9 and 6; the loop below hands out the 2
        // missing pixels for 17, 10 and 6. The minimum of 1 can leave the sum above the target
        // when columns are very narrow.
        widths[i] = std::max<int32_t>(1, static_cast<int32_t>(target * int64_t{widths[i]} / total));
        sum += widths[i];
    }
    for (std::size_t i = 0; i < widths.size() && sum < target; ++i)
        if (chosen[i]) {
            ++widths[i];
            ++sum;
        }
}

// Cell heights are measured while the cells are placed, before this pass writes any width, so they
// follow the cell widths found on entry. Column widths are settled only after every cell has its
// place, because a later row can still widen a column or add one.
void HtmlTableLayout::layout(UIWidget& table)
{
    std::vector<UIWidget*> groups;
    std::vector<Row> rows = collectRows(table, groups);
    if (rows.empty()) return;
    const int32_t available = contentWidth(table);

    // For each column, how many rows from the current one on are covered by the cells placed so
    // far; 0 means the column is free.
    std::vector<int32_t> occupancy;
    int32_t gridWidth = 0;
    const int32_t rowCount = static_cast<int32_t>(rows.size());
    for (int32_t k = 0; k < rowCount; ++k) {
        int32_t x = 0;
        for (const UIWidgetPtr& child : rows[k].row->getChildren()) {
            if (child->getDisplay() != DisplayType::TableCell) continue;
            UIWidget& cell = *child;
            const int32_t colspan = readSpanAttribute(cell.getHtmlNode(), "colspan", {});
            // Finds the first run of free columns that holds the whole colspan by jumping past the
            // last taken one. With occupancy 1, 0, 1, 0, 0 and a colspan of 2, x goes from 0 to 1
            // to 3. Columns added by the resize are free, so the search ends.
            for (;;) {
                if (static_cast<int32_t>(occupancy.size()) < x + colspan) occupancy.resize(x + colspan, 0);
                int32_t taken = -1;
                for (int32_t c = x; c < x + colspan; ++c)
                    if (occupancy[c] != 0) taken = c;
                if (taken < 0) break;
                x = taken + 1;
            }
            gridWidth = std::max(gridWidth, x + colspan);
            // The cut to the rows left keeps rowHeights[k + r] in range further down: a rowspan of
            // 5 in the second-last row becomes 2.
            const int32_t rowspan =
                std::max(1, std::min(readSpanAttribute(cell.getHtmlNode(), "rowspan", "colrows"), rowCount - k));
            bool fixed = false;
            const int32_t preferred = preferredWidth(cell, available, fixed);
            rows[k].cells.push_back({&cell, x, colspan, rowspan, preferred, fixed, cellHeight(cell)});
            for (int32_t c = x; c < x + colspan; ++c) occupancy[c] = std::max(occupancy[c], rowspan);
            x += colspan;
        }
        // One row is done: a rowspan of 1 drops to 0 and frees its columns for the next row, while
        // a rowspan of 2 leaves 1 and still blocks them there.
        for (int32_t& taken : occupancy)
            if (taken > 0) --taken;
    }
    if (gridWidth == 0) return;

    std::vector<int32_t> widths(gridWidth, 0);
    std::vector<bool> fixed(gridWidth, false);
    const auto spanOf = [&](const CellRecord& record) { return std::min(record.colspan, gridWidth - record.column); };
    for (const Row& row : rows)
        for (const CellRecord& record : row.cells) {
            const int32_t n = spanOf(record);
            // A spanning cell asks the same of each of its columns, rounded up so that together
            // they hold it: 100 over 3 columns asks for 34 each.
            const int32_t share = n == 1 ? record.preferredWidth : (record.preferredWidth + n - 1) / n;
            for (int32_t c = record.column; c < record.column + n; ++c) {
                widths[c] = std::max(widths[c], share);
                if (record.fixed) fixed[c] = true;
            }
        }

    const auto sum = [&] {
        int64_t total = 0;
        for (const int32_t width : widths) total += width;
        return total;
    };
    const bool allFixed = std::all_of(fixed.begin(), fixed.end(), [](bool f) { return f; });
    // Spare room goes in equal parts to the columns without a fixed width, or to all when every
    // column is fixed, so `takers` is never empty here. The first ones take the remainder: 10
    // pixels over 3 columns add 4, 3 and 3.
    if (const int64_t total = sum(); available > 0 && total < available) {
        std::vector<int32_t> takers;
        for (int32_t c = 0; c < gridWidth; ++c)
            if (!fixed[c] || allFixed) takers.push_back(c);
        const int64_t rest = available - total;
        const int64_t m = static_cast<int64_t>(takers.size());
        for (int64_t i = 0; i < m; ++i) widths[takers[i]] += static_cast<int32_t>(rest / m + (i < rest % m ? 1 : 0));
    }

    bool squeezed = false;
    const UIWidgetPtr parent = table.getParent();
    const bool shrinks =
        isAutoOrFit(table.getCssWidth()) || (table.getCssWidth().unit == CssLength::Percent && available > 0);
    // A table with an auto or percent width may be narrowed, one with a px width keeps its column
    // sum. The limit is its own content width for a percentage, otherwise the parent's content
    // width less the table's positive margins and its padding.
    if (shrinks && parent) {
        const int32_t target = table.getCssWidth().unit == CssLength::Percent
                                   ? available
                                   : contentWidth(*parent) - std::max(table.getMarginLeft(), 0) -
                                         std::max(table.getMarginRight(), 0) - hPaddings(table);
        if (target > 0 && target < sum()) {
            int64_t fixedWidth = 0;
            for (int32_t c = 0; c < gridWidth; ++c)
                if (fixed[c]) fixedWidth += widths[c];
            // Fixed columns give way only when they fill the target by themselves or there are no
            // others. Otherwise the loose ones share what is left: with a target of 300, a fixed
            // 100 and loose columns of 200 and 100, the loose ones become 134 and 66.
            if (fixedWidth >= target || allFixed) {
                scale(widths, std::vector<bool>(gridWidth, true), target);
                squeezed = std::any_of(fixed.begin(), fixed.end(), [](bool f) { return f; });
            } else {
                std::vector<bool> loose(gridWidth);
                for (int32_t c = 0; c < gridWidth; ++c) loose[c] = !fixed[c];
                scale(widths, loose, static_cast<int32_t>(target - fixedWidth));
            }
        }
    }

    const int32_t a = static_cast<int32_t>(std::min<int64_t>(sum(), INT32_MAX));
    // The rect holds the table's paddings around its columns and rows, as a px size does.
    if (isAutoOrFit(table.getCssWidth()) && hPaddings(table) + a > 0) applyWidth(table, hPaddings(table) + a);

    for (Row& row : rows) {
        if (a >= 1 && isRelativeLength(row.row->getCssWidth())) applyWidth(*row.row, a);
    }
    std::vector<int32_t> rowHeights(rows.size(), 0);
    for (std::size_t k = 0; k < rows.size(); ++k)
        for (const CellRecord& record : rows[k].cells) {
            UIWidget& cell = *record.cell;
            int64_t s = 0;
            for (int32_t c = record.column; c < record.column + spanOf(record); ++c) s += widths[c];
            // The column sum is an outer width, so margins and padding come off before it is
            // written to the cell, the reverse of what preferredWidth added.
            const int32_t w =
                std::max(0, std::max<int32_t>(static_cast<int32_t>(s) - hMargins(cell), 0) - hPaddings(cell));
            // A px cell is narrowed only when the fixed columns were squeezed, and by a plain
            // setWidth, so nothing is marked as applied on its CSS width.
            if (isRelativeLength(cell.getCssWidth()) && s > 0)
                applyWidth(cell, w);
            else if (cell.getCssWidth().unit == CssLength::Pixels && squeezed && w < rectWidth(cell))
                cell.setWidth(w);
            // A cell over several rows asks an equal part of each, rounded up: a height of 50 over
            // 3 rows asks for 17 each.
            const int32_t share =
                record.rowspan > 1 ? (record.height + record.rowspan - 1) / record.rowspan : record.height;
            for (int32_t r = 0; r < record.rowspan; ++r) rowHeights[k + r] = std::max(rowHeights[k + r], share);
        }
    // Heights are handed out in a loop of their own because a later cell can still raise a row,
    // and a rowspan raises rows below its own.
    for (std::size_t k = 0; k < rows.size(); ++k)
        for (const CellRecord& record : rows[k].cells)
            if (rowHeights[k] > 0 && isAutoOrFit(record.cell->getCssHeight()))
                applyHeight(*record.cell, std::max(rowHeights[k] - vPaddings(*record.cell), 0));

    std::vector<int32_t> groupHeights(groups.size(), 0);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        UIWidget& row = *rows[k].row;
        int32_t height = 0;
        // A row with its own CSS height keeps it, yet its group counts the height its cells need.
        // When the cells need none, the row's present height is counted.
        if (isAutoOrFit(row.getCssHeight()) && rowHeights[k] > 0) {
            applyHeight(row, rowHeights[k]);
            height = rowHeights[k];
        } else if (!isAutoOrFit(row.getCssHeight()) && rowHeights[k] > 0) {
            height = rowHeights[k];
        } else {
            height = std::max(0, row.getRect().isValid() ? row.getRect().height() : row.getCssHeight().computed);
        }
        if (rows[k].group >= 0) groupHeights[rows[k].group] += vPaddings(row) + vMargins(row) + height;
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (a >= 1 && isRelativeLength(groups[g]->getCssWidth())) applyWidth(*groups[g], a);
        if (groupHeights[g] > 0 && isAutoOrFit(groups[g]->getCssHeight())) applyHeight(*groups[g], groupHeights[g]);
    }
    for (const UIWidgetPtr& child : table.getChildren())
        if (child->getDisplay() == DisplayType::TableCaption && a >= 1 && isRelativeLength(child->getCssWidth()))
            applyWidth(*child, a);

    // Column groups and columns span the table's height instead of stacking in it:
    // counting them would grow the table on every pass.
    int64_t height = 0;
    // This sum reads the rects of the rows and groups, so it has to follow the loops that set
    // their heights.
    for (const UIWidgetPtr& child : table.getChildren())
        if ((child->getDisplay() == DisplayType::Table || isTablePartDisplay(child->getDisplay())) &&
            !isColumnDisplay(child->getDisplay()))
            height += std::max(rectHeight(*child), 0) + vPaddings(*child) + vMargins(*child);
    if (height > 0 && isAutoOrFit(table.getCssHeight()))
        applyHeight(table, static_cast<int32_t>(std::min<int64_t>(vPaddings(table) + height, INT32_MAX)));
}

// The rows of the column pass: the table's own and its groups', in child order.
std::vector<UIWidget*> HtmlTableLayout::columnRows(const UIWidget& table)
{
    std::vector<UIWidget*> rows;
    for (const UIWidgetPtr& child : table.getChildren()) {
        if (child->getDisplay() == DisplayType::TableRow) rows.push_back(child.get());
        if (isRowGroup(child->getDisplay()))
            for (const UIWidgetPtr& row : child->getChildren())
                if (row->getDisplay() == DisplayType::TableRow) rows.push_back(row.get());
    }
    return rows;
}

// The limit keeps the cell index within the column lists of the caller.
std::vector<UIWidget*> HtmlTableLayout::cellsOf(const UIWidget& row, int32_t limit)
{
    std::vector<UIWidget*> cells;
    for (const UIWidgetPtr& child : row.getChildren())
        if (child->getDisplay() == DisplayType::TableCell && static_cast<int32_t>(cells.size()) < limit)
            cells.push_back(child.get());
    return cells;
}

// Estimates the width from the children's px widths, or else from the widest grandchild; a child
// with neither counts its positive margins alone. Padding is added only around actual content, so
// an empty cell gives 0 and asks for nothing.
int32_t HtmlTableLayout::cellContentWidth(const UIWidget& cell)
{
    int32_t widest = 0;
    for (const UIWidgetPtr& child : cell.getChildren()) {
        if (!child->isExplicitlyVisible()) continue;
        int32_t width = std::max(child->getMarginLeft(), 0) + std::max(child->getMarginRight(), 0);
        if (child->getCssWidth().unit == CssLength::Pixels) {
            width += std::max(child->getCssWidth().value, 0);
        } else if (!child->getChildren().empty()) {
            int32_t inner = 0;
            for (const UIWidgetPtr& grandChild : child->getChildren())
                inner = std::max(inner, HtmlSizePass::fitContentWidth(*grandChild, 1));
            width += inner >= 1 ? inner + hPaddings(*child) : 0;
        }
        widest = std::max(widest, width);
    }
    return widest >= 1 ? widest + hPaddings(cell) : 0;
}

// Room is given out in order of priority: px widths, then percentages, then columns whose content
// exceeds an equal share, then the rest evenly. A 0 in `final` marks a column that is still
// undecided, and the later steps rely on that.
void HtmlTableLayout::columns(UIWidget& table)
{
    const int32_t n = table.getRect().width() > 0 ? table.getRect().width() - hPaddings(table) : 0;
    if (n < 1) return;
    const int32_t count = countTableColumns(table);
    if (count <= 0) return;
    std::vector<int32_t> fixedWidth(count, -1), percent(count, 0), content(count, 0), final(count, 0);
    const std::vector<UIWidget*> rows = columnRows(table);
    for (UIWidget* row : rows) {
        const std::vector<UIWidget*> cells = cellsOf(*row, count);
        for (std::size_t j = 0; j < cells.size(); ++j) {
            const UIWidget& cell = *cells[j];
            if (cell.getCssWidth().unit == CssLength::Pixels && cell.getCssWidth().value > 0)
                fixedWidth[j] = std::max(fixedWidth[j], cell.getCssWidth().value + hPaddings(cell));
            else if (cell.getCssWidth().unit == CssLength::Percent && cell.getCssWidth().value > 0)
                percent[j] = std::max(percent[j], cell.getCssWidth().value);
            else
                content[j] = std::max(content[j], cellContentWidth(cell));
        }
    }
    int64_t rest = n;
    for (int32_t j = 0; j < count; ++j)
        if (fixedWidth[j] >= 0) {
            final[j] = fixedWidth[j];
            rest -= fixedWidth[j];
        }
    // A px width anywhere in the column wins over a percentage. A percentage that comes to less
    // than one pixel leaves the column undecided.
    for (int32_t j = 0; j < count; ++j)
        if (percent[j] > 0 && final[j] == 0) {
            final[j] = static_cast<int32_t>(int64_t{n} * percent[j] / 100);
            if (final[j] < 1) final[j] = 0;
            rest -= final[j];
        }
    // Each round settles the columns whose content is wider than the equal share, which shrinks
    // the share for the others, until a round settles none. With 300 pixels and contents of 150,
    // 80 and 20, the share is 100 and the first takes 150, then it is 75 and the second takes 80,
    // and the third is left with 70.
    for (bool changed = true; changed;) {
        changed = false;
        const int64_t open = std::count(final.begin(), final.end(), 0);
        if (open == 0) break;
        const int64_t share = std::max<int64_t>(rest / open, 0);
        for (int32_t j = 0; j < count; ++j)
            if (final[j] == 0 && content[j] > share) {
                final[j] = content[j];
                rest -= content[j];
                changed = true;
            }
    }
    if (const int64_t open = std::count(final.begin(), final.end(), 0); open > 0) {
        const int64_t share = std::max<int64_t>(rest / open, 0);
        // The remainder of the division is smaller than the number of open columns, so one extra
        // pixel for each of the first ones uses it up.
        int64_t extra = std::max<int64_t>(rest - share * open, 0);
        for (int32_t j = 0; j < count; ++j)
            if (final[j] == 0) {
                final[j] = static_cast<int32_t>(share + (extra > 0 ? 1 : 0));
                if (extra > 0) --extra;
            }
    }
    int64_t total = 0;
    for (const int32_t width : final) total += width;
    // Columns that ask for too much are scaled down together, and rounding is corrected by at most
    // one pixel per column: three columns of 50 in 100 become 33 each, then 34, 33 and 33. Columns
    // that come to less than the table's width are not stretched.
    if (total > n) {
        int64_t scaled = 0;
        for (int32_t& width : final) {
            width = std::max<int32_t>(1, static_cast<int32_t>(std::floor(static_cast<double>(n) / total * width)));
            scaled += width;
        }
        for (int32_t j = 0; j < count && scaled != n; ++j) {
            if (scaled < n) {
                ++final[j];
                ++scaled;
            } else if (final[j] > 1) {
                --final[j];
                --scaled;
            }
        }
    }
    // Every listed cell gets its column's width less its padding, also one with a px width. Only
    // the rect changes; nothing is marked as applied on the CSS width.
    for (UIWidget* row : rows) {
        const std::vector<UIWidget*> cells = cellsOf(*row, count);
        for (std::size_t j = 0; j < cells.size(); ++j) {
            Rect rect = cells[j]->getRect();
            rect.setWidth(std::max(final[j] - hPaddings(*cells[j]), 0));
            cells[j]->setRect(rect);
        }
    }
}

// Cells are counted, not the columns they span: a row of two cells counts 2 even when one has a
// colspan of 3.
int32_t HtmlTableLayout::countTableColumns(const UIWidget& table)
{
    int32_t widest = 0;
    for (UIWidget* row : columnRows(table))
        widest = std::max(widest, static_cast<int32_t>(cellsOf(*row, INT32_MAX).size()));
    return widest;
}

void HtmlTableLayout::layoutTable(UIWidget& table)
{
    if (table.getDisplay() != DisplayType::Table) return;
    // Holds the table until the pass returns, even if its last other owner lets go while sizes are
    // being set.
    const UIWidgetPtr keepAlive = table.self();
    layout(table);
}

void HtmlTableLayout::computeAndApplyTableColumns(UIWidget& table)
{
    if (table.getDisplay() != DisplayType::Table) return;
    const UIWidgetPtr keepAlive = table.self();
    columns(table);
}
