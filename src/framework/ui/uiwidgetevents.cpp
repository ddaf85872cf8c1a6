#include <algorithm>

#include <absl/container/inlined_vector.h>

#include "framework/graphics/coordsbuffer.h"
#include "framework/graphics/drawpoolmanager.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/sound/soundmanager.h"
#include "framework/ui/uiwidget.h"

namespace {

// A press this soon after the previous one, counted inclusively, is a double click.
constexpr int64_t DoubleClickMillis = 200;

} // namespace

// Each event raises the script field of its name with the widget first.
// Notifications remember a missing handler; queries look it up every time and
// answer whether the script handled the event.

void UIWidget::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    if (hasFlag(FlagTextWrap) && (oldRect.size() != newRect.size() || m_textWrapWidth != newRect.width())) updateText();
    // Anchored children follow their anchors instead; hidden ones are left where they are.
    const auto unplaced = [](const UIWidgetPtr& child) { return !child->isHidden() && !child->isAnchored(); };
    // Nothing but a binding runs between the checks: with no child unplaced at the start, none is
    // at its turn, and the children before the first unplaced one stay placed until it is bound.
    if (const auto first = std::find_if(m_children.begin(), m_children.end(), unplaced); first != m_children.end()) {
        // A copy, as a binding's events may change the list; a deque's would cost its block and
        // map, and an HTML page longer than one layout run comes here for most of its boxes.
        const absl::InlinedVector<UIWidgetPtr, 4> children(first, m_children.end());
        children.front()->bindRectToParent();
        for (auto it = children.begin() + 1; it != children.end(); ++it)
            if (unplaced(*it)) (*it)->bindRectToParent();
    }
    callLuaField("onGeometryChange", newRect, oldRect);
    g_drawPool.repaint(DrawPoolType::ForegroundUI);
}

void UIWidget::onLayoutUpdate()
{
    callLuaField("onLayoutUpdate");
}

void UIWidget::onFocusChange(bool focused, Fw::FocusReason reason)
{
    callLuaField("onFocusChange", focused, reason);
}

void UIWidget::onChildFocusChange(const UIWidgetPtr& focusedChild, const UIWidgetPtr& unfocusedChild,
                                  Fw::FocusReason reason)
{
    callLuaField("onChildFocusChange", focusedChild, unfocusedChild, reason);
}

void UIWidget::onHoverChange(bool hovered)
{
    callLuaField("onHoverChange", hovered);
}

void UIWidget::onVisibilityChange(bool visible)
{
    if (!isAnchored()) bindRectToParent();
    callLuaField("onVisibilityChange", visible);
}

bool UIWidget::onDragEnter(const Point& mousePos)
{
    return callLuaField<bool>("onDragEnter", mousePos);
}

bool UIWidget::onDragLeave(UIWidgetPtr droppedWidget, const Point& mousePos)
{
    return callLuaField<bool>("onDragLeave", droppedWidget, mousePos);
}

bool UIWidget::onDragMove(const Point& mousePos, const Point& mouseMoved)
{
    return callLuaField<bool>("onDragMove", mousePos, mouseMoved);
}

bool UIWidget::onDrop(UIWidgetPtr draggedWidget, const Point& mousePos)
{
    return callLuaField<bool>("onDrop", draggedWidget, mousePos);
}

bool UIWidget::onKeyText(std::string_view keyText)
{
    return callLuaField<bool>("onKeyText", keyText);
}

bool UIWidget::onKeyDown(uint8_t keyCode, int32_t keyboardModifiers)
{
    return callLuaField<bool>("onKeyDown", keyCode, keyboardModifiers);
}

bool UIWidget::onKeyPress(uint8_t keyCode, int32_t keyboardModifiers, int32_t autoRepeatTicks)
{
    return callLuaField<bool>("onKeyPress", keyCode, keyboardModifiers, autoRepeatTicks);
}

bool UIWidget::onKeyUp(uint8_t keyCode, int32_t keyboardModifiers)
{
    return callLuaField<bool>("onKeyUp", keyCode, keyboardModifiers);
}

bool UIWidget::onMousePress(const Point& mousePos, Fw::MouseButton button)
{
    if (button == Fw::MouseLeftButton) {
        if (m_clickTimer.running() && m_clickTimer.ticksElapsed() <= DoubleClickMillis) {
            // A handled double click keeps the timer: the next quick press is another one.
            if (onDoubleClick(mousePos)) return true;
            m_clickTimer.stop();
        } else {
            m_clickTimer.restart();
        }
        m_lastClickPosition = mousePos;
    }
    return callLuaField<bool>("onMousePress", mousePos, static_cast<uint8_t>(button));
}

bool UIWidget::onMouseRelease(const Point& mousePos, Fw::MouseButton button)
{
    return callLuaField<bool>("onMouseRelease", mousePos, static_cast<uint8_t>(button));
}

bool UIWidget::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    return callLuaField<bool>("onMouseMove", mousePos, mouseMoved);
}

bool UIWidget::onMouseWheel(const Point& mousePos, Fw::MouseWheelDirection direction)
{
    return callLuaField<bool>("onMouseWheel", mousePos, static_cast<uint8_t>(direction));
}

bool UIWidget::onClick(const Point& mousePos)
{
    playSound(ClickSoundEvent);
    if (hasEventListener(EVENT_TEXT_CLICK)) {
        // The first area holding the point decides, even one without text.
        for (const TextEventRect& area : m_textEventRects) {
            if (!area.rect.contains(mousePos)) continue;
            if (!area.text.empty()) callLuaField("onTextClick", std::string(area.text), mousePos);
            break;
        }
    }
    return callLuaField<bool>("onClick", mousePos);
}

bool UIWidget::onDoubleClick(const Point& mousePos)
{
    return callLuaField<bool>("onDoubleClick", mousePos);
}

void UIWidget::onTextHoverChange(std::string_view text, bool hovered)
{
    callLuaField("onTextHoverChange", std::string(text), hovered);
}

void UIWidget::onTextChange(std::string_view text, std::string_view oldText)
{
    callLuaField("onTextChange", text, oldText);
}

void UIWidget::onFontChange(std::string_view font)
{
    callLuaField("onFontChange", font);
}

void UIWidget::addSound(int32_t eventId, int32_t soundId)
{
    if (eventId <= 0) return;
    if (soundId > 0)
        m_sounds.insert_or_assign(eventId, soundId);
    else
        m_sounds.erase(eventId);
}

void UIWidget::removeSound(int32_t eventId)
{
    if (eventId <= 0)
        m_sounds.clear();
    else
        m_sounds.erase(eventId);
}

int32_t UIWidget::getSound(int32_t eventId) const
{
    const auto it = m_sounds.find(eventId);
    return it == m_sounds.end() ? 0 : it->second;
}

// The sound manager looks the id up in its catalogue and plays it once on the
// interface channel; the widget keeps nothing of the played sound.
void UIWidget::playSound(int32_t eventId)
{
    if (eventId <= 0) return;
    if (const int32_t soundId = getSound(eventId); soundId > 0) g_sounds.playUISound(soundId);
}

void UIWidget::setEventListener(uint8_t events)
{
    if (hasEventListener(events)) return;
    m_eventListeners |= events;
    // Only a single text bit builds the glyph rectangles at once.
    if ((events == EVENT_TEXT_CLICK || events == EVENT_TEXT_HOVER) && m_textEventRects.empty()) updateGlyphsCoords();
}

void UIWidget::removeEventListener(uint8_t events)
{
    if (!hasEventListener(events)) return;
    m_eventListeners &= static_cast<uint8_t>(~events);
    if (events == EVENT_TEXT_CLICK || events == EVENT_TEXT_HOVER) {
        // The areas come back with the next rebuild of the text coordinates.
        std::vector<TextEventRect>().swap(m_textEventRects);
        m_textDrawCoords = std::make_shared<CoordsBuffer>();
    }
}

void UIWidget::updateGlyphsCoords()
{
    if (!m_rect.isValid() || !m_font) return;

    const std::size_t count = m_drawText.size();
    Size textBox;
    m_font->calculateGlyphsPositions(m_drawText, static_cast<Fw::AlignmentFlag>(m_textAlign), m_glyphsPositions,
                                     &textBox);
    m_glyphsCoords.resize(count, Rect());

    const bool horizontalAutoResize = hasFlag(FlagTextHorizontalAutoResize);
    const bool verticalAutoResize = hasFlag(FlagTextVerticalAutoResize);
    if (horizontalAutoResize || verticalAutoResize) {
        const int32_t width = textBox.width() + m_paddingLeft + m_paddingRight + m_textOffset.x;
        const int32_t height = textBox.height() + m_paddingTop + m_paddingBottom + m_textOffset.y;
        Size size = m_rect.size();
        if (size.width() <= 0 || (horizontalAutoResize && !hasFlag(FlagTextWrap))) size.setWidth(width);
        if (size.height() <= 0 || verticalAutoResize) size.setHeight(height);
        setRect(Rect(m_rect.topLeft(), size));
    }

    const Rect inner = getPaddingRect();
    const int32_t freeX = inner.width() - textBox.width();
    const int32_t freeY = inner.height() - textBox.height();
    int32_t dy = 0;
    if (m_textAlign & Fw::AlignBottom)
        dy = freeY;
    else if (m_textAlign & Fw::AlignVerticalCenter)
        dy = freeY / 2;
    int32_t dx = 0;
    if (m_textAlign & Fw::AlignRight)
        dx = freeX;
    else if (m_textAlign & Fw::AlignHorizontalCenter)
        dx = freeX / 2;

    const Size* glyphsSize = m_font->getGlyphsSize();
    // Where the font draws each glyph: a TrueType glyph sits at its own offset from the pen.
    const Point* glyphsOffset = m_font->getGlyphsOffset();
    for (std::size_t i = 0; i < count; ++i) {
        Rect& glyph = m_glyphsCoords[i];
        glyph.setRight(glyph.left() - 1);
        glyph.setBottom(glyph.top() - 1);
        const auto byte = static_cast<uint8_t>(m_drawText[i]);
        if (byte < 32 || i >= m_glyphsPositions.size()) continue;
        const Point& pen = m_glyphsPositions[i];
        const Size& size = glyphsSize[byte];
        const int32_t left = inner.left() + dx + pen.x + glyphsOffset[byte].x;
        const int32_t top = inner.top() + dy + pen.y + glyphsOffset[byte].y;
        const Rect candidate(Point(left, top), Point(left + size.width() - 1, top + size.height() - 1));
        if (candidate.right() < inner.left() || candidate.left() > inner.right() || candidate.bottom() < inner.top() ||
            candidate.top() > inner.bottom())
            continue;
        // Glyphs are cut at the inner rect's right and bottom only.
        glyph = Rect(candidate.topLeft(),
                     Point(std::min(candidate.right(), inner.right()), std::min(candidate.bottom(), inner.bottom())));
    }
    updateTextEventAreas(m_glyphsCoords);
}
