/*
 * Takes CSS values for a widget, as text or as enums, stores them in its m_cssBox and starts the
 * layout work that follows. Sizes are split into a unit and a number and go through
 * applyDimension, which either sets the rect at once or leaves the length dirty for the HTML size
 * pass. setPositionType sends sizes through it again, since their meaning depends on the position.
 * Changes to display, float, clear and alignment queue an align pass instead, and a switch to
 * scroll overflow also builds a scroll bar beside the widget.
 */
#include <algorithm>
#include <utility>

#include "framework/core/logger.h"
#include "framework/html/htmlnode.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/stdext/string.h"
#include "framework/ui/layouts/uicsslength.h"
#include "framework/ui/layouts/uicssvalues.h"
#include "framework/ui/layouts/uihtmlsizepass.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uitranslator.h"
#include "framework/ui/uiwidget.h"

namespace {

bool endsWith(std::string_view text, std::string_view suffix)
{
    // The size test comes first because substr throws when its start lies past the end, and for a
    // suffix longer than the text the subtraction wraps to such a start.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

int32_t cssNumber(std::string_view text)
{
    return cssvalue::clampPixels(stdext::to_rounded_int(stripCssUnit(text)));
}

std::string trimmedLower(std::string text)
{
    // Lengths mostly come as "auto", "fit-content" or "12px": lower-case letters, digits and
    // punctuation, which neither the trim nor the case change touch.
    const auto kept = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '%';
    };
    // Empty text passes this test too and comes back as it is. Something like " 12PX" falls
    // through and ends as "12px", the form parseCssUnit needs for its exact comparisons.
    if (std::all_of(text.begin(), text.end(), kept)) return text;
    stdext::trim(text);
    stdext::tolower(text);
    return text;
}

constexpr int32_t ScrollBarStep = 48;

} // namespace

// Expects trimmed lower-case text. Keywords are compared whole and units by their ending, so "50%"
// is a percentage, while a bare "50" or an empty text counts as pixels.
CssUnit parseCssUnit(std::string_view text)
{
    if (text == "auto") return CssLength::Auto;
    if (text == "fit-content") return CssLength::FitContent;
    if (endsWith(text, "px")) return CssLength::Pixels;
    if (endsWith(text, "em")) return CssLength::Em;
    if (endsWith(text, "%")) return CssLength::Percent;
    return CssLength::Pixels;
}

std::string stripCssUnit(std::string_view text)
{
    if (endsWith(text, "px") || endsWith(text, "em"))
        text.remove_suffix(2);
    else if (endsWith(text, "%"))
        text.remove_suffix(1);
    return std::string(text);
}

bool isBlockLevelDisplay(DisplayType display)
{
    switch (display) {
    case DisplayType::Block:
    case DisplayType::Flex:
    case DisplayType::Grid:
    case DisplayType::Table:
    case DisplayType::TableRowGroup:
    case DisplayType::TableHeaderGroup:
    case DisplayType::TableFooterGroup:
    case DisplayType::TableRow:
    case DisplayType::TableCaption:
    case DisplayType::ListItem:
        return true;
    default:
        return false;
    }
}

// Narrower than the block-level test: tables and their parts are left out, so applyDimension turns
// their auto width into fit-content.
bool isFullWidthDisplay(DisplayType display)
{
    return display == DisplayType::Block || display == DisplayType::Flex || display == DisplayType::Grid ||
           display == DisplayType::ListItem;
}

bool isInlineLevelDisplay(DisplayType display)
{
    return display == DisplayType::Inline || display == DisplayType::InlineBlock ||
           display == DisplayType::InlineFlex || display == DisplayType::InlineGrid;
}

bool isFlexContainerDisplay(DisplayType display)
{
    return display == DisplayType::Flex || display == DisplayType::InlineFlex;
}

bool isTablePartDisplay(DisplayType display)
{
    // Relies on the order of the enumerators: whatever is declared from TableRowGroup to
    // TableCaption counts, so a value added or moved there changes the answer.
    return display >= DisplayType::TableRowGroup && display <= DisplayType::TableCaption;
}

void UIWidget::applyCssDimension(bool isWidth, std::string text)
{
    text = trimmedLower(std::move(text));
    const CssUnit unit = parseCssUnit(text);
    // A keyword holds no digit: its number is 0 without a parse.
    const bool keyword = unit == CssLength::Auto || unit == CssLength::FitContent;
    applyDimension(isWidth, unit, keyword ? 0 : cssNumber(text));
    // Kept among the node's styles, so that a later restyle keeps what a script set. The cascade
    // has mostly written the entry already: it takes the value in place, with no key made.
    if (!m_htmlNode) return;
    HtmlStyleValues& group = m_htmlNode->styles["styles"];
    const std::string_view name = isWidth ? "width" : "height";
    if (const auto it = group.find(name); it != group.end())
        it->second = StyleValue{std::move(text), {}, false, false};
    else
        group.emplace(std::string(name), StyleValue{std::move(text), {}, false, false});
}

// Returns whether the length still waits for the size pass. A pixel or em length is settled here
// through setRect; for the others the unit and value are stored for later. A widget without an
// HTML node stops after storing, so no pass is queued for it.
bool UIWidget::applyDimension(bool isWidth, CssUnit unit, int32_t value)
{
    if (m_cssBox.isAbsolute() && unit == CssLength::Auto) unit = CssLength::FitContent;

    bool dirty = true;
    bool appliedAtOnce = false;
    CssLength length{unit, value, -1, 0, true};
    switch (unit) {
    case CssLength::Auto:
        // Only a full-width box keeps auto, and only for its width, which depends on its parent;
        // without a parent there is nothing to resolve. Other auto sizes, heights included, become
        // fit-content.
        if (isWidth && isFullWidthDisplay(m_cssBox.display))
            dirty = getParent() != nullptr;
        else
            length.unit = CssLength::FitContent;
        break;
    case CssLength::FitContent:
        break;
    case CssLength::Percent:
        dirty = m_cssBox.display != DisplayType::Inline;
        break;
    default: {
        // An em is taken as a pixel.
        const int32_t size = value + (!m_htmlNode ? 0
                                      : isWidth   ? m_paddingLeft + m_paddingRight
                                                  : m_paddingTop + m_paddingBottom);
        Rect rect = m_rect;
        if (isWidth)
            rect.setWidth(size);
        else
            rect.setHeight(size);
        const Size before = m_rect.size();
        setRect(rect);
        if (m_htmlNode && m_rect.size() != before) HtmlSizePass::requeueContainedBoxes(*this);
        // With an HTML node the stored value includes the padding and computed does not: 100px
        // with 10 of padding on each side stores 120 and 100. Passing the stored value through
        // here again would add the padding twice and give 140.
        length.value = size;
        length.computed = value;
        dirty = false;
        appliedAtOnce = true;
        break;
    }
    }
    length.dirty = dirty;
    CssLength& stored = isWidth ? m_cssBox.width : m_cssBox.height;
    // The walks up from an append keep the farthest fit-content ancestors.
    if ((stored.unit == CssLength::FitContent) != (length.unit == CssLength::FitContent)) dropHtmlWalkRecords(*this);
    stored = length;

    if (!m_htmlNode) return dirty;
    // A flex container needs the pass even when its own size is already set, because its items
    // share out that size.
    if (dirty || (appliedAtOnce && isFlexContainerDisplay(m_cssBox.display))) scheduleHtmlTask(HtmlTask::SizePass);
    refreshHtmlSize(true);
    return dirty;
}

void UIWidget::setPositionType(PositionType positionType)
{
    // The position goes in before the sizes are applied again, as applyDimension asks isAbsolute
    // to decide whether auto becomes fit-content.
    m_cssBox.position = positionType;
    dropParentFlowSweep();
    // Turning absolute makes an auto size fit its content. A fixed size stays as applied (a
    // length never set is a px 0 that must not collapse the widget).
    if (positionType == PositionType::Absolute) {
        const CssLength width = m_cssBox.width;
        const CssLength height = m_cssBox.height;
        if (isRelativeLength(width)) applyDimension(true, static_cast<CssUnit>(width.unit), width.value);
        if (isRelativeLength(height)) applyDimension(false, static_cast<CssUnit>(height.unit), height.value);
        // The offsets act through margins that only the size pass writes; a fixed size
        // queues no pass of its own.
        scheduleHtmlTask(HtmlTask::SizePass);
    }
    refreshHtmlSize(false);
}

void UIWidget::setLineHeight(std::string text)
{
    text = trimmedLower(std::move(text));
    const int32_t number = cssNumber(text);
    m_cssBox.lineHeight = CssLength{parseCssUnit(text), number, number, 0, true};
}

void UIWidget::setCssOffset(std::string_view side, const std::string& text)
{
    CssLength CssBox::*offset = side == "top"      ? &CssBox::top
                                : side == "bottom" ? &CssBox::bottom
                                : side == "left"   ? &CssBox::left
                                : side == "right"  ? &CssBox::right
                                                   : nullptr;
    if (!offset) return;
    CssLength& length = m_cssBox.*offset;
    // The text is not normalised here, so it has to arrive trimmed and in lower case to be
    // matched.
    length.unit = parseCssUnit(text);
    length.value = cssNumber(text);
    // Offsets given before the widget becomes absolute are not lost: setPositionType queues the
    // pass that uses them.
    if (m_cssBox.isAbsolute()) scheduleHtmlTask(HtmlTask::SizePass);
}

void UIWidget::setDisplay(DisplayType display)
{
    if (display == m_cssBox.display) return;
    // The new display is stored before setVisible runs, since that call updates layouts at once
    // and they should find the new value. The old one is kept to tell whether None is being left;
    // a change between two other values leaves visibility alone.
    const DisplayType old = std::exchange(m_cssBox.display, display);
    dropParentFlowSweep();
    if (display == DisplayType::None)
        setVisible(false);
    else if (old == DisplayType::None)
        setVisible(true);
    scheduleHtmlTask(HtmlTask::AlignPass);
}

void UIWidget::setFloat(FloatType value)
{
    m_cssBox.cssFloat = value;
    dropParentFlowSweep();
    scheduleHtmlTask(HtmlTask::AlignPass);
}

void UIWidget::setClear(ClearType value)
{
    m_cssBox.clear = value;
    scheduleHtmlTask(HtmlTask::AlignPass);
}

void UIWidget::setJustifyItems(JustifyItemsType value)
{
    m_cssBox.justifyItems = value;
    scheduleHtmlTask(HtmlTask::AlignPass);
}

void UIWidget::setPlacement(const std::string& placement)
{
    m_cssBox.placement = translatePlacement(placement);
    scheduleHtmlTask(HtmlTask::AlignPass);
}

void UIWidget::setOverflow(std::string text)
{
    stdext::tolower(text);
    OverflowType overflow = OverflowType::Visible;
    if (text == "hidden")
        overflow = OverflowType::Hidden;
    else if (text == "scroll")
        overflow = OverflowType::Scroll;
    else if (text == "auto")
        overflow = OverflowType::Auto;
    else if (text == "clip")
        overflow = OverflowType::Clip;
    setClipping(overflow == OverflowType::Hidden || overflow == OverflowType::Scroll || overflow == OverflowType::Clip);
    applyOverflow(overflow);
}

void UIWidget::applyOverflow(OverflowType overflow)
{
    if (overflow == m_cssBox.overflow) return;
    m_cssBox.overflow = overflow;
    if (overflow != OverflowType::Scroll) return;

    // Every entry into scroll makes a bar; leaving it removes none.
    const UIWidgetPtr parent = getParent();
    if (!parent) return;
    UIWidgetPtr scrollBar;
    try {
        scrollBar = g_ui.createWidget("VerticalScrollBar", nullptr);
    } catch (const std::exception& e) {
        g_logger.error("Failed to create widget from style 'VerticalScrollBar': {}", e.what());
    }
    if (!scrollBar) return;

    scrollBar->setDisplay(m_cssBox.display);
    scrollBar->m_cssBox.inFlow = false;
    parent->insertChild(getChildIndexInParent() + 1, scrollBar);
    // The bar goes with its widget, unless their parent is being torn down and takes both.
    addOnDestroyCallback("verticalScrollBar " + scrollBar->getId(), [weakBar = UIWidgetWeakPtr(scrollBar)] {
        // A weak pointer, because the callback must not keep alive a bar that was destroyed on its
        // own.
        const UIWidgetPtr bar = weakBar.lock();
        if (!bar || bar->isDestroyed()) return;
        const UIWidgetPtr barParent = bar->getParent();
        if (!barParent || !barParent->isDestroyed()) bar->destroy();
    });

    callLuaField("setVerticalScrollBar", scrollBar);
    // The anchors need the bar to be inserted already, since addAnchor looks for the anchor layout
    // of the parent. With top, right and bottom tied and no left anchor, the bar runs along the
    // widget's right edge at its own width.
    scrollBar->addAnchor(Fw::AnchorTop, m_id, Fw::AnchorTop);
    scrollBar->addAnchor(Fw::AnchorRight, m_id, Fw::AnchorRight);
    scrollBar->addAnchor(Fw::AnchorBottom, m_id, Fw::AnchorBottom);
    scrollBar->callLuaField("setStep", ScrollBarStep);
    scrollBar->callLuaField("setPixelsScroll", true);
}
