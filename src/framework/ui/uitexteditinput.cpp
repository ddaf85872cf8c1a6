/*
 * Translates keys, typed text, mouse, focus and style nodes into calls on the editing model. A key
 * press is offered to the Lua handler first and then sorted by its exact set of modifiers;
 * returning false leaves the key to other handlers. Selecting by mouse or with shift keeps one end
 * fixed in m_selectionAnchor while the cursor supplies the other. Home and End work on displayed
 * lines, so they map the cursor to a displayed index, search for line feeds there and map the
 * result back.
 */
#include <algorithm>
#include <cctype>
#include <string>

#include "framework/graphics/text/fontmanager.h"
#include "framework/klml/klmlnode.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/platform/mouse.h"
#include "framework/platform/platformwindow.h"
#include "framework/ui/uitextedit.h"
#include "framework/ui/uitranslator.h"

namespace {

constexpr int32_t NoModifier = Fw::KeyboardNoModifier;
// Both bits are needed because onKeyPress compares modifiers for equality. For the same reason
// Ctrl together with Shift matches none of its three groups.
constexpr int32_t CtrlModifier = Fw::KeyboardCtrlModifier | Fw::KeyboardCtrlKeyModifier;
constexpr int32_t ShiftModifier = Fw::KeyboardShiftModifier;

bool shiftHeld()
{
    return (g_window.getKeyboardModifiers() & Fw::KeyboardShiftModifier) != 0;
}

// Double clicks select runs of one class: white space, word bytes, anything else.
int byteClass(char c)
{
    // std::isspace and std::isalnum are undefined for negative values, which a plain char can hold
    // for bytes from 128 up.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isspace(byte)) return 0;
    // Bytes from 128 up count as word bytes, so an accented Latin-1 letter does not split a word.
    if (std::isalnum(byte) || byte >= 128 || c == '_') return 1;
    return 2;
}

} // namespace

// Searches backwards from the byte before the cursor, so a cursor standing on a line feed still
// belongs to the line that this line feed ends. In "ab\ncd" with D at 4 the search starts at 3,
// finds the break at 2 and gives displayed index 3. At D 0 nothing precedes the cursor, and D - 1
// would turn into a huge index.
int32_t UITextEdit::currentLineStart() const
{
    const int32_t D = toDisplayed(m_cursorPos);
    const std::size_t newline =
        D > 0 ? m_displayedText.rfind('\n', static_cast<std::size_t>(D - 1)) : std::string::npos;
    return toReal(newline == std::string::npos ? 0 : static_cast<int32_t>(newline) + 1);
}

// The forward search includes the cursor's own byte, so on a line feed the line ends right there.
// Start and end are displayed indexes; lineEndTarget turns them into a real one.
int32_t UITextEdit::currentLineEnd() const
{
    const int32_t D = toDisplayed(m_cursorPos);
    const std::size_t newline = m_displayedText.find('\n', static_cast<std::size_t>(D));
    const int32_t end = newline == std::string::npos ? displayedLength() : static_cast<int32_t>(newline);
    const std::size_t before = D > 0 ? m_displayedText.rfind('\n', static_cast<std::size_t>(D - 1)) : std::string::npos;
    const int32_t start = before == std::string::npos ? 0 : static_cast<int32_t>(before) + 1;
    return lineEndTarget(start, end);
}

// Expects the cursor to have moved already, hence the old position as a parameter. From 5, one
// step left stores anchor 5 and selects 4 to 5; the next step finds a selection, keeps the anchor
// and selects 3 to 5.
void UITextEdit::extendSelection(int32_t oldCursor)
{
    if (!hasSelection()) m_selectionAnchor = oldCursor;
    setSelection(m_selectionAnchor, m_cursorPos);
}

bool UITextEdit::deleteWord()
{
    // The selection goes, but the key is left to other handlers.
    if (hasSelection()) {
        deleteSelection();
        return false;
    }
    if (m_text.empty()) return false;
    std::string text = m_text;
    if (m_cursorPos == 0) {
        text.erase(0, 1);
        setText(text);
        return true;
    }
    // Skips the spaces before the cursor first, then the word before them. In "foo bar  " with the
    // cursor at 9, start goes to 7 and then to 4, so 5 bytes are erased and "foo " remains.
    auto start = static_cast<std::size_t>(std::min(m_cursorPos, textLength()));
    while (start > 0 && text[start - 1] == ' ') --start;
    while (start > 0 && text[start - 1] != ' ') --start;
    text.erase(start, static_cast<std::size_t>(m_cursorPos) - start);
    m_cursorPos = static_cast<int32_t>(start);
    setText(text);
    return true;
}

// With shift navigation on, the plain arrows are left to other handlers, and Shift with an arrow
// takes over their part: it moves the cursor and selects nothing.
void UITextEdit::moveAndExtend(bool right, int32_t oldCursor)
{
    moveCursorHorizontally(right);
    if (m_shiftNavigation)
        clearSelection();
    else
        extendSelection(oldCursor);
}

bool UITextEdit::onKeyPress(uint8_t keyCode, int32_t keyboardModifiers, int32_t autoRepeatTicks)
{
    if (callLuaField<bool>("onKeyPress", keyCode, keyboardModifiers, autoRepeatTicks)) return true;

    const int32_t oldCursor = m_cursorPos;
    if (keyboardModifiers == NoModifier) {
        switch (keyCode) {
        case Fw::KeyDelete:
        case Fw::KeyBackspace: {
            if (!m_editable) return false;
            if (hasSelection()) {
                deleteSelection();
                return true;
            }
            if (m_text.empty()) return false;
            // The length tells whether anything was removed. Backspace at the start of the text
            // removes nothing, so the key is passed on.
            const std::size_t before = m_text.size();
            removeCharacter(keyCode == Fw::KeyDelete);
            return m_text.size() != before;
        }
        case Fw::KeyRight:
        case Fw::KeyLeft:
            if (m_shiftNavigation) return false;
            clearSelection();
            moveCursorHorizontally(keyCode == Fw::KeyRight);
            return true;
        case Fw::KeyHome:
            clearSelection();
            if (!m_displayedText.empty()) setCursorPos(currentLineStart(), true);
            return true;
        case Fw::KeyEnd: {
            clearSelection();
            if (m_displayedText.empty()) return true;
            const int32_t target = currentLineEnd();
            if (target == m_cursorPos) return true;
            m_cursorPos = target;
            m_cursorColumn = -1;
            update(true);
            return true;
        }
        case Fw::KeyTab:
            if (m_shiftNavigation) return false;
            clearSelection();
            if (const UIWidgetPtr parent = getParent()) parent->focusNextChild(Fw::KeyboardFocusReason, true);
            return true;
        case Fw::KeyEnter:
            if (!m_multiline || !m_editable) return false;
            insertNewLine();
            return true;
        case Fw::KeyUp:
        case Fw::KeyDown:
            if (!m_multiline || m_shiftNavigation) return false;
            clearSelection();
            moveCursorVertically(keyCode == Fw::KeyUp);
            return true;
        default:
            return false;
        }
    }

    if (keyboardModifiers == CtrlModifier) {
        switch (keyCode) {
        case Fw::KeyV:
            if (!m_editable) return false;
            paste(g_window.getClipboardText());
            return true;
        case Fw::KeyX:
            // The selection check matters here, because cut without a selection would remove the
            // byte before the cursor.
            if (!m_editable || !m_selectable || !hasSelection()) return false;
            cut();
            return true;
        case Fw::KeyC:
            if (!m_selectable || !hasSelection()) return false;
            copy();
            return true;
        case Fw::KeyA:
            if (!m_selectable || m_text.empty()) return false;
            setSelection(0, textLength());
            return true;
        case Fw::KeyBackspace:
            return m_editable && deleteWord();
        default:
            return false;
        }
    }

    if (keyboardModifiers == ShiftModifier) {
        switch (keyCode) {
        case Fw::KeyTab:
            if (m_shiftNavigation) return false;
            if (const UIWidgetPtr parent = getParent()) parent->focusPreviousChild(Fw::KeyboardFocusReason, true);
            return true;
        case Fw::KeyLeft:
        case Fw::KeyRight:
            moveAndExtend(keyCode == Fw::KeyRight, oldCursor);
            return true;
        case Fw::KeyUp:
        case Fw::KeyDown:
            if (!m_multiline) return false;
            moveCursorVertically(keyCode == Fw::KeyUp);
            extendSelection(oldCursor);
            return true;
        case Fw::KeyHome:
        case Fw::KeyEnd: {
            if (m_displayedText.empty()) return true;
            const int32_t target = keyCode == Fw::KeyHome ? currentLineStart() : currentLineEnd();
            if (m_shiftNavigation) {
                clearSelection();
            } else {
                // The anchor has to be taken before setCursorPos moves the cursor to the target.
                if (!hasSelection()) m_selectionAnchor = m_cursorPos;
                setSelection(m_selectionAnchor, target);
            }
            setCursorPos(target, true);
            return true;
        }
        default:
            return false;
        }
    }
    return false;
}

bool UITextEdit::onKeyText(std::string_view keyText)
{
    // Code 7f is the ASCII delete character; the Delete key is already handled in onKeyPress.
    // Other text counts as handled even if appendText refuses it.
    if (keyText == "\x7f" || !m_editable) return false;
    appendText(keyText);
    return true;
}

bool UITextEdit::onMousePress(const Point& mousePos, Fw::MouseButton button)
{
    if (UIWidget::onMousePress(mousePos, button)) return true;
    if (button != Fw::MouseLeftButton) return false;
    const int32_t pos = getTextPos(mousePos);
    // A press that yields no text position still counts as handled, but leaves cursor and
    // selection as they are.
    if (pos < 0) return true;
    if (!m_selectable) {
        setCursorPos(pos, false);
        return true;
    }
    if (shiftHeld()) {
        if (!hasSelection()) m_selectionAnchor = m_cursorPos;
        setCursorPos(pos, false);
        setSelection(m_selectionAnchor, pos);
    } else {
        setCursorPos(pos, false);
        // Starts an empty selection at the pressed position, and the anchor lets onMouseMove grow
        // it in either direction.
        m_selectionAnchor = pos;
        setSelection(pos, pos);
    }
    return true;
}

bool UITextEdit::onMouseRelease(const Point& mousePos, Fw::MouseButton button)
{
    return UIWidget::onMouseRelease(mousePos, button);
}

bool UITextEdit::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    if (UIWidget::onMouseMove(mousePos, mouseMoved)) return true;
    if (!m_selectable || !isPressed()) return false;
    const int32_t pos = getTextPos(mousePos);
    if (pos >= 0) {
        // The anchor stays put during the drag. Crossing it is fine, since setSelection orders the
        // two ends.
        setSelection(m_selectionAnchor, pos);
        setCursorPos(pos, false);
    }
    return true;
}

bool UITextEdit::onDoubleClick(const Point& mousePos)
{
    if (callLuaField<bool>("onDoubleClick", mousePos)) return true;
    if (!m_selectable || m_text.empty()) return false;
    const int32_t pos = getTextPos(mousePos);
    if (pos < 0) return false;

    // A click behind the text picks the last byte; the empty text was turned away above, so there
    // is one.
    const int32_t i = pos >= textLength() ? textLength() - 1 : pos;
    const int kind = byteClass(m_text[static_cast<std::size_t>(i)]);
    // Grows both ways over bytes of one class. In "foo_bar baz" with i at 5, start goes to 0 and
    // end to 7, as the underscore is a word byte and the space is not.
    int32_t start = i;
    while (start > 0 && byteClass(m_text[static_cast<std::size_t>(start - 1)]) == kind) --start;
    int32_t end = i + 1;
    while (end < textLength() && byteClass(m_text[static_cast<std::size_t>(end)]) == kind) ++end;

    if (shiftHeld()) {
        // Extends from the fixed end to the far side of the clicked word, so the word is taken in
        // whole. For a word from 8 to 12, a fixed end at 2 selects 2 to 12, and one at 20 selects
        // 8 to 20.
        const int32_t fixed = hasSelection() ? m_selectionAnchor : m_cursorPos;
        const int32_t target = i < fixed ? start : end;
        setSelection(fixed, target);
        setCursorPos(target, false);
    } else {
        setSelection(start, end);
        setCursorPos(end, false);
        m_selectionAnchor = start;
    }
    return true;
}

void UITextEdit::onFocusChange(bool focused, Fw::FocusReason reason)
{
    if (focused) {
        if (reason == Fw::KeyboardFocusReason)
            setCursorPos(textLength(), true);
        else
            restartBlink();
        update(true);
        // Walks up to the root and makes each ancestor focus the child on this path, so that the
        // whole chain leads to this field.
        if (reason == Fw::MouseFocusReason && m_editable) {
            UIWidgetPtr child = self();
            for (UIWidgetPtr ancestor = getParent(); ancestor; ancestor = ancestor->getParent()) {
                ancestor->focusChild(child, Fw::MouseFocusReason);
                child = ancestor;
            }
        }
    } else if (m_selectable) {
        // Runs on losing focus, so a selectable field does not keep its highlight while another
        // one is in use.
        clearSelection();
    }
    callLuaField("onFocusChange", focused, reason);
}

void UITextEdit::onHoverChange(bool hovered)
{
    if (!m_changeCursorImage) return;
    if (hovered) {
        if (g_mouse.isUsingNativeCursor())
            g_window.setSystemCursor("text");
        else if (!g_mouse.isCursorChanged())
            g_mouse.pushCursor("text");
        else
            g_mouse.popCursor("text");
    } else if (g_mouse.isUsingNativeCursor()) {
        g_window.restoreMouseCursor();
    } else {
        g_mouse.popCursor("text");
    }
}

void UITextEdit::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    update(true);
    UIWidget::onGeometryChange(oldRect, newRect);
}

void UITextEdit::onStyleApply(std::string_view styleName, const KLMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    m_fontScale = 1.0f;
    // Nodes take effect in their given order. A selection is clamped to the text present at that
    // moment, so it has to follow the text it refers to.
    for (const KLMLNodePtr& node : styleNode->children()) {
        m_fontScale = 1.0f;
        const std::string& tag = node->tag();
        if (tag == "text") {
            setText(node->value());
            m_cursorPos = textLength();
            m_cursorColumn = -1;
            update(true);
        } else if (tag == "text-hidden") {
            // Goes through the setter because the displayed text must be rebuilt; the plain flags
            // below are simply stored.
            setTextHidden(node->value<bool>());
        } else if (tag == "shift-navigation") {
            m_shiftNavigation = node->value<bool>();
        } else if (tag == "multiline") {
            m_multiline = node->value<bool>();
        } else if (tag == "max-length") {
            m_maxLength = static_cast<uint32_t>(node->value<int>());
        } else if (tag == "editable") {
            m_editable = node->value<bool>();
        } else if (tag == "selectable") {
            m_selectable = node->value<bool>();
        } else if (tag == "selection-color") {
            m_selectionColor = node->value<Color>();
        } else if (tag == "selection-background-color") {
            m_selectionBackgroundColor = node->value<Color>();
        } else if (tag == "selection") {
            const Point bounds = node->value<Point>();
            setSelection(bounds.x, bounds.y);
        } else if (tag == "cursor-visible") {
            m_cursorVisible = node->value<bool>();
        } else if (tag == "change-cursor-image") {
            m_changeCursorImage = node->value<bool>();
        } else if (tag == "auto-scroll") {
            m_autoScroll = node->value<bool>();
        } else if (tag == "placeholder") {
            m_placeholder = node->value();
        } else if (tag == "placeholder-color") {
            m_placeholderColor = node->value<Color>();
        } else if (tag == "placeholder-align") {
            m_placeholderAlign = translateAlignment(node->value());
        } else if (tag == "placeholder-font") {
            m_placeholderFont = g_fonts.getFont(node->value());
        }
    }

    // Multi-line fields always start at the top.
    if (m_multiline && (m_textAlign & (Fw::AlignBottom | Fw::AlignVerticalCenter))) {
        // Swaps just the vertical part of the alignment; the horizontal bits stay as the style set
        // them.
        m_textAlign = (m_textAlign & ~uint32_t{Fw::AlignBottom | Fw::AlignVerticalCenter}) | Fw::AlignTop;
        // Saved because updateText zeroes the selection of a selectable field. The text itself
        // does not change here, so the old range still fits and can be put back.
        const int32_t start = m_selectionStart;
        const int32_t end = m_selectionEnd;
        updateText();
        m_selectionStart = start;
        m_selectionEnd = end;
    }
}
