/*
 * Stores widget properties and starts the follow-up that a change needs. Sizes and size limits go
 * through setRect, margins go to the parent's layout and paddings to the widget's own. Background
 * and icon changes ask for a repaint, image geometry empties the cached image rect, and text
 * changes end in updateText. The sibling lookups near the end rely on m_childIndex counting from
 * 1, while the children list counts from 0.
 */
#include <algorithm>
#include <cmath>

#include "framework/graphics/drawpoolmanager.h"
#include "framework/ui/layouts/uianchorlayout.h"
#include "framework/ui/uiwidget.h"

namespace {

void repaint()
{
    g_drawPool.repaint(DrawPoolType::ForegroundUI);
}

DrawOrder clampDrawOrder(uint8_t order)
{
    // The type is unsigned, so only the upper end needs a limit: 255 ends up as Fifth, and values
    // up to Fifth pass unchanged.
    return static_cast<DrawOrder>(std::min<uint8_t>(order, static_cast<uint8_t>(DrawOrder::Fifth)));
}

// A point offset moves the whole rectangle; a single-axis offset moves the first corner only.
void moveFirstCorner(Rect& rect, const Point& offset)
{
    rect.moveTo(offset);
}

} // namespace

void UIWidget::dropImageCache()
{
    // A cached rect that is already 0 by 0 stays untouched. Otherwise it is replaced, so that
    // geometry worked out from the old clip, rect, border or flags is not used again. A new setter
    // that changes image geometry must call this too.
    if (m_imageCachedRect.width() == 0 && m_imageCachedRect.height() == 0) return;
    m_imageCachedRect = Rect(Point(0, 0), Point(-1, -1));
}

void UIWidget::setWidth(int32_t width)
{
    // The width is changed on a copy and handed to setRect, which gets the old and the new rect to
    // work with; m_rect is not written here.
    Rect rect = m_rect;
    rect.setWidth(width);
    setRect(rect);
}

void UIWidget::setHeight(int32_t height)
{
    Rect rect = m_rect;
    rect.setHeight(height);
    setRect(rect);
}

void UIWidget::setMinSize(const Size& size)
{
    m_minSize = size;
    // The rect itself has not changed, but it goes through setRect again because the limit around
    // it has. setMaxSize does the same.
    setRect(m_rect);
}

void UIWidget::setMaxSize(const Size& size)
{
    m_maxSize = size;
    setRect(m_rect);
}

void UIWidget::setMinWidth(int32_t width)
{
    // The other axis keeps its present limit, so width and height can be limited one at a time.
    // The three setters below work the same way.
    setMinSize(Size(width, m_minSize.height()));
}
void UIWidget::setMaxWidth(int32_t width)
{
    setMaxSize(Size(width, m_maxSize.height()));
}
void UIWidget::setMinHeight(int32_t height)
{
    setMinSize(Size(m_minSize.width(), height));
}
void UIWidget::setMaxHeight(int32_t height)
{
    setMaxSize(Size(m_maxSize.width(), height));
}

bool UIWidget::containsMarginPoint(const Point& point) const
{
    Rect rect = m_rect;
    // Positive margins grow the rect outwards: with a left edge at 10 and a left margin of 5,
    // points from x = 5 on count. The sides go in the order top, right, bottom, left.
    rect.expand(m_marginTop, m_marginRight, m_marginBottom, m_marginLeft);
    return rect.contains(point);
}

bool UIWidget::containsPaddingPoint(const Point& point) const
{
    Rect rect = m_rect;
    // Negative amounts shrink the rect: a left edge at 10 with a left padding of 4 moves to 14.
    // Border widths play no part. The mouse walks and the position searches use this test to
    // decide whether to look at children.
    rect.expand(-m_paddingTop, -m_paddingRight, -m_paddingBottom, -m_paddingLeft);
    return rect.contains(point);
}

void UIWidget::setMarginTop(int32_t margin)
{
    m_marginTop = margin;
    // A margin given in pixels ends the auto mode of that side, and that side only. The flag must
    // change before the parent lays out again, or the layout would still see an auto margin.
    m_marginTopAuto = false;
    updateParentLayout();
    scheduleParentFlexPass();
}

void UIWidget::setMarginRight(int32_t margin)
{
    m_marginRight = margin;
    m_marginRightAuto = false;
    updateParentLayout();
    scheduleParentFlexPass();
}

void UIWidget::setMarginBottom(int32_t margin)
{
    m_marginBottom = margin;
    m_marginBottomAuto = false;
    updateParentLayout();
    scheduleParentFlexPass();
}

void UIWidget::setMarginLeft(int32_t margin)
{
    m_marginLeft = margin;
    m_marginLeftAuto = false;
    updateParentLayout();
    scheduleParentFlexPass();
}

void UIWidget::setMarginTopAuto(bool isAuto)
{
    // Only the flag changes. The pixel value in m_marginTop is kept and is there again when auto
    // is switched off.
    m_marginTopAuto = isAuto;
    updateParentLayout();
    scheduleParentFlexPass();
}

void UIWidget::setMarginBottomAuto(bool isAuto)
{
    m_marginBottomAuto = isAuto;
    updateParentLayout();
    scheduleParentFlexPass();
}

// The horizontal auto margins centre inside the flow; the flex pass does not depend on them.
void UIWidget::setMarginLeftAuto(bool isAuto)
{
    m_marginLeftAuto = isAuto;
    updateParentLayout();
}

void UIWidget::setMarginRightAuto(bool isAuto)
{
    m_marginRightAuto = isAuto;
    updateParentLayout();
}

void UIWidget::setPaddingTop(int32_t padding)
{
    // Padding moves the space inside this widget, so its own layout runs, not the parent's as with
    // margins.
    m_paddingTop = padding;
    updateLayout();
}

void UIWidget::setPaddingRight(int32_t padding)
{
    m_paddingRight = padding;
    updateLayout();
}

void UIWidget::setPaddingBottom(int32_t padding)
{
    m_paddingBottom = padding;
    updateLayout();
}

void UIWidget::setPaddingLeft(int32_t padding)
{
    m_paddingLeft = padding;
    updateLayout();
}

void UIWidget::setBorderWidth(int32_t width)
{
    m_borderWidthTop = m_borderWidthRight = m_borderWidthBottom = m_borderWidthLeft = width;
    updateLayout();
}

void UIWidget::setBorderWidthTop(int32_t width)
{
    m_borderWidthTop = width;
    repaint();
}

void UIWidget::setBorderWidthRight(int32_t width)
{
    m_borderWidthRight = width;
    repaint();
}

void UIWidget::setBorderWidthBottom(int32_t width)
{
    m_borderWidthBottom = width;
    repaint();
}

void UIWidget::setBorderWidthLeft(int32_t width)
{
    m_borderWidthLeft = width;
    repaint();
}

void UIWidget::setBorderColor(const Color& color)
{
    m_borderColorTop = m_borderColorRight = m_borderColorBottom = m_borderColorLeft = color;
    updateLayout();
}

void UIWidget::setBorderColorTop(const Color& color)
{
    m_borderColorTop = color;
    repaint();
}

void UIWidget::setBorderColorRight(const Color& color)
{
    m_borderColorRight = color;
    repaint();
}

void UIWidget::setBorderColorBottom(const Color& color)
{
    m_borderColorBottom = color;
    repaint();
}

void UIWidget::setBorderColorLeft(const Color& color)
{
    m_borderColorLeft = color;
    repaint();
}

void UIWidget::setBackgroundColor(const Color& color)
{
    m_backgroundColor = color;
    repaint();
}

void UIWidget::setBackgroundOffsetX(int32_t x)
{
    m_backgroundRect.setX(x);
    repaint();
}

void UIWidget::setBackgroundOffsetY(int32_t y)
{
    m_backgroundRect.setY(y);
    repaint();
}

void UIWidget::setBackgroundOffset(const Point& offset)
{
    moveFirstCorner(m_backgroundRect, offset);
    repaint();
}

void UIWidget::setBackgroundWidth(int32_t width)
{
    m_backgroundRect.setWidth(width);
    repaint();
}

void UIWidget::setBackgroundHeight(int32_t height)
{
    m_backgroundRect.setHeight(height);
    repaint();
}

void UIWidget::setBackgroundSize(const Size& size)
{
    m_backgroundRect.setSize(size);
    repaint();
}

void UIWidget::setBackgroundRect(const Rect& rect)
{
    m_backgroundRect = rect;
    repaint();
}

void UIWidget::setIconColor(const Color& color)
{
    m_iconColor = color;
    repaint();
}

void UIWidget::setIconOffsetX(int32_t x)
{
    m_iconOffset.x = x;
    repaint();
}

void UIWidget::setIconOffsetY(int32_t y)
{
    m_iconOffset.y = y;
    repaint();
}

void UIWidget::setIconOffset(const Point& offset)
{
    m_iconOffset = offset;
    repaint();
}

void UIWidget::setIconWidth(int32_t width)
{
    m_iconRect.setWidth(width);
    repaint();
}

void UIWidget::setIconHeight(int32_t height)
{
    m_iconRect.setHeight(height);
    repaint();
}

void UIWidget::setIconSize(const Size& size)
{
    m_iconRect.setSize(size);
    repaint();
}

void UIWidget::setIconRect(const Rect& rect)
{
    m_iconRect = rect;
    repaint();
}

void UIWidget::setIconClip(const Rect& clip)
{
    m_iconClip = clip;
    repaint();
}

void UIWidget::setIconAlign(uint32_t align)
{
    m_iconAlign = align;
    repaint();
}

void UIWidget::setImageClip(const Rect& clip)
{
    m_imageClip = clip;
    dropImageCache();
}

void UIWidget::setImageOffsetX(int32_t x)
{
    m_imageRect.setX(x);
    dropImageCache();
}

void UIWidget::setImageOffsetY(int32_t y)
{
    m_imageRect.setY(y);
    dropImageCache();
}

void UIWidget::setImageOffset(const Point& offset)
{
    moveFirstCorner(m_imageRect, offset);
    dropImageCache();
}

void UIWidget::setImageWidth(int32_t width)
{
    m_imageRect.setWidth(width);
    dropImageCache();
}

void UIWidget::setImageHeight(int32_t height)
{
    m_imageRect.setHeight(height);
    dropImageCache();
}

void UIWidget::setImageSize(const Size& size)
{
    m_imageRect.setSize(size);
    dropImageCache();
}

void UIWidget::setImageRect(const Rect& rect)
{
    m_imageRect = rect;
    dropImageCache();
}

void UIWidget::setImageColor(const Color& color)
{
    // Taken at draw time: the geometry stays.
    m_imageColor = color;
}

void UIWidget::setImageFixedRatio(bool fixedRatio)
{
    // The flag is part of what the cached image rect depends on, so the cache goes with it. The
    // same holds for the repeated flag below.
    setFlag(FlagImageFixedRatio, fixedRatio);
    dropImageCache();
}

void UIWidget::setImageRepeated(bool repeated)
{
    setFlag(FlagImageRepeated, repeated);
    dropImageCache();
}

void UIWidget::setImageBorderTop(int32_t border)
{
    m_imageBorderTop = border;
    // Giving any one side a border marks the whole image as bordered. The flag is set whatever the
    // value, so a border of 0 sets it as well.
    setFlag(FlagImageBordered, true);
    dropImageCache();
}

void UIWidget::setImageBorderRight(int32_t border)
{
    m_imageBorderRight = border;
    setFlag(FlagImageBordered, true);
    dropImageCache();
}

void UIWidget::setImageBorderBottom(int32_t border)
{
    m_imageBorderBottom = border;
    setFlag(FlagImageBordered, true);
    dropImageCache();
}

void UIWidget::setImageBorderLeft(int32_t border)
{
    m_imageBorderLeft = border;
    setFlag(FlagImageBordered, true);
    dropImageCache();
}

void UIWidget::setImageBorder(int32_t border)
{
    m_imageBorderTop = m_imageBorderRight = m_imageBorderBottom = m_imageBorderLeft = border;
    setFlag(FlagImageBordered, true);
    dropImageCache();
}

// Keeps the stored opacity within 0 to 1: 1.5 becomes 1, -0.2 becomes 0 and 0.4 stays as it is.
void UIWidget::setOpacity(float opacity)
{
    // NaN fails both comparisons and lands on 0.
    m_opacity = opacity > 1.0f ? 1.0f : (opacity >= 0.0f ? opacity : 0.0f);
    repaint();
}

void UIWidget::setRotation(float degrees)
{
    m_rotation = degrees;
    repaint();
}

// The flag counts for any widget, the CSS overflow only for one on HTML. collectMouseTargets
// relies on this answer, and clipsSearches repeats the same rule for the position searches, so a
// change to one belongs in both.
bool UIWidget::isClipping() const
{
    return hasFlag(FlagClipping) ||
           (isOnHtml() && (m_cssBox.overflow == OverflowType::Clip || m_cssBox.overflow == OverflowType::Scroll));
}

void UIWidget::setBackgroundDrawOrder(uint8_t order)
{
    m_backgroundDrawOrder = clampDrawOrder(order);
}
void UIWidget::setImageDrawOrder(uint8_t order)
{
    m_imageDrawOrder = clampDrawOrder(order);
}
void UIWidget::setIconDrawOrder(uint8_t order)
{
    m_iconDrawOrder = clampDrawOrder(order);
}
void UIWidget::setTextDrawOrder(uint8_t order)
{
    m_textDrawOrder = clampDrawOrder(order);
}
void UIWidget::setBorderDrawOrder(uint8_t order)
{
    m_borderDrawOrder = clampDrawOrder(order);
}

void UIWidget::setTextOffset(const Point& offset)
{
    // An unchanged offset returns early and spares the text update. The wrap and auto-resize
    // setters below guard themselves in the same way.
    if (offset == m_textOffset) return;
    m_textOffset = offset;
    updateText();
}

void UIWidget::setTextWrap(bool wrap)
{
    if (wrap == hasFlag(FlagTextWrap)) return;
    setFlag(FlagTextWrap, wrap);
    updateText();
}

void UIWidget::setTextAutoResize(bool autoResize)
{
    // Returns only if both axes already match. With horizontal on and vertical off, a call with
    // true still goes on and switches vertical on.
    if (hasFlag(FlagTextHorizontalAutoResize) == autoResize && hasFlag(FlagTextVerticalAutoResize) == autoResize)
        return;
    setFlag(FlagTextHorizontalAutoResize, autoResize);
    setFlag(FlagTextVerticalAutoResize, autoResize);
    updateText();
}

void UIWidget::setTextHorizontalAutoResize(bool autoResize)
{
    if (hasFlag(FlagTextHorizontalAutoResize) == autoResize) return;
    setFlag(FlagTextHorizontalAutoResize, autoResize);
    updateText();
}

void UIWidget::setTextVerticalAutoResize(bool autoResize)
{
    if (hasFlag(FlagTextVerticalAutoResize) == autoResize) return;
    setFlag(FlagTextVerticalAutoResize, autoResize);
    updateText();
}

void UIWidget::setFontScale(float scale)
{
    m_fontScale = scale;
    // The cached text rect belongs to the old scale, so it is cleared before updateText runs.
    // There is no check for an equal scale: each call redoes the text.
    m_textCachedRect = Rect();
    updateText();
}

void UIWidget::setTextOverflowLength(uint16_t length)
{
    m_textOverflowLength = length;
    updateText();
}

void UIWidget::setTextOverflowCharacter(const std::string& character)
{
    m_textOverflowCharacter = character;
    updateText();
}

int32_t UIWidget::getChildIndex(const UIWidgetPtr& child) const
{
    // Without a child the answer is this widget's own index in its parent. A child of another
    // parent gives -1, so its index there is never mistaken for one here.
    if (!child) return m_childIndex;
    return child->getParent().get() == this ? child->m_childIndex : -1;
}

UIWidgetPtr UIWidget::getNextWidget() const
{
    const UIWidgetPtr parent = getParent();
    // m_childIndex counts from 1, so it is also the list position of the next sibling. With three
    // children, index 2 gives position 2, the third child; index 3 is past the end and gives
    // nullptr. An index below 1 means there is no place to start from.
    if (!parent || m_childIndex < 1) return nullptr;
    const auto position = static_cast<std::size_t>(m_childIndex);
    return position < parent->m_children.size() ? parent->m_children[position] : nullptr;
}

UIWidgetPtr UIWidget::getPrevWidget() const
{
    const UIWidgetPtr parent = getParent();
    // The previous sibling lies two below the 1-based index: index 3 gives position 1, the second
    // child. The first child has none. There is no upper check, so m_childIndex must be in step
    // with the parent's list.
    if (!parent || m_childIndex < 2) return nullptr;
    return parent->m_children[static_cast<std::size_t>(m_childIndex - 2)];
}

bool UIWidget::hasAnchoredLayout() const
{
    return getAnchoredLayout() != nullptr;
}
