#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/ui/uiwidget.h"

// An editable text field. Every position is a byte index: typed and pasted text arrive as
// Latin-1 bytes and the fonts draw one glyph per byte. The widget text is shown through a
// displayed text (masked when hidden, wrapped when the widget wraps) and two index maps
// between them. Sources: uitextedit.cpp the model and editing, uitexteditlayout.cpp layout
// and hit testing, uitexteditinput.cpp keys, mouse, focus and style, uitexteditdraw.cpp drawing.
class UITextEdit : public UIWidget
{
public:
    UITextEdit();
    ~UITextEdit() override;

    static std::shared_ptr<UITextEdit> create() { return std::make_shared<UITextEdit>(); }

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const KLMLNodePtr& styleNode) override;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;
    void onFocusChange(bool focused, Fw::FocusReason reason) override;
    void onHoverChange(bool hovered) override;
    bool onKeyText(std::string_view keyText) override;
    bool onKeyPress(uint8_t keyCode, int32_t keyboardModifiers, int32_t autoRepeatTicks) override;
    bool onMousePress(const Point& mousePos, Fw::MouseButton button) override;
    bool onMouseRelease(const Point& mousePos, Fw::MouseButton button) override;
    bool onMouseMove(const Point& mousePos, const Point& mouseMoved) override;
    bool onDoubleClick(const Point& mousePos) override;
    void updateText() override;
    bool isTextEdit() override { return true; }
    void onTextChange(std::string_view text, std::string_view oldText) override;
    virtual void onTextAreaUpdate(const Point& offset, const Size& visibleSize, const Size& totalSize);

    // Model and editing.
    void setCursorPos(int32_t pos, bool focusCursor = true);
    void setSelection(int32_t start, int32_t end);
    void setCursorVisible(bool visible) { m_cursorVisible = visible; }
    void setChangeCursorImage(bool enable) { m_changeCursorImage = enable; }
    void setTextHidden(bool hidden);
    void setValidCharacters(const std::string& characters) { m_validCharacters = characters; }
    void setShiftNavigation(bool enable) { m_shiftNavigation = enable; }
    void setMultiline(bool enable) { m_multiline = enable; }
    void setEditable(bool editable) { m_editable = editable; }
    void setSelectable(bool selectable) { m_selectable = selectable; }
    void setSelectionColor(const Color& color) { m_selectionColor = color; }
    void setSelectionBackgroundColor(const Color& color) { m_selectionBackgroundColor = color; }
    void setMaxLength(uint32_t maxLength) { m_maxLength = maxLength; }
    void setTextVirtualOffset(const Point& offset);
    void setAutoScroll(bool autoScroll) { m_autoScroll = autoScroll; }
    void setPlaceholder(const std::string& text) { m_placeholder = text; }
    void setPlaceholderColor(const Color& color) { m_placeholderColor = color; }
    void setPlaceholderAlign(uint32_t align) { m_placeholderAlign = align; }
    const Point& getTextVirtualOffset() const { return m_textVirtualOffset; }
    const Size& getTextVirtualSize() const { return m_textVirtualSize; }
    const Size& getTextTotalSize() const { return m_textTotalSize; }

    void moveCursorHorizontally(bool right);
    void moveCursorVertically(bool up);
    void appendText(std::string_view text);
    void wrapText();
    void removeCharacter(bool right);
    void blinkCursor();
    void del(bool right);
    void paste(std::string_view text);
    // A hidden field gives nothing away: "" and the clipboard left alone.
    std::string copy();
    std::string cut();
    void selectAll() { setSelection(0, textLength()); }
    void clearSelection() { setSelection(0, 0); }

    const std::string& getDisplayedText() const { return m_displayedText; }
    std::string getSelection() const;
    int32_t getTextPos(const Point& pos);
    int32_t getCursorPos() const { return m_cursorPos; }
    uint32_t getMaxLength() const { return m_maxLength; }
    int32_t getSelectionStart() const { return m_selectionStart; }
    int32_t getSelectionEnd() const { return m_selectionEnd; }
    const Color& getSelectionColor() const { return m_selectionColor; }
    const Color& getSelectionBackgroundColor() const { return m_selectionBackgroundColor; }
    bool hasSelection() const { return m_selectionEnd - m_selectionStart > 0; }
    bool isEditable() const { return m_editable; }
    bool isSelectable() const { return m_selectable; }
    bool isCursorVisible() const { return m_cursorVisible; }
    bool isChangingCursorImage() const { return m_changeCursorImage; }
    bool isTextHidden() const { return m_textHidden; }
    bool isShiftNavigation() const { return m_shiftNavigation; }
    bool isMultiline() const { return m_multiline; }
    bool isAutoScroll() const { return m_autoScroll; }
    bool isCursorInView() const { return m_cursorInView; }
    const std::string& getPlaceholder() const { return m_placeholder; }
    const Color& getPlaceholderColor() const { return m_placeholderColor; }
    uint32_t getPlaceholderAlign() const { return m_placeholderAlign; }
    const Rect& getDrawArea() const { return m_drawArea; }
    int32_t getRemembered() const { return m_cursorColumn; }

    // The maps, clamped at both ends; an empty map passes the index through.
    int32_t toDisplayed(int32_t real) const;
    int32_t toReal(int32_t displayed) const;
    const std::vector<int32_t>& getRealToDisplayed() const { return m_realToDisplayed; }
    const std::vector<int32_t>& getDisplayedToReal() const { return m_displayedToReal; }
    // One (destination, source) per displayed byte; an invalid destination is not drawn.
    const GlyphRects& getGlyphRecords() const { return m_glyphRecords; }

    // Walks a text and its displayed form together: wrapping inserts "\n" and "-" (displayed
    // index only) and drops spaces (real index only).
    static void mapIndexes(std::string_view base, std::string_view shown, std::vector<int32_t>& realToDisplayed,
                           std::vector<int32_t>& displayedToReal);

    void deleteSelection();
    void insertNewLine();
    void updateDisplayedText();
    void update(bool focusCursor = false, bool dontFireLuaCall = false);

protected:
    int64_t& cursorTicks() { return m_cursorTicks; }
    const std::vector<Rect>& cachedSelectionRects() const { return m_selectionRects; }

private:
    struct Line
    {
        int32_t start{0};
        int32_t end{0};
        int32_t top{0};
        int32_t bottom{0};
        int32_t left{0};
        int32_t right{0};
        bool hasGlyphs{false};
    };
    enum class LineFallback : uint8_t
    {
        HitTest,
        VerticalMove,
        Cursor
    };

    int32_t textLength() const { return static_cast<int32_t>(m_text.size()); }
    int32_t displayedLength() const { return static_cast<int32_t>(m_displayedText.size()); }
    // Restarts the blink so that the cursor shows at once, and repaints.
    void restartBlink();
    // Line starts and ends of the displayed text, cut at every "\n".
    std::vector<Line> splitLines() const;
    // The lines in screen coordinates from the glyph records.
    std::vector<Line> screenLines(LineFallback fallback) const;
    // The real index of the last byte a line shows before its end (its "\n" or a wrapped break).
    int32_t lineEndTarget(int32_t lineStart, int32_t lineEnd) const;
    int32_t currentLineStart() const;
    int32_t currentLineEnd() const;
    void extendSelection(int32_t oldCursor);
    bool deleteWord();
    void moveAndExtend(bool right, int32_t oldCursor);
    const TextWrapOptions& wrapOptions() const;
    int32_t wrapWidth() const;
    void drawCursor();
    void drawSelection(int32_t n, bool dirty);

    std::string m_validCharacters;
    uint32_t m_maxLength{0};
    Rect m_drawArea;
    Point m_textVirtualOffset;
    Size m_textVirtualSize{-1, -1};
    Size m_textTotalSize{-1, -1};
    int64_t m_cursorTicks{0};
    bool m_textHidden{false};
    bool m_shiftNavigation{false};
    bool m_multiline{false};
    bool m_cursorInView{true};
    bool m_cursorVisible{true};
    bool m_editable{true};
    bool m_changeCursorImage{true};
    bool m_autoScroll{true};
    bool m_selectable{true};
    bool m_glyphsDirty{true};
    int32_t m_selectionAnchor{0};
    int32_t m_selectionStart{0};
    int32_t m_selectionEnd{0};
    int32_t m_cursorPos{0};
    int32_t m_cursorColumn{-1};
    std::vector<int32_t> m_realToDisplayed;
    std::vector<int32_t> m_displayedToReal;
    Color m_selectionColor{Color::white};
    Color m_selectionBackgroundColor{Color::black};
    GlyphRects m_glyphRecords;
    GlyphRects m_selectedGlyphs;
    std::vector<Rect> m_selectionRects;
    std::string m_displayedText;
    std::string m_placeholder;
    Color m_placeholderColor{160, 160, 160, 255};
    uint32_t m_placeholderAlign{Fw::AlignLeftCenter};
    BitmapFontPtr m_placeholderFont;
};
