#include "framework/stdext/exception.h"
#include "framework/ui/uilayout.h"
#include "framework/ui/uiwidget.h"

void UIWidget::setLayout(const UILayoutPtr& layout)
{
    if (!layout) throw stdext::exception("attempt to set a nil layout to a widget");

    const UILayoutPtr oldLayout = m_layout;
    if (oldLayout) oldLayout->disableUpdates();
    layout->setParent(self());
    layout->disableUpdates();

    const std::deque<UIWidgetPtr> children = m_children;
    for (const UIWidgetPtr& child : children) {
        if (oldLayout) oldLayout->removeWidget(child);
        layout->addWidget(child);
    }

    if (oldLayout) {
        oldLayout->enableUpdates();
        oldLayout->setParent(nullptr);
    }
    // The children are placed by the next update of the new layout.
    layout->enableUpdates();
    m_layout = layout;
}
