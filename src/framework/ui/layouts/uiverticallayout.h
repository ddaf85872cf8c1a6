#pragma once

#include "framework/ui/layouts/uiboxlayout.h"

// Stacks the visible children top to bottom, or upwards from the bottom edge.
class UIVerticalLayout : public UIBoxLayout
{
public:
    using UIBoxLayout::UIBoxLayout;

    void applyStyle(const KLMLNodePtr& styleNode) override;
    bool isUIVerticalLayout() override { return true; }

    void setAlignBottom(bool alignBottom);
    bool isAlignBottom() const { return m_alignBottom; }

protected:
    bool internalUpdate() override;

private:
    bool m_alignBottom{false};
};
