#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "framework/ui/declarations.h"

// The two table passes that the size pass runs on a table widget: the grid layout, which honours
// column and row spans and sizes the table, its rows, groups and captions and the cells' heights;
// then the column pass, which gives each cell of each row the width of one column. Positions come
// from the flow's anchors.
class HtmlTableLayout
{
public:
    // The grid layout of a table widget; nothing for other displays.
    static void layoutTable(UIWidget& table);
    // The column pass of a table widget; nothing for other displays.
    static void computeAndApplyTableColumns(UIWidget& table);
    // The most table-cell children of one row of the table or of its row groups.
    static int32_t countTableColumns(const UIWidget& table);
    // Table spans from a node's attribute, or its alternative when empty: 1..1000.
    static int32_t readSpanAttribute(const HtmlNodePtr& node, std::string_view name, std::string_view alternative);

private:
    struct CellRecord
    {
        UIWidget* cell;
        int32_t column;
        int32_t colspan;
        int32_t rowspan;
        int32_t preferredWidth;
        bool fixed;
        int32_t height;
    };
    struct Row
    {
        UIWidget* row;
        int group; // index into groups, -1 for a row of the table itself
        std::vector<CellRecord> cells;
        int32_t height{0};
    };

    static void layout(UIWidget& table);
    static void columns(UIWidget& table);
    static std::vector<Row> collectRows(const UIWidget& table, std::vector<UIWidget*>& groups);
    static int32_t preferredWidth(const UIWidget& cell, int32_t tableWidth, bool& fixed);
    static int32_t cellHeight(const UIWidget& cell);
    static void scale(std::vector<int32_t>& widths, const std::vector<bool>& chosen, int32_t target);
    static std::vector<UIWidget*> columnRows(const UIWidget& table);
    static std::vector<UIWidget*> cellsOf(const UIWidget& row, int32_t limit);
    static int32_t cellContentWidth(const UIWidget& cell);
    static void applyWidth(UIWidget& w, int32_t width);
    static void applyHeight(UIWidget& w, int32_t height);
    static int32_t contentWidth(const UIWidget& w);
    static int32_t hPaddings(const UIWidget& w);
    static int32_t vPaddings(const UIWidget& w);
    static int32_t hMargins(const UIWidget& w);
    static int32_t vMargins(const UIWidget& w);
};
