#include "framework/ui/uiwidget.h"

// The state rules (derived bits, their propagation through the subtree, the
// deferred sibling-position pass and the state styles) join here; until then
// a widget keeps the states it was given.

void UIWidget::updateState(Fw::WidgetState, bool) {}

void UIWidget::updateStates() {}

void UIWidget::updateChildrenIndexStates() {}
