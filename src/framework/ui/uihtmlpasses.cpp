#include "framework/ui/uiwidget.h"

// Empty until the HTML size and flow passes land; the batch already runs them
// for every queued widget.
void UIWidget::updateHtmlSize() {}

void UIWidget::updateHtmlFlow() {}
