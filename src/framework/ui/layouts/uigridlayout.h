#pragma once

#include <cstdint>

#include "framework/stdext/size.h"
#include "framework/ui/layouts/uilayout.h"

// Equal cells row by row; each visible child is stretched to its cell less its margins.
class UIGridLayout : public UILayout
{
public:
    using UILayout::UILayout;

    void applyStyle(const KLMLNodePtr& styleNode) override;
    bool isUIGridLayout() override { return true; }

    void setCellSize(const Size& size);
    void setCellWidth(int32_t width);
    void setCellHeight(int32_t height);
    void setCellSpacing(uint8_t spacing);
    void setNumColumns(uint8_t columns);
    void setNumLines(uint16_t lines);
    void setAutoSpacing(bool autoSpacing);
    void setFitChildren(bool fitChildren);
    void setFlow(bool flow);
    const Size& getCellSize() const { return m_cellSize; }
    uint8_t getCellSpacing() const { return m_cellSpacing; }
    uint8_t getNumColumns() const { return m_numColumns; }
    uint16_t getNumLines() const { return m_numLines; }
    bool isAutoSpacing() const { return m_autoSpacing; }
    bool isFitChildren() const { return m_fitChildren; }
    bool isFlow() const { return m_flow; }

protected:
    bool internalUpdate() override;

private:
    // Flow mode rewrites the column and line counts on every pass.
    int32_t flowColumns(int32_t contentWidth);

    Size m_cellSize{16, 16};
    uint8_t m_cellSpacing{0};
    uint8_t m_numColumns{1};
    uint16_t m_numLines{0};
    bool m_autoSpacing{false};
    bool m_fitChildren{false};
    bool m_flow{false};
};
