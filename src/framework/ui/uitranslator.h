#pragma once

#include <cstdint>
#include <string>

#include "framework/const.h"
#include "framework/ui/declarations.h"

// Words of style values as enumeration values. None fails: an unknown word
// gives the fallback named beside each function.

// Lower-cased, all white space removed; 0 for an unknown word.
uint32_t translateAlignment(std::string text);
// Lower-cased only; top-left (5) for an unknown word.
int32_t translatePlacement(std::string text);
// Lower-cased, all white space removed; AnchorNone for an unknown word.
Fw::AnchorEdge translateAnchorEdge(std::string text);
// Lower-cased and trimmed; InvalidState (as -1) for an unknown word.
int32_t translateState(std::string text);
// Lower-cased and trimmed; AutoFocusNone for an unknown word.
Fw::AutoFocusPolicy translateAutoFocusPolicy(std::string text);
