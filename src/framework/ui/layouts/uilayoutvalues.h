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

// What the flex layout last read of a widget.
struct LayoutValues
{
    DisplayType display{DisplayType::Inline};
    uint8_t positionType{0};
    uint8_t flexDirection{0};
    uint8_t flexWrap{0};
    uint8_t justifyContent{0};
    uint8_t alignItems{0};
    uint8_t alignContent{0};
    int32_t rowGap{0};
    int32_t columnGap{0};
    int32_t order{0};
    float flexGrow{0};
    float flexShrink{1.0f};
    FlexBasis flexBasis;
    uint8_t alignSelf{0};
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
