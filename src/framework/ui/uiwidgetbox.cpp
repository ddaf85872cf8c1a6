/*
 * Draws a widget's background, border and icon into the shared draw pool and loads the icon's
 * texture. Each draw method works out its rectangles from the widget's screen rectangle, sets its
 * own draw order and resets it afterwards, so that the order does not carry over to what is drawn
 * next. Rectangles include their right and bottom edges, hence the recurring plus and minus one.
 * setIcon changes the icon later, through the dispatcher, and then asks for a repaint.
 */
#include <string>
#include <tuple>

#include "framework/core/eventdispatcher.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/graphics/texture.h"
#include "framework/graphics/texturemanager.h"
#include "framework/ui/uiwidget.h"

namespace {

// Moves rect inside bounds by the alignment bits; the size is kept.
Rect alignedIn(Rect rect, const Rect& bounds, uint32_t align)
{
    // If several bits of one axis are set, left wins over right and right over center. In bounds
    // from 0 to 99, a width of 10 starts at 90 for right and at 49 - 4 = 45 for center.
    if (align & Fw::AlignLeft)
        rect.moveTo(bounds.left(), rect.top());
    else if (align & Fw::AlignRight)
        rect.moveTo(bounds.right() - rect.width() + 1, rect.top());
    else if (align & Fw::AlignHorizontalCenter)
        rect.moveTo((bounds.left() + bounds.right()) / 2 - (rect.width() - 1) / 2, rect.top());
    if (align & Fw::AlignTop)
        rect.moveTo(rect.left(), bounds.top());
    else if (align & Fw::AlignBottom)
        rect.moveTo(rect.left(), bounds.bottom() - rect.height() + 1);
    else if (align & Fw::AlignVerticalCenter)
        rect.moveTo(rect.left(), (bounds.top() + bounds.bottom()) / 2 - (rect.height() - 1) / 2);
    return rect;
}

} // namespace

void UIWidget::drawBackground(const Rect& screenCoords)
{
    if (m_backgroundColor.aF() <= 0.0f) return;
    const Rect& offset = m_backgroundRect;
    // An invalid rect keeps only its offset: the whole widget is moved by it.
    const Rect dest = offset.isValid()
                          ? Rect(Point(screenCoords.left() + offset.left(), screenCoords.top() + offset.top()),
                                 Point(screenCoords.left() + offset.right(), screenCoords.top() + offset.bottom()))
                          : screenCoords.translated(offset.left(), offset.top());
    g_drawPool.setDrawOrder(m_backgroundDrawOrder);
    g_drawPool.addFilledRect(dest, m_backgroundColor);
    g_drawPool.resetDrawOrder();
}

// The strips lie inside the widget and run its full length, so they overlap at the corners. With x
// from 10 to 109, a right border of 2 covers 108 and 109.
void UIWidget::drawBorder(const Rect& screenCoords)
{
    const auto [x1, y1, x2, y2] =
        std::tuple{screenCoords.left(), screenCoords.top(), screenCoords.right(), screenCoords.bottom()};
    g_drawPool.setDrawOrder(m_borderDrawOrder);
    if (m_borderWidthTop > 0)
        g_drawPool.addFilledRect(Rect(Point(x1, y1), Point(x2, y1 + m_borderWidthTop - 1)), m_borderColorTop);
    if (m_borderWidthRight > 0)
        g_drawPool.addFilledRect(Rect(Point(x2 - m_borderWidthRight + 1, y1), Point(x2, y2)), m_borderColorRight);
    if (m_borderWidthBottom > 0)
        g_drawPool.addFilledRect(Rect(Point(x1, y2 - m_borderWidthBottom + 1), Point(x2, y2)), m_borderColorBottom);
    if (m_borderWidthLeft > 0)
        g_drawPool.addFilledRect(Rect(Point(x1, y1), Point(x1 + m_borderWidthLeft - 1, y2)), m_borderColorLeft);
    g_drawPool.resetDrawOrder();
}

void UIWidget::drawIcon(const Rect& screenCoords)
{
    if (!m_icon) return;
    Rect dest;
    if (m_iconRect.isValid()) {
        dest = m_iconRect.translated(screenCoords.topLeft());
    } else {
        // These are one less than the clip's size: a clip from 0 to 15 gives 15, and adding that
        // to the left edge makes a rectangle 16 wide again.
        const int32_t w1 = m_iconClip.right() - m_iconClip.left();
        const int32_t h1 = m_iconClip.bottom() - m_iconClip.top();
        if (m_iconAlign != 0) {
            dest = alignedIn(Rect(Point(0, 0), Point(w1, h1)), screenCoords, m_iconAlign);
        } else {
            const int32_t x = (screenCoords.left() + screenCoords.right()) / 2 - w1 / 2;
            const int32_t y = (screenCoords.top() + screenCoords.bottom()) / 2 - h1 / 2;
            dest = Rect(Point(x, y), Point(x + w1, y + h1));
        }
    }
    // The offset is added last, so it shifts the icon however it was placed.
    dest.translate(m_iconOffset);
    g_drawPool.setDrawOrder(m_iconDrawOrder);
    // An invalid rect is refused by the pool, which still restores its one-shot state.
    g_drawPool.addTexturedRect(dest, m_icon, m_iconClip, m_iconColor);
    g_drawPool.resetDrawOrder();
}

// The event holds a shared pointer and its own copy of the path, so both outlive the call; a
// widget destroyed in the meantime is left alone.
void UIWidget::setIcon(const std::string& iconFile)
{
    // The texture changes on the logic thread's next poll, never inside the call.
    g_dispatcher.addEventEx("Event", [self = self(), iconFile] {
        if (self->isDestroyed()) return;
        self->m_icon = iconFile.empty() ? nullptr : g_textures.getTexture(iconFile, false);
        // Only an invalid clip is replaced by the whole texture.
        if (self->m_icon && !self->m_iconClip.isValid()) {
            const Size size = self->m_icon->getSize();
            self->m_iconClip = Rect(0, 0, size.width(), size.height());
        }
        g_drawPool.repaint(DrawPoolType::ForegroundUI);
    });
}
