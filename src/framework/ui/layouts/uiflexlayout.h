#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "framework/ui/declarations.h"
#include "framework/ui/layouts/uilayoutvalues.h"

// The deepest nesting of flex layouts running at once on one thread.
constexpr int32_t MaxFlexNestingDepth = 32;

// Widgets whose descendants must recompute their content-dependent sizes,
// batched for one nesting depth of the flex layout: a queued ancestor covers
// its whole subtree, so each subtree is walked once per flush.
class SizeInvalidationQueue
{
public:
    // Ignores null and destroyed widgets and those already covered by a queued ancestor.
    void queue(const UIWidgetPtr& widget);
    void flush();
    const std::vector<UIWidgetPtr>& entries() const { return m_entries; }

private:
    std::vector<UIWidgetPtr> m_entries;
    absl::flat_hash_set<const UIWidget*> m_queued;
};

// One laid-out child.
struct FlexItem
{
    UIWidget* widget{nullptr};
    int64_t index{0};
    int32_t order{0};
    float grow{0};
    float shrink{0};
    FlexBasis basis;
    uint8_t alignSelf{0};
    double baseSize{0};
    double mainSize{0};
    double minMain{0};
    double maxMain{std::numeric_limits<double>::max()};
    double crossSize{0};
    double minCross{0};
    double maxCross{std::numeric_limits<double>::max()};
    double marginMainStart{0};
    double marginMainEnd{0};
    double marginCrossStart{0};
    double marginCrossEnd{0};
    bool autoMainStart{false};
    bool autoMainEnd{false};
    double contentMain{0};
    double mainPos{0};
    double crossPos{0};
    double usedCross{0};
    bool crossAuto{false};
    bool rectChanged{false};

    double outerMain() const { return marginMainStart + mainSize + marginMainEnd; }
    double outerCross() const { return marginCrossStart + usedCross + marginCrossEnd; }
};

struct FlexLine
{
    std::vector<std::size_t> items;
    double crossSize{0};
    double mainUsed{0};
    double crossPos{0};
};

// The CSS flex layout of an HTML flex or inline-flex container: its children become flex
// items, ordered, broken into lines, sized along the main axis by their basis and their grow and
// shrink factors and placed on both axes; a container whose size comes from its items is sized
// from them. The HTML size pass and the content measurement run it, and it runs itself for
// nested containers. One object holds one run's items and lines.
class FlexLayout
{
public:
    // Lays the container out, unless a layout of it is running further up the stack or the
    // nesting is too deep.
    static void layoutFlex(UIWidget& box);
    // Queues the widget at the running flex layout's depth; the depth's flush makes its subtree
    // recompute content-dependent sizes.
    static void queueSizeInvalidation(const UIWidgetPtr& widget);
    // Runs and empties the queue of the calling thread's current flex depth.
    static void flushSizeInvalidations();
    // Marks the auto, fit-content and percent sizes of every shown widget below this one stale.
    static void invalidateResolvedSizes(const UIWidgetPtr& widget);

private:
    explicit FlexLayout(UIWidget& box);

    void run();
    void readContainer();
    void collectItems();
    void measureItem(UIWidget& child, const FlexItem& item);
    void sizeItem(UIWidget& child, FlexItem& item) const;
    void breakLines();
    void sizeLinesForContent();
    void resolveMainAxis(FlexLine& line);
    void grow(const FlexLine& line, double freeSpace);
    void shrink(const FlexLine& line, double overflow);
    void placeOnMainAxis(FlexLine& line, double lineMain);
    void measureRowItemHeights();
    void placeLines();
    void placeItemsInLines();
    void applyRects();
    bool sizeContainer();
    void relayoutChangedSubtrees();
    void sizeAbsoluteChildren();

    double availableWidth();
    uint8_t alignmentOf(const FlexItem& item) const;
    void refreshLineCrossSizes();
    double totalCrossSize() const;
    double lineGaps(std::size_t count, double gap) const { return count > 1 ? gap * double(count - 1) : 0; }

    int32_t mainOf(const UIWidget& widget) const;
    int32_t crossOf(const UIWidget& widget) const;
    int32_t mainBorders(const UIWidget& widget) const;
    int32_t crossBorders(const UIWidget& widget) const;
    int32_t mainPaddings() const;
    int32_t crossPaddings() const;
    static CssLength& mainCss(UIWidget& widget, bool row);
    static CssLength& crossCss(UIWidget& widget, bool row);

    UIWidget& m_box;
    const LayoutValues m_values;
    bool m_row{true};
    bool m_reverse{false};
    bool m_wrap{false};
    bool m_wrapReverse{false};
    bool m_nested{false};
    bool m_autoMain{false};
    bool m_crossAuto{false};
    double m_innerMain{0};
    double m_innerCross{0};
    double m_innerMinMain{0};
    double m_innerMaxMain{std::numeric_limits<double>::max()};
    double m_mainGap{0};
    double m_crossGap{0};
    std::optional<double> m_availableWidth;
    // Kept for the whole call, so that a pass changing the tree cannot free an item.
    std::vector<UIWidgetPtr> m_children;
    std::vector<UIWidget*> m_absoluteChildren;
    std::vector<FlexItem> m_items;
    std::vector<FlexLine> m_lines;
};
