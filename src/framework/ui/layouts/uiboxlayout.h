#pragma once

#include <cstdint>

#include "framework/ui/layouts/uilayout.h"

// Common base of the stacking layouts: the spacing and the fit-children flag. Places nothing itself.
class UIBoxLayout : public UILayout
{
public:
    using UILayout::UILayout;

    void applyStyle(const KLMLNodePtr& styleNode) override;
    bool isUIBoxLayout() override { return true; }

    void setSpacing(int8_t spacing);
    void setFitChildren(bool fitChildren);
    int8_t getSpacing() const { return m_spacing; }
    bool isFitChildren() const { return m_fitChildren; }

protected:
    bool internalUpdate() override { return false; }
    // One pass of both stacking layouts: along y when vertical, else along x,
    // from the far edge (bottom or right) backwards when fromFarEdge.
    bool stackChildren(bool vertical, bool fromFarEdge);
    // The resize runs once the burst of passes is over; it runs this layout again, which then
    // finds the size matching.
    void deferParentResize(int32_t preferred, bool vertical);

private:
    bool m_fitChildren{false};
    int8_t m_spacing{0};
};
