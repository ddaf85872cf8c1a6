#pragma once

#include <cstdint>
#include <string>

#include "framework/ui/uiwidget.h"

// CSS keywords as the widget's enumeration values. None fails: an unknown
// keyword gives the enumeration's default member.
namespace cssvalue {

// CSS pixels beyond this are held at it: the layout adds lengths, margins, paddings, gaps and
// offsets of many boxes in 32 bits, and a page's number must not overflow those sums.
inline constexpr int64_t kMaxPixels = 1 << 20;
inline int32_t clampPixels(int64_t value)
{
    return static_cast<int32_t>(value < -kMaxPixels ? -kMaxPixels : value > kMaxPixels ? kMaxPixels : value);
}

enum FlexDirection : uint8_t
{
    FlexRow = 0,
    FlexRowReverse = 1,
    FlexColumn = 2,
    FlexColumnReverse = 3
};
enum FlexWrap : uint8_t
{
    FlexNoWrap = 0,
    FlexWrapOn = 1,
    FlexWrapReverse = 2
};
enum JustifyContent : uint8_t
{
    JustifyFlexStart = 0,
    JustifyFlexEnd = 1,
    JustifyCenter = 2,
    JustifySpaceBetween = 3,
    JustifySpaceAround = 4,
    JustifySpaceEvenly = 5
};
enum AlignItems : uint8_t
{
    ItemsStretch = 0,
    ItemsFlexStart = 1,
    ItemsFlexEnd = 2,
    ItemsCenter = 3,
    ItemsBaseline = 4
};
enum AlignContent : uint8_t
{
    ContentStretch = 0,
    ContentFlexStart = 1,
    ContentFlexEnd = 2,
    ContentCenter = 3,
    ContentSpaceBetween = 4,
    ContentSpaceAround = 5,
    ContentSpaceEvenly = 6
};
enum AlignSelf : uint8_t
{
    SelfAuto = 0,
    SelfStretch = 1,
    SelfFlexStart = 2,
    SelfFlexEnd = 3,
    SelfCenter = 4,
    SelfBaseline = 5
};
enum FlexBasisType : uint8_t
{
    BasisAuto = 0,
    BasisLength = 1,
    BasisPercent = 2,
    BasisContent = 3
};

uint8_t parseFlexDirection(std::string text);
uint8_t parseFlexWrap(std::string text);
uint8_t parseJustifyContent(std::string text);
uint8_t parseAlignItems(std::string text);
uint8_t parseAlignContent(std::string text);
uint8_t parseAlignSelf(std::string text);
// Empty or "normal": 0; else the lenient integer, a trailing "px" removed.
int32_t parseGapLength(std::string text);
FlexBasis parseFlexBasis(std::string text);

} // namespace cssvalue
