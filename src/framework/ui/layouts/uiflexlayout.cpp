/*
 * Computes the rectangles of a flex container's in-flow children and, where its size follows from
 * its content, the container's own rectangle. A guarded static entry point creates one short-lived
 * FlexLayout, which fills its item and line lists and passes them through line breaking, main-axis
 * sizing, cross-axis sizing and placement. The arithmetic is done in doubles relative to the
 * content box and rounded where a size or position reaches a widget. Each step reads what earlier
 * ones left in the items, lines and inner sizes, so their order matters. Measuring children calls
 * back into HtmlSizePass and nested flex runs, which share a thread-local depth and one
 * invalidation queue per depth.
 */
#include "framework/ui/layouts/uiflexlayout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "framework/core/logger.h"
#include "framework/html/htmlnode.h"
#include "framework/ui/layouts/uicsslength.h"
#include "framework/ui/layouts/uicssvalues.h"
#include "framework/ui/layouts/uihtmlsizepass.h"
#include "framework/ui/uiwidget.h"

namespace {

// Stands for a missing upper limit: clamping against it leaves a size unchanged, so callers need
// no separate case.
constexpr double Unbounded = std::numeric_limits<double>::max();

// Calls in progress and the invalidations each depth has queued; depth d uses queue d - 1.
thread_local int32_t t_flexDepth = 0;
thread_local std::array<SizeInvalidationQueue, MaxFlexNestingDepth> t_invalidations;

// Half away from zero, so that 10.5 and -10.5 both round outwards.
int32_t roundPixels(double value)
{
    return static_cast<int32_t>(std::lround(value));
}

void markStale(CssLength& length)
{
    length.dirty = true;
    length.stamp = 0;
}

void markStaleIfContentSized(CssLength& length)
{
    if (isAutoOrFit(length)) markStale(length);
}

// Presents a size the container has already decided as a fixed pixel length. Both numbers are set
// because sizeItem reads computed, not value, for pixel lengths.
CssLength resolvedPixels(int32_t pixels)
{
    CssLength length;
    length.unit = CssLength::Pixels;
    length.value = pixels;
    length.computed = pixels;
    return length;
}

bool isAutoStyle(std::string_view value)
{
    return value.empty() || value == "auto";
}

double clampSize(double size, double minimum, double maximum)
{
    return std::min(std::max(minimum, size), maximum);
}

// A limit of 0 or less is none.
double maximumOf(int32_t limit)
{
    return limit > 0 ? limit : Unbounded;
}

// Puts a CSS length back when the scope ends, also when an exception passes.
class ScopedCssLength
{
public:
    // The whole length is copied, so anything a size pass writes into it during the scope, such as
    // its computed value or dirty flag, is undone as well. The reference must stay valid until the
    // scope ends.
    explicit ScopedCssLength(CssLength& length) : m_length(length), m_saved(length) {}
    ~ScopedCssLength() { m_length = m_saved; }
    ScopedCssLength(const ScopedCssLength&) = delete;
    ScopedCssLength& operator=(const ScopedCssLength&) = delete;

private:
    CssLength& m_length;
    CssLength m_saved;
};

// Restores the dirty flag alone; changes that a nested layout makes to the length's other fields
// survive the scope, unlike with ScopedCssLength.
class ScopedStaleFlag
{
public:
    explicit ScopedStaleFlag(CssLength& length) : m_length(length), m_saved(length.dirty) {}
    ~ScopedStaleFlag() { m_length.dirty = m_saved; }
    ScopedStaleFlag(const ScopedStaleFlag&) = delete;
    ScopedStaleFlag& operator=(const ScopedStaleFlag&) = delete;

private:
    CssLength& m_length;
    bool m_saved;
};

// Walks up from the parent, so a widget does not count as its own descendant.
bool isDescendantOf(const UIWidget* widget, const UIWidget* ancestor)
{
    for (UIWidgetPtr parent = widget->getParent(); parent; parent = parent->getParent())
        if (parent.get() == ancestor) return true;
    return false;
}

} // namespace

// The values are copied once, before the run changes any CSS length or rectangle, so every step
// works from the same container style.
FlexLayout::FlexLayout(UIWidget& box) : m_box(box), m_values(box.snapshotLayoutValues()) {}

// Widget sizes contain the paddings but not the borders. That is why sizeItem adds the borders to
// measured sizes and applyRects takes them off again.
int32_t FlexLayout::mainOf(const UIWidget& widget) const
{
    return m_row ? widget.getWidth() : widget.getHeight();
}

int32_t FlexLayout::crossOf(const UIWidget& widget) const
{
    return m_row ? widget.getHeight() : widget.getWidth();
}

int32_t FlexLayout::mainBorders(const UIWidget& widget) const
{
    return m_row ? widget.getBorderLeftWidth() + widget.getBorderRightWidth()
                 : widget.getBorderTopWidth() + widget.getBorderBottomWidth();
}

int32_t FlexLayout::crossBorders(const UIWidget& widget) const
{
    return m_row ? widget.getBorderTopWidth() + widget.getBorderBottomWidth()
                 : widget.getBorderLeftWidth() + widget.getBorderRightWidth();
}

int32_t FlexLayout::mainPaddings() const
{
    return m_row ? m_box.getPaddingLeft() + m_box.getPaddingRight() : m_box.getPaddingTop() + m_box.getPaddingBottom();
}

int32_t FlexLayout::crossPaddings() const
{
    return m_row ? m_box.getPaddingTop() + m_box.getPaddingBottom() : m_box.getPaddingLeft() + m_box.getPaddingRight();
}

// Returns the widget's live length, not a snapshot, so a temporary change through it has to be
// paired with one of the scoped guards.
CssLength& FlexLayout::mainCss(UIWidget& widget, bool row)
{
    return row ? widget.layoutCssWidth() : widget.layoutCssHeight();
}

CssLength& FlexLayout::crossCss(UIWidget& widget, bool row)
{
    return row ? widget.layoutCssHeight() : widget.layoutCssWidth();
}

void FlexLayout::run()
{
    // Must come first: collecting the items already needs the axis, the direction and the inner
    // sizes.
    readContainer();
    collectItems();
    // Without in-flow items the container keeps its rectangle, and only its absolute children
    // still need sizing.
    if (m_items.empty()) {
        sizeAbsoluteChildren();
        return;
    }
    // The sort must be stable because items of equal order keep their child order: orders 0, 1, 0
    // give the first, third and second child. The check beforehand spares the sort when the items
    // are already in sequence.
    const auto byOrder = [](const FlexItem& a, const FlexItem& b) { return a.order < b.order; };
    if (!std::is_sorted(m_items.begin(), m_items.end(), byOrder))
        std::stable_sort(m_items.begin(), m_items.end(), byOrder);
    breakLines();
    sizeLinesForContent();
    for (FlexLine& line : m_lines) resolveMainAxis(line);
    // A content-sized main axis becomes as long as its longest line. sizeContainer later adds the
    // paddings and applies the container's limits.
    if (m_autoMain) {
        m_innerMain = 0;
        for (const FlexLine& line : m_lines) m_innerMain = std::max(m_innerMain, line.mainUsed);
    }
    // Only rows need this step: an item's height can depend on the width that resolveMainAxis has
    // just settled.
    if (m_row) measureRowItemHeights();
    // Measuring the heights has reset each line to its tallest item, so a single line gets the
    // definite cross size back. In a container 100 high with a tallest item of 40, the line
    // returns from 40 to 100, and stretching and centring use the full height.
    if (!m_crossAuto && m_lines.size() == 1) m_lines.front().crossSize = std::max(0.0, m_innerCross);
    placeLines();
    placeItemsInLines();
    applyRects();
    // A changed size can alter a parent that is sized by its content, so the parent's auto and
    // fit-content lengths go stale and a new pass is scheduled. An absolute container does not
    // contribute to its parent's size.
    if (sizeContainer() && m_values.positionType != PositionType::Absolute) {
        if (const UIWidgetPtr parent = m_box.getParent()) {
            markStaleIfContentSized(parent->layoutCssWidth());
            markStaleIfContentSized(parent->layoutCssHeight());
            parent->scheduleHtmlTask(HtmlTask::SizePass);
        }
    }
    relayoutChangedSubtrees();
    // Comes last, so that the absolute children are sized against the container's final rectangle.
    sizeAbsoluteChildren();
}

void FlexLayout::readContainer()
{
    // Relies on the numbering of the directions: both row values must lie below FlexColumn and
    // both column values must not.
    m_row = m_values.flexDirection < cssvalue::FlexColumn;
    m_reverse =
        m_values.flexDirection == cssvalue::FlexRowReverse || m_values.flexDirection == cssvalue::FlexColumnReverse;
    m_wrap = m_values.flexWrap == cssvalue::FlexWrapOn || m_values.flexWrap == cssvalue::FlexWrapReverse;
    m_wrapReverse = m_values.flexWrap == cssvalue::FlexWrapReverse;

    // True when a flex parent lays this container out as one of its items, in which case that
    // parent may already have fixed its size.
    const UIWidgetPtr parent = m_box.getParent();
    m_nested =
        parent && isFlexContainerDisplay(parent->getDisplay()) && m_values.positionType != PositionType::Absolute;

    // Inner sizes are those of the content box. They are held at 0 when the paddings are larger
    // than the widget.
    m_innerMain = std::max(0, mainOf(m_box) - mainPaddings());
    m_innerCross = std::max(0, crossOf(m_box) - crossPaddings());
    const int32_t minMain = m_row ? m_values.minWidth : m_values.minHeight;
    const int32_t maxMain = m_row ? m_values.maxWidth : m_values.maxHeight;
    // The limits apply to the box with its paddings, so they are converted to inner sizes: a
    // minimum width of 100 with paddings of 10 on both sides becomes 80. A maximum of 0 or less
    // means no limit.
    m_innerMinMain = minMain >= 1 ? std::max(0, minMain - mainPaddings()) : 0;
    m_innerMaxMain = maxMain > 0 ? std::max(0, maxMain - mainPaddings()) : Unbounded;

    const CssLength& mainLength = m_row ? m_values.cssWidth : m_values.cssHeight;
    // An auto height follows the content, and so does the auto width of an inline-flex row. The
    // auto width of a block-level row does not, because it fills the room it is given.
    m_autoMain = mainLength.unit == CssLength::FitContent ||
                 (mainLength.unit == CssLength::Auto && (!m_row || m_values.display == DisplayType::InlineFlex));
    // A parent laying out along the same axis has fixed this container's main size.
    if (m_nested && mainOf(m_box) >= 0 && (parent->getFlexDirection() < cssvalue::FlexColumn) == m_row)
        m_autoMain = false;

    const HtmlNodePtr& node = m_box.getHtmlNode();
    // A block-level row with no width of its own takes the room its ancestors offer instead of its
    // current width. When no ancestor has a usable width yet, the values set above stay in force.
    if (m_row && m_values.display == DisplayType::Flex && !m_nested &&
        (!node || isAutoStyle(node->getStyle("width")))) {
        if (const double width = availableWidth(); width > 0) {
            m_innerMain = width;
            m_autoMain = false;
        }
    }
    // breakLines does not wrap while the inner size is 0, so a wrapping row without a width
    // borrows the available one as its breaking limit. m_autoMain is left alone here, so a
    // content-sized container can still end up only as wide as its longest line.
    if (m_row && m_wrap && m_innerMain <= 0) {
        if (const double width = availableWidth(); width > 0) m_innerMain = width;
    }

    // Gaps are named after the tracks they separate: neighbours in a row are parted by the column
    // gap and wrapped rows by the row gap, and the reverse holds for a column.
    m_mainGap = m_row ? m_values.columnGap : m_values.rowGap;
    m_crossGap = m_row ? m_values.rowGap : m_values.columnGap;
}

// The narrowest content width up to the first ancestor with a definite width, less this
// container's positive margins and its paddings; 0 when there is none.
double FlexLayout::availableWidth()
{
    // The optional tells "not computed yet" from a computed 0, so the ancestors are walked at most
    // once per run.
    if (m_availableWidth) return *m_availableWidth;
    double width = 0;
    for (UIWidgetPtr ancestor = m_box.getParent(); ancestor; ancestor = ancestor->getParent()) {
        const int32_t content = ancestor->getWidth() - ancestor->getPaddingLeft() - ancestor->getPaddingRight();
        // Ancestors without a content width yet are passed over. With an auto parent of 300 and a
        // fixed grandparent of 250 the result is 250, and the walk ends at the grandparent.
        if (content > 0 && (width <= 0 || content < width)) width = content;
        const uint8_t unit = ancestor->getCssWidth().unit;
        if (unit == CssLength::Pixels || unit == CssLength::Percent) break;
    }
    if (width > 0) {
        // Negative margins are left out, so they do not widen the room. The result can drop to 0
        // or below, which is why callers test for a positive width.
        width -= std::max(0, m_box.getMarginLeft()) + std::max(0, m_box.getMarginRight());
        width -= m_box.getPaddingLeft() + m_box.getPaddingRight();
    }
    m_availableWidth = width;
    return width;
}

uint8_t FlexLayout::alignmentOf(const FlexItem& item) const
{
    if (item.alignSelf != cssvalue::SelfAuto) return item.alignSelf;
    // The container's numbering starts at stretch 0, the item's at auto 0.
    return static_cast<uint8_t>(m_values.alignItems + 1);
}

void FlexLayout::collectItems()
{
    m_children.assign(m_box.getChildren().begin(), m_box.getChildren().end());
    m_items.reserve(m_children.size());
    for (const UIWidgetPtr& child : m_children) {
        if (!child) continue;
        // Absolute children take no part in the lines. Their raw pointers stay valid through the
        // references held in m_children.
        if (child->cssBox().isAbsolute()) {
            m_absoluteChildren.push_back(child.get());
            continue;
        }
        if (child->getDisplay() == DisplayType::None) continue;
        // Runs before the snapshot and the margins are read, so that both reflect the child's
        // resolved state.
        HtmlSizePass::htmlSizePass(*child);
        const LayoutValues values = child->snapshotLayoutValues();

        FlexItem item;
        item.widget = child.get();
        item.index = static_cast<int64_t>(m_items.size());
        item.order = values.order;
        // Negative factors count as 0; otherwise an item could take space in the wrong direction
        // and upset the sums that grow and shrink divide by.
        item.grow = std::max(0.0f, values.flexGrow);
        item.shrink = std::max(0.0f, values.flexShrink);
        item.basis = values.flexBasis;
        item.alignSelf = values.alignSelf;
        if (m_row) {
            item.marginMainStart = child->getMarginLeft();
            item.marginMainEnd = child->getMarginRight();
            item.marginCrossStart = child->getMarginTop();
            item.marginCrossEnd = child->getMarginBottom();
            item.autoMainStart = values.marginLeftAuto;
            item.autoMainEnd = values.marginRightAuto;
        } else {
            item.marginMainStart = child->getMarginTop();
            item.marginMainEnd = child->getMarginBottom();
            item.marginCrossStart = child->getMarginLeft();
            item.marginCrossEnd = child->getMarginRight();
            item.autoMainStart = values.marginTopAuto;
            item.autoMainEnd = values.marginBottomAuto;
        }
        // Start means the side where the main axis begins, which in a reversed row is the right.
        // Margins of 4 on the left and 10 on the right become start 10 and end 4, as the backward
        // walk in placeOnMainAxis expects.
        if (m_reverse) {
            std::swap(item.marginMainStart, item.marginMainEnd);
            std::swap(item.autoMainStart, item.autoMainEnd);
        }
        // Measuring must precede sizeItem, which reads the size the child has after these passes.
        measureItem(*child, item);
        sizeItem(*child, item);
        m_items.push_back(std::move(item));
    }
}

// Size passes under temporary CSS sizes, so that the child measures itself as the
// container will use it.
void FlexLayout::measureItem(UIWidget& child, const FlexItem& item)
{
    // In a column that does not wrap, a stretched child's width is known before its height, so the
    // height is measured at that width. An inner width of 200 with margins of 10 and borders of 1
    // on each side gives 178. A wrapping column is excluded because its line widths are not known
    // yet.
    if (!m_row && !m_wrap && m_innerCross > 0 && isAutoOrFit(child.getCssWidth()) &&
        alignmentOf(item) == cssvalue::SelfStretch) {
        const double room = std::max(0.0, m_innerCross - child.getMarginLeft() - child.getMarginRight());
        const int32_t width = std::max(0, roundPixels(room) - child.getBorderLeftWidth() - child.getBorderRightWidth());
        child.setWidth(width);
        // Covers only this branch: the child's own auto or fit-content width is back before its
        // main size is measured below.
        const ScopedCssLength restore(child.layoutCssWidth());
        child.layoutCssWidth() = resolvedPixels(width);
        // The height and the sizes of the descendants may have been resolved for another width.
        // They are marked at once rather than queued, because the pass on the next line already
        // needs them stale.
        markStaleIfContentSized(child.layoutCssHeight());
        invalidateResolvedSizes(child.self());
        HtmlSizePass::htmlSizePass(child);
    } else if (!m_row && m_wrap && isAutoOrFit(child.getCssWidth())) {
        // The width of a wrapped column's line comes from its items, so each item is measured at
        // the width its content asks for.
        const ScopedCssLength restore(child.layoutCssWidth());
        child.layoutCssWidth().unit = CssLength::FitContent;
        HtmlSizePass::htmlSizePass(child);
    }

    CssLength& main = mainCss(child, m_row);
    // With an auto or content basis and no main size of its own, the child is measured by its
    // content. The measured size stays on the widget when the unit is put back, and sizeItem picks
    // it up there.
    if ((item.basis.unit == cssvalue::BasisAuto || item.basis.unit == cssvalue::BasisContent) && isAutoOrFit(main)) {
        const ScopedCssLength restore(main);
        main.unit = CssLength::FitContent;
        HtmlSizePass::htmlSizePass(child);
    }
}

void FlexLayout::sizeItem(UIWidget& child, FlexItem& item) const
{
    // Pixels as resolved, or a percentage of the inner size; else the size the child has.
    const auto cssSize = [](const CssLength& length, double inner, double current) {
        // The -1 marks a length that CSS does not settle, for which the current size is used. A
        // width of 50% in an inner width of 400 gives 200, but gives 0 while the inner width is
        // unknown.
        double size = -1;
        if (length.unit == CssLength::Pixels)
            size = length.computed;
        else if (length.unit == CssLength::Percent)
            size = inner > 0 ? length.value * inner / 100.0 : 0;
        return size >= 0 ? size : current;
    };
    const CssLength& main = mainCss(child, m_row);
    const CssLength& cross = crossCss(child, m_row);
    item.contentMain = cssSize(main, m_innerMain, mainOf(child) + mainBorders(child));
    item.crossSize = cssSize(cross, m_innerCross, crossOf(child) + crossBorders(child));

    // A definite basis takes precedence over the CSS size: width 100 with basis 50 starts from 50.
    // contentMain keeps the 100 for containers sized by their content.
    if (item.basis.unit == cssvalue::BasisLength)
        item.baseSize = item.basis.value;
    else if (item.basis.unit == cssvalue::BasisPercent)
        item.baseSize = m_innerMain > 0 ? item.basis.value * m_innerMain / 100.0 : 0;
    else
        item.baseSize = item.contentMain;

    const Size& minSize = child.getMinSize();
    const Size& maxSize = child.getMaxSize();
    item.minMain = std::max(0, m_row ? minSize.width() : minSize.height());
    item.maxMain = maximumOf(m_row ? maxSize.width() : maxSize.height());
    item.minCross = std::max(0, m_row ? minSize.height() : minSize.width());
    item.maxCross = maximumOf(m_row ? maxSize.height() : maxSize.width());
    // Only mainSize is clamped. baseSize keeps the unclamped value, which shrink uses as its
    // weight.
    item.mainSize = clampSize(item.baseSize, item.minMain, item.maxMain);
    item.usedCross = clampSize(item.crossSize, item.minCross, item.maxCross);

    const HtmlNodePtr& node = child.getHtmlNode();
    // Either the resolved unit or the style text can make the cross size automatic. The flag
    // decides whether the item may be stretched and whether a row item's height is measured again.
    item.crossAuto = isAutoOrFit(cross) || (node && isAutoStyle(node->getStyle(m_row ? "height" : "width")));
}

void FlexLayout::breakLines()
{
    // There is at least one line from here on, so back() is valid and placeLines can divide by the
    // line count.
    m_lines.emplace_back();
    double running = 0;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const double outer = m_items[i].outerMain();
        // The first item of a line is accepted without a test, so an item wider than the container
        // gets a line to itself instead of leaving an empty one behind.
        if (m_wrap && !m_lines.back().items.empty() && m_innerMain > 0) {
            // The gap is charged before the test. With an inner size of 300, a gap of 10 and three
            // items of 100, two items use 210; the third would reach 320, so it opens a new line,
            // where the count restarts without a gap.
            running += m_mainGap;
            // Half a pixel of slack keeps rounded sizes that fit exactly on one line.
            if (m_innerMain < running + outer - 0.5) {
                m_lines.emplace_back();
                running = 0;
            }
        }
        m_lines.back().items.push_back(i);
        running += outer;
    }
    refreshLineCrossSizes();
}

void FlexLayout::refreshLineCrossSizes()
{
    for (FlexLine& line : m_lines) {
        line.crossSize = 0;
        for (const std::size_t i : line.items) line.crossSize = std::max(line.crossSize, m_items[i].outerCross());
    }
}

double FlexLayout::totalCrossSize() const
{
    double total = lineGaps(m_lines.size(), m_crossGap);
    for (const FlexLine& line : m_lines) total += line.crossSize;
    return total;
}

void FlexLayout::sizeLinesForContent()
{
    const CssLength& cross = m_row ? m_values.cssHeight : m_values.cssWidth;
    // Mirrors the main-axis rule: auto is content-sized for a row's height, but for a column's
    // width only when the container is inline-flex.
    const bool contentSized = cross.unit == CssLength::FitContent ||
                              (cross.unit == CssLength::Auto && (m_row || m_values.display == DisplayType::InlineFlex));
    // A nested container that already has a cross size keeps it, since the flex parent may have
    // stretched or placed it at that size.
    if (contentSized && !(m_nested && crossOf(m_box) > 0)) {
        const int32_t minCross = m_row ? m_values.minHeight : m_values.minWidth;
        const int32_t maxCross = m_row ? m_values.maxHeight : m_values.maxWidth;
        double size = totalCrossSize();
        // The limits include the paddings and the lines do not: a minimum height of 100 with
        // paddings of 20 in total raises content of 50 to 80.
        if (minCross > 0) size = std::max(size, double(std::max(0, minCross - crossPaddings())));
        if (maxCross > 0) size = std::min(size, double(std::max(0, maxCross - crossPaddings())));
        m_innerCross = std::max(0.0, size);
        // Tells sizeContainer to write the cross size back, and keeps run from treating that size
        // as definite once the heights are measured.
        m_crossAuto = true;
    } else if (m_lines.size() == 1) {
        // In a container of definite cross size a lone line spans all of it, whatever its items
        // measure. Several lines keep their content sizes until placeLines.
        m_lines.front().crossSize = std::max(0.0, m_innerCross);
    }
}

void FlexLayout::resolveMainAxis(FlexLine& line)
{
    // Evaluated anew at each call, because the item sizes and margins change between the calls.
    const auto usedSpace = [&] {
        double used = lineGaps(line.items.size(), m_mainGap);
        for (const std::size_t i : line.items) used += m_items[i].outerMain();
        return used;
    };

    double lineMain = m_innerMain;
    if (m_autoMain) {
        for (const std::size_t i : line.items) {
            FlexItem& item = m_items[i];
            // A small basis must not collapse a container that is sized by its content: with basis
            // 0 and content of 120, the item counts as 120, within its own limits.
            if (item.contentMain > item.mainSize)
                item.mainSize = clampSize(item.contentMain, item.minMain, item.maxMain);
        }
        // The line is as long as its items need, within the container's limits, so free space or
        // overflow arises only from those limits. Items using 150 under a minimum of 200 have 50
        // to share; items using 500 under a maximum of 400 must give up 100.
        lineMain = std::min(std::max(usedSpace(), m_innerMinMain), m_innerMaxMain);
    }

    const double freeSpace = lineMain - usedSpace();
    if (freeSpace > 0) {
        int32_t autoMargins = 0;
        // Each flag counts as 0 or 1. Auto margins take the free space before any item grows: 90
        // free pixels over three auto margins make 30 each.
        for (const std::size_t i : line.items) autoMargins += m_items[i].autoMainStart + m_items[i].autoMainEnd;
        if (autoMargins > 0) {
            const double share = freeSpace / autoMargins;
            for (const std::size_t i : line.items) {
                FlexItem& item = m_items[i];
                if (item.autoMainStart) item.marginMainStart = share;
                if (item.autoMainEnd) item.marginMainEnd = share;
            }
        } else {
            grow(line, freeSpace);
        }
    } else if (freeSpace < 0) {
        shrink(line, -freeSpace);
    }
    // Summed again because limits or zero factors can leave space undistributed; that rest is what
    // justify-content works with.
    line.mainUsed = usedSpace();
    placeOnMainAxis(line, lineMain);
}

// Rounds of sharing the free space by grow factor; an item that reaches its maximum is
// frozen and the rest is shared again among the others.
void FlexLayout::grow(const FlexLine& line, double freeSpace)
{
    std::vector<char> frozen(line.items.size(), 0);
    // A tenth of a pixel counts as used up, which keeps rounding errors from starting further
    // rounds.
    while (freeSpace > 0.1) {
        double factors = 0;
        for (std::size_t k = 0; k < line.items.size(); ++k)
            if (!frozen[k]) factors += m_items[line.items[k]].grow;
        if (factors <= 0) return;
        // The amount is fixed for the round so that shares do not depend on item order. Say 120 is
        // shared by three items of grow 1 and the first can take only 10: the others get 40 each,
        // the first is frozen, and the remaining 30 is split in a second round as 15 each.
        const double roundSpace = freeSpace;
        bool froze = false;
        for (std::size_t k = 0; k < line.items.size(); ++k) {
            if (frozen[k]) continue;
            FlexItem& item = m_items[line.items[k]];
            double share = item.grow * (roundSpace / factors);
            if (item.mainSize + share > item.maxMain) {
                share = item.maxMain - item.mainSize;
                frozen[k] = 1;
                froze = true;
            }
            item.mainSize += share;
            freeSpace -= share;
            if (freeSpace <= 0.1) return;
        }
        // If no item hit its maximum, the round has handed out everything and another one would
        // change nothing.
        if (!froze) return;
    }
}

// Like growing, with the overflow shared by shrink factor times base size, down to each minimum.
void FlexLayout::shrink(const FlexLine& line, double overflow)
{
    std::vector<char> frozen(line.items.size(), 0);
    while (overflow > 0.1) {
        double weights = 0;
        // Weighting by base size makes large items give up more: an overflow of 60 over bases 100
        // and 200 with shrink 1 takes 20 and 40. An item with base size 0 gives up nothing.
        for (std::size_t k = 0; k < line.items.size(); ++k)
            if (!frozen[k]) weights += m_items[line.items[k]].shrink * m_items[line.items[k]].baseSize;
        if (weights <= 0) return;
        const double roundOverflow = overflow;
        bool froze = false;
        for (std::size_t k = 0; k < line.items.size(); ++k) {
            if (frozen[k]) continue;
            FlexItem& item = m_items[line.items[k]];
            double share = item.shrink * item.baseSize * (roundOverflow / weights);
            if (item.mainSize - share < item.minMain) {
                // The item gives only what lies above its minimum. If the first item in that
                // example may not go below 90, it gives 10, the second gives 40, and the next
                // round takes the remaining 10 from the second, ending at 90 and 150.
                share = item.mainSize - item.minMain;
                frozen[k] = 1;
                froze = true;
            }
            item.mainSize -= share;
            overflow -= share;
            if (overflow <= 0.1) return;
        }
        if (!froze) return;
    }
}

void FlexLayout::placeOnMainAxis(FlexLine& line, double lineMain)
{
    // End and centre alignment use the signed rest, so overflowing items also extend past the
    // start edge: a rest of -40 centres at -20. The spacing modes use the non-negative part, so
    // gaps never fall below the container's own gap.
    const double remaining = lineMain - line.mainUsed;
    const double spare = std::max(0.0, remaining);
    const auto count = static_cast<double>(line.items.size());
    double start = 0;
    double gap = m_mainGap;
    switch (m_values.justifyContent) {
    case cssvalue::JustifyFlexEnd:
        start = remaining;
        break;
    case cssvalue::JustifyCenter:
        start = remaining * 0.5;
        break;
    case cssvalue::JustifySpaceBetween:
        // Four items with 60 pixels to spare and a gap of 10 are set 30 apart. A single item has
        // no neighbour and stays at the start, which also avoids dividing by zero.
        if (line.items.size() >= 2) gap = spare / (count - 1) + m_mainGap;
        break;
    case cssvalue::JustifySpaceAround:
        if (!line.items.empty()) gap = spare / count + m_mainGap;
        start = gap * 0.5;
        break;
    case cssvalue::JustifySpaceEvenly:
        gap = spare / (count + 1) + m_mainGap;
        start = gap;
        break;
    default:
        break;
    }

    // A reversed line is filled from its far end backwards, yet mainPos is the item's left or top
    // edge in both directions. In a line of 300 starting at 0, a first item of 100 without margins
    // lands at 200.
    double cursor = m_reverse ? lineMain - start : start;
    for (std::size_t k = 0; k < line.items.size(); ++k) {
        FlexItem& item = m_items[line.items[k]];
        const double between = k + 1 < line.items.size() ? gap : 0;
        if (m_reverse) {
            cursor -= item.marginMainStart + item.mainSize;
            item.mainPos = cursor;
            cursor -= item.marginMainEnd + between;
        } else {
            cursor += item.marginMainStart;
            item.mainPos = cursor;
            cursor += item.mainSize + item.marginMainEnd + between;
        }
    }
}

// A row item whose height follows its content is measured again at its final width.
void FlexLayout::measureRowItemHeights()
{
    // Works in two passes: every changed width is applied first, then the stale descendants are
    // marked in a single flush, and only then are heights measured.
    std::vector<char> resized(m_items.size(), 0);
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        FlexItem& item = m_items[i];
        if (!item.crossAuto) continue;
        UIWidget& child = *item.widget;
        const int32_t width =
            std::max(0, roundPixels(item.mainSize) - child.getBorderLeftWidth() - child.getBorderRightWidth());
        // An unchanged width leaves the measured height usable, so the second pass skips such an
        // item unless its height is still 0.
        if (width == child.getWidth()) continue;
        resized[i] = 1;
        child.resize(width, child.getHeight());
        queueSizeInvalidation(child.self());
    }
    // Must happen before the second pass, whose size passes would otherwise meet sizes resolved
    // for the old widths.
    flushSizeInvalidations();

    for (std::size_t i = 0; i < m_items.size(); ++i) {
        FlexItem& item = m_items[i];
        UIWidget& child = *item.widget;
        if (!item.crossAuto || (!resized[i] && child.getHeight() > 0)) continue;
        if (isFlexContainerDisplay(child.getDisplay())) {
            // The width has just been set from the item's main size, so it is presented as up to
            // date while the nested container lays itself out. The flag returns to its former
            // state afterwards.
            const ScopedStaleFlag restore(child.layoutCssWidth());
            child.layoutCssWidth().dirty = false;
            layoutFlex(child);
        } else {
            child.updateText();
            // The list is copied because a size pass may change the child's own list while it is
            // being walked.
            const std::vector<UIWidgetPtr> grandChildren(child.getChildren().begin(), child.getChildren().end());
            for (const UIWidgetPtr& grandChild : grandChildren) HtmlSizePass::htmlSizePass(*grandChild);
        }
        // Borders are included, as in sizeItem, so that the new height compares with the other
        // items' cross sizes.
        item.crossSize = child.getBorderTopWidth() + child.getHeight() + child.getBorderBottomWidth();
        item.usedCross = clampSize(item.crossSize, item.minCross, item.maxCross);
    }
    refreshLineCrossSizes();
}

void FlexLayout::placeLines()
{
    // Follows the same split as the main axis: the signed value moves the lines for end and
    // centre, and the non-negative one widens gaps or lines.
    const double free = m_innerCross - totalCrossSize();
    const double spare = std::max(0.0, free);
    const auto count = static_cast<double>(m_lines.size());
    double start = 0;
    double between = m_crossGap;
    switch (m_values.alignContent) {
    case cssvalue::ContentStretch:
        // The spare space is divided evenly: 60 pixels over three lines add 20 to each. A lone
        // line that already fills the container has nothing to gain.
        for (FlexLine& line : m_lines) line.crossSize += spare / count;
        break;
    case cssvalue::ContentFlexEnd:
        start = free;
        break;
    case cssvalue::ContentCenter:
        start = free * 0.5;
        break;
    case cssvalue::ContentSpaceBetween:
        // Two lines with 40 to spare and a gap of 10 are set 50 apart; a single line stays at the
        // start.
        if (m_lines.size() >= 2) between = m_crossGap + spare / (count - 1);
        break;
    case cssvalue::ContentSpaceAround:
        between = m_crossGap + spare / count;
        start = between * 0.5;
        break;
    case cssvalue::ContentSpaceEvenly:
        between = spare / (count + 1) + m_crossGap;
        start = between;
        break;
    default:
        break;
    }

    double position = start;
    const auto placeLine = [&](FlexLine& line) {
        line.crossPos = position;
        position += line.crossSize + between;
    };
    // Reversed wrapping only changes the order in which positions are handed out: the last line
    // gets the first position, while m_lines and the item indices stay as they are.
    if (m_wrapReverse)
        std::for_each(m_lines.rbegin(), m_lines.rend(), placeLine);
    else
        std::for_each(m_lines.begin(), m_lines.end(), placeLine);
}

void FlexLayout::placeItemsInLines()
{
    for (const FlexLine& line : m_lines) {
        for (const std::size_t i : line.items) {
            FlexItem& item = m_items[i];
            const uint8_t alignment = alignmentOf(item);
            // The room is what the line leaves after the item's cross margins, and it is held at 0
            // when the margins exceed the line.
            const double room = std::max(0.0, line.crossSize - item.marginCrossStart - item.marginCrossEnd);
            double size = 0;
            // Only an item with an automatic cross size is stretched, and its limits still hold:
            // in a room of 100 a maximum of 80 gives 80. Other items keep their own size, capped
            // to the room.
            if (alignment == cssvalue::SelfStretch && item.crossAuto)
                size = clampSize(room, item.minCross, item.maxCross);
            else
                size = std::min(clampSize(item.usedCross, item.minCross, item.maxCross), room);
            item.usedCross = size;
            // Baselines are not computed: baseline alignment places like start.
            if (alignment == cssvalue::SelfFlexEnd)
                item.crossPos = line.crossPos + line.crossSize - item.marginCrossEnd - size;
            else if (alignment == cssvalue::SelfCenter)
                item.crossPos = line.crossPos + item.marginCrossStart + (room - size) * 0.5;
            else
                item.crossPos = line.crossPos + item.marginCrossStart;
        }
    }
}

// Item positions are relative to the container's content box, so the box's origin and its left and
// top paddings are added to both axes whatever the direction.
void FlexLayout::applyRects()
{
    const Rect& box = m_box.getRect();
    for (FlexItem& item : m_items) {
        UIWidget& child = *item.widget;
        // Sizes and positions are rounded separately: an item at 10.5 with a size of 20.4 is
        // placed at 11 with 20 pixels.
        const int32_t main = roundPixels(item.mainSize);
        const int32_t cross = roundPixels(item.usedCross);
        int32_t width = m_row ? main : cross;
        int32_t height = m_row ? cross : main;
        const int32_t mainPos = roundPixels(item.mainPos);
        const int32_t crossPos = roundPixels(item.crossPos);
        const int32_t x = box.x() + (m_row ? mainPos : crossPos) + m_box.getPaddingLeft();
        const int32_t y = box.y() + (m_row ? crossPos : mainPos) + m_box.getPaddingTop();
        // Item sizes include the borders and widget rectangles do not. An item narrower than its
        // borders gets a width of 0 instead of a negative one.
        width = std::max(0, width - child.getBorderLeftWidth() - child.getBorderRightWidth());
        height = std::max(0, height - child.getBorderTopWidth() - child.getBorderBottomWidth());
        // The flag later picks the subtrees that have to be laid out again.
        item.rectChanged = child.setRect(Rect(x, y, width, height));
    }
}

// Content-sized axes take the size of the lines; true when the container's rectangle changed.
bool FlexLayout::sizeContainer()
{
    const auto fit = [](double content, int32_t minimum, int32_t maximum) {
        int32_t size = std::max(0, roundPixels(content));
        if (minimum >= 0) size = std::max(size, minimum);
        if (maximum > 0) size = std::min(size, maximum);
        return size;
    };
    bool changed = false;
    if (m_autoMain) {
        const int32_t size = fit(mainPaddings() + m_innerMain, m_row ? m_values.minWidth : m_values.minHeight,
                                 m_row ? m_values.maxWidth : m_values.maxHeight);
        // Only a real difference is written and reported. A repeated run with the same content
        // therefore returns false, and run does not schedule another pass on the parent.
        if (size != mainOf(m_box)) {
            Rect rect = m_box.getRect();
            m_row ? rect.setWidth(size) : rect.setHeight(size);
            m_box.setRect(rect);
            changed = true;
        }
    }
    if (m_crossAuto) {
        // Taken from the lines rather than from m_innerCross, which was set before
        // measureRowItemHeights could change the line heights.
        const int32_t size = fit(crossPaddings() + totalCrossSize(), m_row ? m_values.minHeight : m_values.minWidth,
                                 m_row ? m_values.maxHeight : m_values.maxWidth);
        if (size != crossOf(m_box)) {
            Rect rect = m_box.getRect();
            m_row ? rect.setHeight(size) : rect.setWidth(size);
            m_box.setRect(rect);
            changed = true;
        }
    }
    return changed;
}

void FlexLayout::relayoutChangedSubtrees()
{
    // Holds references to the widgets, since laying out one child may alter the tree before the
    // next one is reached.
    std::vector<UIWidgetPtr> changed;
    for (const FlexItem& item : m_items) {
        // An item whose rectangle stayed the same, or which has no children, has nothing below it
        // to lay out again.
        if (!item.rectChanged || !item.widget->hasChildren()) continue;
        changed.push_back(item.widget->self());
        queueSizeInvalidation(changed.back());
    }
    // The whole batch is marked before the first child is laid out, so that every subtree resolves
    // its sizes against the new rectangles.
    flushSizeInvalidations();
    for (const UIWidgetPtr& child : changed) {
        if (isFlexContainerDisplay(child->getDisplay())) {
            // The child's rectangle is settled here. Fixed pixel lengths on both axes present it
            // as definite to the nested run, and the guards bring back the child's own CSS lengths
            // afterwards.
            const ScopedCssLength restoreWidth(child->layoutCssWidth());
            const ScopedCssLength restoreHeight(child->layoutCssHeight());
            child->layoutCssWidth() = resolvedPixels(child->getWidth());
            child->layoutCssHeight() = resolvedPixels(child->getHeight());
            layoutFlex(*child);
        } else {
            const std::vector<UIWidgetPtr> grandChildren(child->getChildren().begin(), child->getChildren().end());
            // Passes run on the grandchildren only, so the child itself keeps the rectangle it was
            // just given.
            for (const UIWidgetPtr& grandChild : grandChildren) HtmlSizePass::htmlSizePass(*grandChild);
        }
    }
}

void FlexLayout::sizeAbsoluteChildren()
{
    for (UIWidget* child : m_absoluteChildren) HtmlSizePass::htmlSizePass(*child);
}

void FlexLayout::layoutFlex(UIWidget& box)
{
    // A layout of this container further up the stack owns it.
    if (box.isInFlexLayout()) return;
    // Running depths are 1 to MaxFlexNestingDepth, which matches the queue array's indices 0 to
    // MaxFlexNestingDepth - 1.
    if (t_flexDepth >= MaxFlexNestingDepth) {
        g_logger.warning("LayoutFlex: maximum nesting depth ({}) exceeded, skipping layout", MaxFlexNestingDepth);
        return;
    }
    // The exit handler still writes to the box after the run, so the box must outlive anything the
    // passes do to the tree. Being declared earlier, this reference is released after that
    // handler.
    const UIWidgetPtr keepAlive = box.self();
    const HtmlPassScope passes;
    box.setInFlexLayout(true);
    ++t_flexDepth;
    struct Exit
    {
        UIWidget& box;
        // Runs on normal return and on an exception. The flush comes before the decrement because
        // it finds its queue by the current depth; afterwards it would empty the enclosing
        // layout's queue.
        ~Exit()
        {
            flushSizeInvalidations();
            box.setInFlexLayout(false);
            --t_flexDepth;
        }
    } exit{box};
    // The temporary, with its items and its references to the children, is gone before the exit
    // handler runs.
    FlexLayout(box).run();
}

void FlexLayout::queueSizeInvalidation(const UIWidgetPtr& widget)
{
    // Outside a running flex layout there is no queue to use, and the request is dropped.
    if (t_flexDepth < 1 || t_flexDepth > MaxFlexNestingDepth) return;
    t_invalidations[t_flexDepth - 1].queue(widget);
}

void FlexLayout::invalidateResolvedSizes(const UIWidgetPtr& widget)
{
    if (!widget) return;
    const auto markStaleIfResolved = [](CssLength& length) {
        if (isRelativeLength(length)) markStale(length);
    };
    // An explicit stack replaces recursion, so deep trees do not use up the call stack. The
    // starting widget's own lengths are not marked, only those below it.
    std::vector<UIWidget*> pending{widget.get()};
    while (!pending.empty()) {
        UIWidget* parent = pending.back();
        pending.pop_back();
        for (const UIWidgetPtr& child : parent->getChildren()) {
            // Skipping a hidden or destroyed child skips everything below it too, because it is
            // never pushed.
            if (!child || child->isDestroyed() || child->getDisplay() == DisplayType::None) continue;
            markStaleIfResolved(child->layoutCssWidth());
            markStaleIfResolved(child->layoutCssHeight());
            pending.push_back(child.get());
        }
    }
}

void FlexLayout::flushSizeInvalidations()
{
    if (t_flexDepth < 1 || t_flexDepth > MaxFlexNestingDepth) return;
    t_invalidations[t_flexDepth - 1].flush();
}

void SizeInvalidationQueue::queue(const UIWidgetPtr& widget)
{
    if (!widget || widget->isDestroyed()) return;
    if (m_queued.contains(widget.get())) return;
    // A queued ancestor will reach this widget during its own walk, so queueing it as well would
    // only repeat work.
    for (UIWidgetPtr parent = widget->getParent(); parent; parent = parent->getParent())
        if (m_queued.contains(parent.get())) return;

    // The reverse case: entries below the new widget are now covered by it and are removed, along
    // with destroyed ones. Queueing two siblings and then their parent leaves only the parent.
    // Both containers are updated together so that they keep describing the same widgets.
    std::erase_if(m_entries, [&](const UIWidgetPtr& entry) {
        if (!entry->isDestroyed() && !isDescendantOf(entry.get(), widget.get())) return false;
        m_queued.erase(entry.get());
        return true;
    });
    m_entries.push_back(widget);
    m_queued.insert(widget.get());
}

void SizeInvalidationQueue::flush()
{
    // Emptied before running, so that the queue is left empty on every way out.
    const std::vector<UIWidgetPtr> entries = std::exchange(m_entries, {});
    const absl::flat_hash_set<const UIWidget*> queued = std::exchange(m_queued, {});
    // A widget can be destroyed between queueing and flushing; its entry is then passed over.
    for (const UIWidgetPtr& entry : entries)
        if (queued.contains(entry.get()) && !entry->isDestroyed()) FlexLayout::invalidateResolvedSizes(entry);
}
