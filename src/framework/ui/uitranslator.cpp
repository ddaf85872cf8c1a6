/*
 * Turns words from styles into layout, anchor, state and focus values. Each function normalizes
 * its own copy of the text, then scans a fixed table for an exact match and returns its fallback
 * if there is none. How much white space is removed differs between them, so the same spelling can
 * be known to one and unknown to another.
 */
#include "framework/ui/uitranslator.h"

#include <string_view>
#include <utility>

#include "framework/stdext/string.h"

namespace {

// The comparison is exact, so table words must be written in lower case, as the callers fold their
// text first. The scan stops at the first match, so a repeated word would never reach its second
// entry.
template <typename T, std::size_t N>
T lookup(const std::pair<std::string_view, T> (&table)[N], const std::string& word, T fallback)
{
    for (const auto& [text, value] : table)
        if (text == word) return value;
    return fallback;
}

} // namespace

uint32_t translateAlignment(std::string text)
{
    stdext::tolower(text);
    stdext::eraseWhiteSpace(text);
    static const std::pair<std::string_view, uint32_t> words[] = {
        {"topleft", Fw::AlignTopLeft},         {"topright", Fw::AlignTopRight},   {"bottomleft", Fw::AlignBottomLeft},
        {"bottomright", Fw::AlignBottomRight}, {"left", Fw::AlignLeftCenter},     {"right", Fw::AlignRightCenter},
        {"top", Fw::AlignTopCenter},           {"bottom", Fw::AlignBottomCenter}, {"center", Fw::AlignCenter},
    };
    // The cast is needed: T is deduced from the table and from the fallback, and both must give
    // the same type.
    return lookup(words, text, uint32_t{Fw::AlignNone});
}

// Hyphens are part of these words and spaces stay in, so "Top-Left" matches but "top left" and a
// lone "left" do not. "auto" gives 0, which keeps it apart from an unknown word.
int32_t translatePlacement(std::string text)
{
    stdext::tolower(text);
    static const std::pair<std::string_view, int32_t> words[] = {
        {"", 0},
        {"auto", 0},
        {"top-left", Fw::AlignTopLeft},
        {"top-right", Fw::AlignTopRight},
        {"bottom-left", Fw::AlignBottomLeft},
        {"bottom-right", Fw::AlignBottomRight},
        {"left-center", Fw::AlignLeftCenter},
        {"center-left", Fw::AlignLeftCenter},
        {"right-center", Fw::AlignRightCenter},
        {"center-right", Fw::AlignRightCenter},
        {"top-center", Fw::AlignTopCenter},
        {"center-top", Fw::AlignTopCenter},
        {"bottom-center", Fw::AlignBottomCenter},
        {"center-bottom", Fw::AlignBottomCenter},
        {"center", Fw::AlignCenter},
        {"middle", Fw::AlignCenter},
    };
    return lookup(words, text, int32_t{Fw::AlignTopLeft});
}

Fw::AnchorEdge translateAnchorEdge(std::string text)
{
    stdext::tolower(text);
    stdext::eraseWhiteSpace(text);
    static const std::pair<std::string_view, Fw::AnchorEdge> words[] = {
        {"top", Fw::AnchorTop},
        {"bottom", Fw::AnchorBottom},
        {"left", Fw::AnchorLeft},
        {"right", Fw::AnchorRight},
        {"verticalcenter", Fw::AnchorVerticalCenter},
        {"horizontalcenter", Fw::AnchorHorizontalCenter},
    };
    return lookup(words, text, Fw::AnchorNone);
}

int32_t translateState(std::string text)
{
    stdext::tolower(text);
    stdext::trim(text);
    static const std::pair<std::string_view, int32_t> words[] = {
        {"active", Fw::ActiveState},   {"focus", Fw::FocusState},         {"hover", Fw::HoverState},
        {"pressed", Fw::PressedState}, {"disabled", Fw::DisabledState},   {"checked", Fw::CheckedState},
        {"on", Fw::OnState},           {"first", Fw::FirstState},         {"middle", Fw::MiddleState},
        {"last", Fw::LastState},       {"alternate", Fw::AlternateState}, {"dragging", Fw::DraggingState},
        {"hidden", Fw::HiddenState},   {"mobile", Fw::MobileState},
    };
    // -1 has every bit set, so callers must test for it before using the result in a bit
    // operation.
    return lookup(words, text, int32_t{-1});
}

Fw::AutoFocusPolicy translateAutoFocusPolicy(std::string text)
{
    stdext::tolower(text);
    stdext::trim(text);
    static const std::pair<std::string_view, Fw::AutoFocusPolicy> words[] = {
        {"first", Fw::AutoFocusFirst},
        {"last", Fw::AutoFocusLast},
    };
    // "none" has no entry of its own and gets its value through the fallback.
    return lookup(words, text, Fw::AutoFocusNone);
}
