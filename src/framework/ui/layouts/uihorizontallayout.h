#pragma once

#include "framework/ui/layouts/uiboxlayout.h"

// Stacks the visible children left to right, or leftwards from the right edge.
class UIHorizontalLayout : public UIBoxLayout
{
public:
    using UIBoxLayout::UIBoxLayout;

    void applyStyle(const KLMLNodePtr& styleNode) override;
    bool isUIHorizontalLayout() override { return true; }

    void setAlignRight(bool alignRight);
    bool isAlignRight() const { return m_alignRight; }

protected:
    bool internalUpdate() override;

private:
    bool m_alignRight{false};
};
