#pragma once

// The CSS lengths and flex values a widget stores and its layouts read.

#include <cstdint>

#include "framework/ui/declarations.h"

// A CSS length; the style parser resolves it into pixels.
struct CssLength
{
    enum Unit : uint8_t
    {
        Auto = 0,
        FitContent = 1,
        Pixels = 2,
        Em = 3,
        Percent = 4
    };

    uint8_t unit{Pixels};
    int32_t value{0};
    int32_t computed{-1}; // the size last given on this axis; -1 until then
    uint32_t stamp{0};    // the size-pass batch that set computed; 0 for never
    bool dirty{false};
};
using CssUnit = CssLength::Unit;

struct FlexBasis
{
    uint8_t unit{CssLength::Auto};
    float value{0};
};

// The CSS properties of one widget's box, written by its CSS setters and read by the layouts
// through the widget's const view.
struct CssBox
{
    DisplayType display{DisplayType::Inline};
    // The display that setConditionIf restores.
    DisplayType savedDisplay{DisplayType::Inline};
    PositionType position{PositionType::Static};
    OverflowType overflow{OverflowType::Hidden};
    FloatType cssFloat{FloatType::None};
    ClearType clear{ClearType::None};
    JustifyItemsType justifyItems{JustifyItemsType::Normal};
    // Cleared for a generated scroll bar: the flow and the anchoring leave it alone.
    bool inFlow{true};
    // A placement (Fw::AlignmentFlag) anchors the widget to its parent's edges instead of the flow.
    int32_t placement{0};
    CssLength width;
    CssLength height;
    CssLength lineHeight;
    CssLength top{CssLength::Auto};
    CssLength right{CssLength::Auto};
    CssLength bottom{CssLength::Auto};
    CssLength left{CssLength::Auto};

    bool isAbsolute() const { return position == PositionType::Absolute; }
    bool isFloated() const { return cssFloat != FloatType::None; }
};

// The flex container and item properties, made for a widget when a flex key first changes one.
struct FlexState
{
    static const FlexState defaults;

    uint8_t flexDirection{0};
    uint8_t flexWrap{0};
    uint8_t justifyContent{0};
    uint8_t alignItems{0};
    uint8_t alignContent{0};
    uint8_t alignSelf{0};
    int32_t rowGap{0};
    int32_t columnGap{0};
    int32_t order{0};
    float flexGrow{0};
    float flexShrink{1.0f};
    FlexBasis flexBasis;
};

// What the flex layout last read of a widget: its flex values and the box values it sizes by.
struct LayoutValues : FlexState
{
    DisplayType display{DisplayType::Inline};
    PositionType positionType{PositionType::Static};
    CssLength cssWidth;
    CssLength cssHeight;
    int32_t minWidth{-1};
    int32_t minHeight{-1};
    int32_t maxWidth{-1};
    int32_t maxHeight{-1};
    bool marginTopAuto{false};
    bool marginBottomAuto{false};
    bool marginLeftAuto{false};
    bool marginRightAuto{false};
};
