#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "framework/ui/uiwidget.h"

// Line graphs of integer series inside the padded rectangle, with side labels (maximum, average,
// minimum), a title and, while hovered, a readout of the value nearest the mouse column.
class UIGraph : public UIWidget
{
public:
    static std::shared_ptr<UIGraph> create() { return std::make_shared<UIGraph>(); }

    void drawSelf(DrawPoolType drawPane) override;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;
    void onLayoutUpdate() override;
    void onVisibilityChange(bool visible) override;

    // Scripts address graphs from 1; every setter below ignores other indexes with a warning. Indexes are
    // 64 bits wide: a script's index (up to 2^53) is never cut to another graph's.
    size_t createGraph();
    size_t getGraphsCount() const { return m_graphs.size(); }
    void clear();
    void addValue(int64_t index, int value, bool ignoreSmallValues = false);
    void setCapacity(int capacity);
    void setTitle(std::string_view title) { m_title = title; }
    void setShowLabels(bool show) { m_showLabels = show; }
    void setShowInfo(bool show) { m_showInfo = show; }
    void setLineWidth(int64_t index, int width);
    void setLineColor(int64_t index, const Color& color);
    void setInfoText(int64_t index, std::string_view text);
    void setInfoLineColor(int64_t index, const Color& color);
    void setTextBackground(int64_t index, const Color& color);
    void setGraphVisible(int64_t index, bool visible);

    std::vector<int> getValues(int64_t index) const;
    const std::string& getMinLabel() const { return m_minLabel; }
    const std::string& getMaxLabel() const { return m_maxLabel; }
    const std::string& getAverageLabel() const { return m_avgLabel; }

    static std::string formatNumber(int value);

protected:
    struct Graph
    {
        std::vector<Point> points;
        std::deque<int> values;
        Point infoLine[2];
        Rect infoRectBg;
        Rect infoTextRect;
        Rect infoRect;
        Rect infoRectIcon{0, 0, 10, 10};
        Rect infoIndicator{0, 0, 5, 5};
        Rect infoIndicatorBg{0, 0, 7, 7};
        std::string infoText;
        std::string infoValue{"Value: "};
        Color infoLineColor{Color::white};
        Color textBackground{0, 0, 0, 100};
        Color lineColor{Color::white};
        int width{1};
        int infoIndex{-1};
        bool visible{true};
    };

    // Rebuilds the points and labels; postponed while the rectangle is invalid.
    void updateGraph();
    // The readout of one graph for the mouse column; true when it changed.
    bool updateInfo(Graph& graph, int mouseX);
    // Moves the readout boxes apart, in graph order.
    void resolveOverlaps();

    const std::vector<Graph>& graphs() const { return m_graphs; }

private:
    Graph* graphAt(int64_t index, std::string_view method);
    void drawLabel(const std::string& text, const Point& pivot);

    std::string m_minLabel;
    std::string m_maxLabel;
    std::string m_avgLabel;
    std::string m_title;
    bool m_showLabels{true};
    bool m_showInfo{true};
    bool m_needsUpdate{false};
    int64_t m_capacity{100};
    // Small values addValue dropped in a row, counted across all graphs.
    uint64_t m_skippedSmall{0};
    std::vector<Graph> m_graphs;
};
