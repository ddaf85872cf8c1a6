#pragma once

#include <string>
#include <string_view>

#include "framework/ui/uiwidget.h"

// The text is tested as given: callers lower-case it first. A plain number,
// an empty text or an unknown word is px.
CssUnit parseCssUnit(std::string_view text);
// The text without a "px", "em" or "%" suffix.
std::string stripCssUnit(std::string_view text);

// The display classes the flow and table layouts test.
bool isBlockLevelDisplay(DisplayType display);
// With an auto width the box takes its container's content width.
bool isFullWidthDisplay(DisplayType display);
bool isInlineLevelDisplay(DisplayType display);
bool isFlexContainerDisplay(DisplayType display);
// Placed by the table layout: table-row-group to table-caption.
bool isTablePartDisplay(DisplayType display);
