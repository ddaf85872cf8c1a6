#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "framework/const.h"
#include "framework/core/color.h"
#include "framework/graphics/animationtimer.h"
#include "framework/graphics/declarations.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/klml/declarations.h"
#include "framework/luaengine/luaobject.h"
#include "framework/stdext/point.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/size.h"
#include "framework/ui/declarations.h"
#include "framework/ui/layouts/uihtmlstate.h"
#include "framework/ui/tickstimer.h"
#include "framework/ui/uichildposition.h"

// The screen area and text of one text-event span.
struct TextEventRect
{
    Rect rect;
    std::string text;
};

// A clickable piece of the text: its bytes [start, end) in the text as set.
struct TextEvent
{
    int32_t start{0};
    int32_t end{0};
    std::string text;
    bool noUnderline{false};
};

// The one node type of the interface tree. A widget owns its children and
// knows its parent weakly, so a subtree lives as long as its parent or a
// script keeps it. Widgets are changed only on the logic thread, so none of
// the fields is locked. Sources are split by concern: uiwidget.cpp holds the
// tree, uiwidgetevents.cpp the event operations, uiwidgetfocus.cpp focus,
// locks and layout requests, uiwidgetstates.cpp the states.
class UIWidget : public LuaObject
{
public:
    // Bit numbers of the flag word.
    enum Flag : uint8_t
    {
        FlagTextWrap = 0,
        FlagTextVerticalAutoResize = 1,
        FlagTextHorizontalAutoResize = 2,
        FlagTextOnlyUpperCase = 3,
        FlagEnabled = 4,
        FlagVisible = 5,
        FlagFocusable = 6,
        FlagFixedSize = 7,
        FlagPhantom = 8,
        FlagDraggable = 9,
        FlagDestroyed = 10,
        FlagClipping = 11,
        FlagCustomId = 12,
        FlagGeometryEventPending = 13,
        FlagMoveRefreshPending = 14,
        FlagApplyingStyle = 15,
        FlagStyleUpdatePending = 16,
        FlagFirstOnStyle = 17,
        FlagImageBordered = 18,
        FlagImageFixedRatio = 19,
        FlagImageRepeated = 20,
        FlagImageSmooth = 21,
        FlagImageAutoResize = 22,
        FlagImageIndividualAnimation = 23,
        FlagIndexStatesPending = 24,
        FlagUpdatesDisabledTemporarily = 25,
        FlagHtmlAlignTask = 26,
        FlagHtmlSizeTask = 27,
        FlagHtmlTextNode = 28
    };
    static_assert(static_cast<uint64_t>(::HtmlTask::SizePass) == uint64_t{1} << FlagHtmlSizeTask &&
                  static_cast<uint64_t>(::HtmlTask::AlignPass) == uint64_t{1} << FlagHtmlAlignTask);

    // Widgets are always owned by shared handles (create, or make_shared for
    // derived classes): deferred work and scripts take handles from them.
    UIWidget();
    ~UIWidget() override;
    UIWidget(const UIWidget&) = delete;
    UIWidget& operator=(const UIWidget&) = delete;

    static UIWidgetPtr create() { return std::make_shared<UIWidget>(); }
    UIWidgetPtr self() { return std::static_pointer_cast<UIWidget>(shared_from_this()); }

    // Tree (uiwidget.cpp).
    void addChild(const UIWidgetPtr& child);
    void insertChild(int32_t index, const UIWidgetPtr& child);
    void removeChild(UIWidgetPtr child);
    void removeChildByIndex(int32_t index);
    void lowerChild(const UIWidgetPtr& child);
    void raiseChild(const UIWidgetPtr& child);
    void moveChildToIndex(const UIWidgetPtr& child, int32_t index);
    void reorderChildren(const std::vector<UIWidgetPtr>& children);
    void lower();
    void raise();
    void destroy();
    void destroyChildren();
    void removeChildren();
    void hideChildren();
    void showChildren();

    void setId(std::string_view id);
    void setParent(const UIWidgetPtr& parent);
    // Throws stdext::exception for an empty handle (identity and geometry, uiwidgetgeometry.cpp).
    void setLayout(const UILayoutPtr& layout);

    // Focus, locks and layout requests (uiwidgetfocus.cpp).
    void focusChild(const UIWidgetPtr& child, Fw::FocusReason reason);
    void focusNextChild(Fw::FocusReason reason, bool rotate = false);
    void focusPreviousChild(Fw::FocusReason reason, bool rotate = false);
    void lockChild(const UIWidgetPtr& child);
    void unlockChild(const UIWidgetPtr& child);
    void focus();
    void lock();
    void unlock();
    void updateLayout();
    void updateParentLayout();
    // Anchors through the parent's anchor layout.
    void addAnchor(Fw::AnchorEdge anchoredEdge, const std::string& hookedWidgetId, Fw::AnchorEdge hookedEdge);
    void removeAnchor(Fw::AnchorEdge anchoredEdge);
    void fill(const std::string& hookedWidgetId);
    void centerIn(const std::string& hookedWidgetId);
    void breakAnchors();
    void clearAnchors();
    UIAnchorLayoutPtr getAnchoredLayout() const;
    void grabMouse();
    void ungrabMouse();
    void grabKeyboard();
    void ungrabKeyboard();
    // Moves the rect inside the parent's padded rect, size kept.
    void bindRectToParent();
    // Each widget up to the root is focused in its parent by the mouse.
    void recursiveFocus();
    void setVisible(bool visible);
    bool isChildLocked(const UIWidgetPtr& child) const;

    // States (uiwidgetstates.cpp).
    void updateState(Fw::WidgetState state, bool proposed = false);
    void updateStates();
    void updateChildrenIndexStates();
    // Rebuilds the state style from the "$" blocks of the base style and applies it.
    void updateStyle();

    // Style application (uiwidgetstyle.cpp).
    void applyStyle(const KLMLNodePtr& styleNode);
    void mergeStyle(const KLMLNodePtr& styleNode);
    // mergeStyle for a node the caller gives up: while nothing else holds it or its keys, the
    // keys move into the style instead of being copied.
    void mergeOwnedStyle(KLMLNodePtr styleNode);
    void setStyleFromNode(const KLMLNodePtr& styleNode);
    const KLMLNodePtr& getStyle() const { return m_style; }
    const KLMLNodePtr& getStateStyle() const { return m_stateStyle; }

    // Identity, geometry and flags (uiwidgetgeometry.cpp).
    bool setRect(const Rect& rect);
    void move(int32_t x, int32_t y);
    void resize(int32_t width, int32_t height);
    void setEnabled(bool enabled);
    void setDisabled(bool disabled) { setEnabled(!disabled); }
    void enable() { setEnabled(true); }
    void disable() { setEnabled(false); }
    void setOn(bool on);
    void setChecked(bool checked);
    void setFocusable(bool focusable);
    void setPhantom(bool phantom) { setFlag(FlagPhantom, phantom); }
    void setDraggable(bool draggable) { setFlag(FlagDraggable, draggable); }
    void setFixedSize(bool fixed);
    void setLastFocusReason(Fw::FocusReason reason) { m_lastFocusReason = reason; }
    void setAutoFocusPolicy(Fw::AutoFocusPolicy policy) { m_autoFocusPolicy = policy; }
    void setVirtualOffset(const Point& offset);
    void disableUpdateTemporarily();
    void setColor(const Color& color);
    void setMinSize(const Size& size);
    void setMaxSize(const Size& size);
    // An absolute box takes its CSS width and height again: auto becomes fit-content.
    void setPositionType(PositionType positionType);
    // All four paddings; the children are laid out again.
    void setPadding(int32_t padding);
    // Set by the style parser.
    void setFlexDirection(uint8_t value);
    void setFlexWrap(uint8_t value);
    void setJustifyContent(uint8_t value);
    void setAlignItems(uint8_t value);
    void setAlignContent(uint8_t value);
    void setRowGap(int32_t gap);
    void setColumnGap(int32_t gap);
    void setGap(int32_t rowGap, int32_t columnGap);
    void setOrder(int32_t order);
    void setFlexGrow(float grow);
    void setFlexShrink(float shrink);
    void setFlexBasis(const FlexBasis& basis);
    void setAlignSelf(uint8_t value);
    // What the flex layout reads of the widget, copied now.
    LayoutValues snapshotLayoutValues() const;

    // Virtual operations, in their fixed order.
    virtual void drawSelf(DrawPoolType drawPane);
    virtual void draw(const Rect& visibleRect, DrawPoolType drawPane);
    virtual void drawChildren(const Rect& visibleRect, DrawPoolType drawPane);
    virtual void setShader(std::string_view name);
    virtual bool hasShader() { return m_shader != nullptr; }
    virtual void onStyleApply(std::string_view styleName, const KLMLNodePtr& styleNode);
    virtual void onGeometryChange(const Rect& oldRect, const Rect& newRect);
    virtual void onLayoutUpdate();
    virtual void onFocusChange(bool focused, Fw::FocusReason reason);
    virtual void onChildFocusChange(const UIWidgetPtr& focusedChild, const UIWidgetPtr& unfocusedChild,
                                    Fw::FocusReason reason);
    virtual void onHoverChange(bool hovered);
    virtual void onVisibilityChange(bool visible);
    virtual bool onDragEnter(const Point& mousePos);
    virtual bool onDragLeave(UIWidgetPtr droppedWidget, const Point& mousePos);
    virtual bool onDragMove(const Point& mousePos, const Point& mouseMoved);
    virtual bool onDrop(UIWidgetPtr draggedWidget, const Point& mousePos);
    virtual bool onKeyText(std::string_view keyText);
    virtual bool onKeyDown(uint8_t keyCode, int32_t keyboardModifiers);
    virtual bool onKeyPress(uint8_t keyCode, int32_t keyboardModifiers, int32_t autoRepeatTicks);
    virtual bool onKeyUp(uint8_t keyCode, int32_t keyboardModifiers);
    virtual bool onMousePress(const Point& mousePos, Fw::MouseButton button);
    virtual bool onMouseRelease(const Point& mousePos, Fw::MouseButton button);
    virtual bool onMouseMove(const Point& mousePos, const Point& mouseMoved);
    virtual bool onMouseWheel(const Point& mousePos, Fw::MouseWheelDirection direction);
    virtual bool onClick(const Point& mousePos);
    virtual bool onDoubleClick(const Point& mousePos);
    virtual void onTextHoverChange(std::string_view text, bool hovered);
    virtual void updateText();
    virtual bool isTextEdit() { return false; }
    virtual void onTextChange(std::string_view text, std::string_view oldText);
    virtual void onFontChange(std::string_view font);
    virtual void parseCustomStyle(const KLMLNodePtr&) {}

    // Accessors.
    const std::string& getId() const { return m_id; }
    const std::string& getSource() const { return m_source; }
    UIWidgetPtr getParent() const { return m_parent.lock(); }
    const std::deque<UIWidgetPtr>& getChildren() const { return m_children; }
    int32_t getChildCount() const { return static_cast<int32_t>(m_children.size()); }
    bool hasChildren() const { return !m_children.empty(); }
    bool hasChild(const UIWidgetPtr& child) const;
    int32_t getChildIndexInParent() const { return m_childIndex; }
    UIWidgetPtr getChildByIdEntry(const std::string& id) const;
    const UILayoutPtr& getLayout() const { return m_layout; }
    const UIWidgetPtr& getFocusedChild() const { return m_focusedChild; }
    const std::deque<UIWidgetPtr>& getLockedChildren() const { return m_lockedChildren; }
    const HtmlNodePtr& getHtmlNode() const { return m_htmlNode; }
    bool isOnHtml() const { return m_htmlNode != nullptr; }
    uint32_t getHtmlDocumentId() const { return m_htmlDocumentId; }
    bool isHtmlTextNode() const { return hasFlag(FlagHtmlTextNode); }
    // The HTML manager binds a widget built from a node; the node keeps its widget.
    void setHtmlNode(const HtmlNodePtr& node) { m_htmlNode = node; }
    void setHtmlDocumentId(uint32_t id) { m_htmlDocumentId = id; }
    void markHtmlTextNode() { setFlag(FlagHtmlTextNode, true); }
    const Rect& getRect() const { return m_rect; }
    bool containsPoint(const Point& point) const { return m_rect.contains(point); }
    const Point& getVirtualOffset() const { return m_virtualOffset; }
    const Color& getColor() const { return m_color; }
    // The flex properties; a widget never given a flex key reads the defaults.
    const FlexState& getFlexState() const { return m_flex ? *m_flex : FlexState::defaults; }
    int32_t getRowGap() const { return getFlexState().rowGap; }
    int32_t getColumnGap() const { return getFlexState().columnGap; }
    uint8_t getFlexDirection() const { return getFlexState().flexDirection; }
    uint8_t getFlexWrap() const { return getFlexState().flexWrap; }
    bool isDisabled() const { return hasState(Fw::DisabledState); }
    bool isChecked() const { return hasState(Fw::CheckedState); }
    bool isOn() const { return hasState(Fw::OnState); }
    bool isFirst() const { return hasState(Fw::FirstState); }
    bool isMiddle() const { return hasState(Fw::MiddleState); }
    bool isLast() const { return hasState(Fw::LastState); }
    bool isAlternate() const { return hasState(Fw::AlternateState); }
    bool isDragging() const { return hasState(Fw::DraggingState); }
    bool isHidden() const { return hasState(Fw::HiddenState); }
    bool isPhantom() const { return hasFlag(FlagPhantom); }
    bool isDraggable() const { return hasFlag(FlagDraggable); }
    bool isFixedSize() const { return hasFlag(FlagFixedSize); }
    uint32_t getStates() const { return m_states; }
    bool hasState(Fw::WidgetState state) const { return (m_states & state) != 0; }
    uint64_t getFlags() const { return m_flags; }
    bool hasFlag(Flag flag) const { return (m_flags >> flag) & 1u; }
    Fw::FocusReason getLastFocusReason() const { return m_lastFocusReason; }
    Fw::AutoFocusPolicy getAutoFocusPolicy() const { return m_autoFocusPolicy; }
    bool isDestroyed() const { return hasFlag(FlagDestroyed); }
    bool isExplicitlyEnabled() const { return hasFlag(FlagEnabled); }
    bool isExplicitlyVisible() const { return hasFlag(FlagVisible); }
    bool isFocusable() const { return hasFlag(FlagFocusable); }
    bool isFirstOnStyle() const { return hasFlag(FlagFirstOnStyle); }
    bool isInFlexLayout() const { return m_inFlexLayout; }
    // Set by the flex layout for the length of its run over this widget's children.
    void setInFlexLayout(bool running) { m_inFlexLayout = running; }
    DisplayType getDisplay() const { return m_cssBox.display; }
    OverflowType getOverflow() const { return m_cssBox.overflow; }
    float getOpacity() const { return m_opacity; }
    uint32_t getTextAlign() const { return m_textAlign; }
    const BitmapFontPtr& getFont() const { return m_font; }
    const std::shared_ptr<PainterShaderProgram>& getShader() const { return m_shader; }

    // Box layers and the icon (uiwidgetbox.cpp). Each layer adds to the calling
    // thread's current pool at its own draw order and resets the order to 0.
    void drawBackground(const Rect& screenCoords);
    void drawBorder(const Rect& screenCoords);
    void drawIcon(const Rect& screenCoords);
    // Posted: the texture changes on the next dispatcher poll.
    void setIcon(const std::string& iconFile);

    // Text, fonts, coloured text and text events (uiwidgettext.cpp, uiwidgettextevents.cpp).
    void setText(std::string_view text, bool dontFireLuaCall = false);
    // Colour groups "{piece, colour}" and "[text-event]...[/text-event]" pieces become
    // coloured segments and text events of the visible text.
    void setColoredText(std::string_view text, bool dontFireLuaCall = false);
    void resizeToText();
    void setFont(const std::string& name);
    // Loads the font once under its size and stroke name; a failed load changes nothing.
    void setTTFFont(const std::string& file, int32_t size, int32_t strokeWidth, const Color& strokeColor);
    void setStroke(int32_t width, const Color& color);
    std::string getFontName() const;
    const std::string& getDrawnText() const { return m_drawText; }
    float getFontScale() const { return m_fontScale; }
    const std::vector<TextEvent>& getTextEvents() const { return m_textEvents; }
    const std::vector<TextEventRect>& getTextEventAreas() const { return m_textEventRects; }
    const TextWrapOptions& getTextWrapOptions() const { return m_textWrapOptions; }

    // The flex shorthand (uicssvalues.cpp).
    void setFlex(const std::string& text);
    float getFlexGrow() const { return getFlexState().flexGrow; }
    float getFlexShrink() const { return getFlexState().flexShrink; }
    const FlexBasis& getFlexBasis() const { return getFlexState().flexBasis; }

    // Property accessors (uiwidgetproperties.cpp). Each setter stores first and then repaints, lays
    // out, re-applies the rectangle, drops the image cache or re-lays out the text.
    void dropImageCache();

    void setX(int32_t x) { move(x, m_rect.top()); }
    void setY(int32_t y) { move(m_rect.left(), y); }
    void setPosition(const Point& position) { move(position.x, position.y); }
    // Pixels; the second corner follows the first.
    void setWidth(int32_t width);
    void setHeight(int32_t height);
    void setMinWidth(int32_t width);
    void setMaxWidth(int32_t width);
    void setMinHeight(int32_t height);
    void setMaxHeight(int32_t height);
    int32_t getX() const { return m_rect.x(); }
    int32_t getY() const { return m_rect.y(); }
    int32_t getWidth() const { return m_rect.width(); }
    int32_t getHeight() const { return m_rect.height(); }
    Size getSize() const { return m_rect.size(); }
    const Size& getMinSize() const { return m_minSize; }
    const Size& getMaxSize() const { return m_maxSize; }
    int32_t getMinWidth() const { return m_minSize.width(); }
    int32_t getMaxWidth() const { return m_maxSize.width(); }
    int32_t getMinHeight() const { return m_minSize.height(); }
    int32_t getMaxHeight() const { return m_maxSize.height(); }
    bool containsMarginPoint(const Point& point) const;
    bool containsPaddingPoint(const Point& point) const;
    const Point& getLastClickPosition() const { return m_lastClickPosition; }

    void setMarginTop(int32_t margin);
    void setMarginRight(int32_t margin);
    void setMarginBottom(int32_t margin);
    void setMarginLeft(int32_t margin);
    void setMarginTopAuto(bool isAuto);
    void setMarginBottomAuto(bool isAuto);
    void setMarginLeftAuto(bool isAuto);
    void setMarginRightAuto(bool isAuto);
    void setPaddingTop(int32_t padding);
    void setPaddingRight(int32_t padding);
    void setPaddingBottom(int32_t padding);
    void setPaddingLeft(int32_t padding);
    void setBorderWidth(int32_t width);
    void setBorderWidthTop(int32_t width);
    void setBorderWidthRight(int32_t width);
    void setBorderWidthBottom(int32_t width);
    void setBorderWidthLeft(int32_t width);
    void setBorderColor(const Color& color);
    void setBorderColorTop(const Color& color);
    void setBorderColorRight(const Color& color);
    void setBorderColorBottom(const Color& color);
    void setBorderColorLeft(const Color& color);
    int32_t getMarginTop() const { return m_marginTop; }
    int32_t getMarginRight() const { return m_marginRight; }
    int32_t getMarginBottom() const { return m_marginBottom; }
    int32_t getMarginLeft() const { return m_marginLeft; }
    bool isMarginLeftAuto() const { return m_marginLeftAuto; }
    bool isMarginRightAuto() const { return m_marginRightAuto; }
    int32_t getPaddingTop() const { return m_paddingTop; }
    int32_t getPaddingRight() const { return m_paddingRight; }
    int32_t getPaddingBottom() const { return m_paddingBottom; }
    int32_t getPaddingLeft() const { return m_paddingLeft; }
    int32_t getBorderTopWidth() const { return m_borderWidthTop; }
    int32_t getBorderRightWidth() const { return m_borderWidthRight; }
    int32_t getBorderBottomWidth() const { return m_borderWidthBottom; }
    int32_t getBorderLeftWidth() const { return m_borderWidthLeft; }
    const Color& getBorderColorTop() const { return m_borderColorTop; }

    void setBackgroundColor(const Color& color);
    void setBackgroundOffsetX(int32_t x);
    void setBackgroundOffsetY(int32_t y);
    void setBackgroundOffset(const Point& offset);
    void setBackgroundWidth(int32_t width);
    void setBackgroundHeight(int32_t height);
    void setBackgroundSize(const Size& size);
    void setBackgroundRect(const Rect& rect);
    void setIconColor(const Color& color);
    void setIconOffsetX(int32_t x);
    void setIconOffsetY(int32_t y);
    void setIconOffset(const Point& offset);
    void setIconWidth(int32_t width);
    void setIconHeight(int32_t height);
    void setIconSize(const Size& size);
    void setIconRect(const Rect& rect);
    void setIconClip(const Rect& clip);
    void setIconAlign(uint32_t align);
    const Color& getBackgroundColor() const { return m_backgroundColor; }
    const Rect& getBackgroundRect() const { return m_backgroundRect; }
    const Point& getIconOffset() const { return m_iconOffset; }
    const Rect& getIconRect() const { return m_iconRect; }

    void setImageClip(const Rect& clip);
    void setImageOffsetX(int32_t x);
    void setImageOffsetY(int32_t y);
    void setImageOffset(const Point& offset);
    void setImageWidth(int32_t width);
    void setImageHeight(int32_t height);
    void setImageSize(const Size& size);
    void setImageRect(const Rect& rect);
    void setImageColor(const Color& color);
    void setImageFixedRatio(bool fixedRatio);
    void setImageRepeated(bool repeated);
    void setImageSmooth(bool smooth) { setFlag(FlagImageSmooth, smooth); }
    void setImageAutoResize(bool autoResize) { setFlag(FlagImageAutoResize, autoResize); }
    void setImageBorderTop(int32_t border);
    void setImageBorderRight(int32_t border);
    void setImageBorderBottom(int32_t border);
    void setImageBorderLeft(int32_t border);
    void setImageBorder(int32_t border);
    bool isImageFixedRatio() const { return hasFlag(FlagImageFixedRatio); }
    bool isImageSmooth() const { return hasFlag(FlagImageSmooth); }
    bool isImageAutoResize() const { return hasFlag(FlagImageAutoResize); }
    const Rect& getImageRect() const { return m_imageRect; }
    const Rect& getImageCachedRect() const { return m_imageCachedRect; }
    void setImageIndividualAnimation(bool individual) { setFlag(FlagImageIndividualAnimation, individual); }
    bool isImageIndividualAnimation() const { return hasFlag(FlagImageIndividualAnimation); }
    // A path is resolved by the texture manager and stored; base64 data is decoded and never stored.
    void setImageSource(const std::string& source, bool base64);
    const std::string& getImageSource() const { return m_imageSource; }
    const std::shared_ptr<Texture>& getImageTexture() const { return m_imageTexture; }

    void setOpacity(float opacity);
    void setRotation(float degrees);
    void rotate(float degrees) { setRotation(degrees); }
    float getRotation() const { return m_rotation; }
    void setClipping(bool clipping) { setFlag(FlagClipping, clipping); }
    bool isClipping() const;
    void setBackgroundDrawOrder(uint8_t order);
    void setImageDrawOrder(uint8_t order);
    void setIconDrawOrder(uint8_t order);
    void setTextDrawOrder(uint8_t order);
    void setBorderDrawOrder(uint8_t order);
    DrawOrder getIconDrawOrder() const { return m_iconDrawOrder; }
    DrawOrder getTextDrawOrder() const { return m_textDrawOrder; }
    void hide() { setVisible(false); }
    void show() { setVisible(true); }

    void setTextOffset(const Point& offset);
    void setTextWrap(bool wrap);
    void setTextAutoResize(bool autoResize);
    void setTextHorizontalAutoResize(bool autoResize);
    void setTextVerticalAutoResize(bool autoResize);
    void setFontScale(float scale);
    void setTextOverflowLength(uint16_t length);
    void setTextOverflowCharacter(const std::string& character);
    const std::string& getText() const { return m_text; }
    bool isTextWrap() const { return hasFlag(FlagTextWrap); }
    const Size& getTextSize() const { return m_textSize; }

    bool isActive() const { return hasState(Fw::ActiveState); }
    bool isEnabled() const { return !hasState(Fw::DisabledState); }
    bool isFocused() const { return hasState(Fw::FocusState); }
    bool isPressed() const { return hasState(Fw::PressedState); }

    UIWidgetPtr getLastChild() const { return m_children.empty() ? nullptr : m_children.back(); }
    // A child's index when it is one of ours, else -1; without a child, this widget's own index.
    int32_t getChildIndex(const UIWidgetPtr& child) const;
    UIWidgetPtr getNextWidget() const;
    UIWidgetPtr getPrevWidget() const;
    bool hasAnchoredLayout() const;
    bool hasEventListener(uint8_t events) const { return (m_eventListeners & events) != 0; }

    // End of the property accessors.

    // CSS lengths, display and overflow (uiwidgetcss.cpp).
    void applyCssDimension(bool isWidth, std::string text);
    // True when the axis waits for the next size pass.
    bool applyDimension(bool isWidth, CssUnit unit, int32_t value);
    void setLineHeight(std::string text);
    // The text comes trimmed and lower-cased; unknown sides are ignored.
    void setCssOffset(std::string_view side, const std::string& text);
    void setDisplay(DisplayType display);
    void setOverflow(std::string text);
    void applyOverflow(OverflowType overflow);
    // The box's CSS properties, written by the CSS setters.
    const CssBox& cssBox() const { return m_cssBox; }
    const CssLength& getCssWidth() const { return m_cssBox.width; }
    const CssLength& getCssHeight() const { return m_cssBox.height; }
    // The layouts resolve these in place: the computed size, its stamp and dirty flag, and a
    // unit set for the length of one measurement.
    CssLength& layoutCssWidth() { return m_cssBox.width; }
    CssLength& layoutCssHeight() { return m_cssBox.height; }
    const CssLength& getLineHeight() const { return m_cssBox.lineHeight; }
    const CssLength& getCssTop() const { return m_cssBox.top; }
    const CssLength& getCssRight() const { return m_cssBox.right; }
    const CssLength& getCssBottom() const { return m_cssBox.bottom; }
    const CssLength& getCssLeft() const { return m_cssBox.left; }
    PositionType getPositionType() const { return m_cssBox.position; }
    bool isInHtmlFlow() const { return m_cssBox.inFlow; }
    int32_t getPlacement() const { return m_cssBox.placement; }
    // The flow properties; each queues the widget's flow pass.
    void setFloat(FloatType value);
    void setClear(ClearType value);
    void setJustifyItems(JustifyItemsType value);
    void setPlacement(const std::string& placement);

    // What the HTML passes keep of this widget as a parent of flowing children (uihtmlstate.h):
    // null until a pass or the batch first keeps something.
    HtmlContainerState* getHtmlContainer() const { return m_htmlContainer.get(); }
    HtmlContainerState& htmlContainer();
    // An absolute box's own margins as the size pass saw them; made on first use.
    HtmlAbsoluteMargins& absoluteMargins();
    // The text's size on one unwrapped line; -1 until the text of a bound node is measured.
    const Size& getNaturalTextSize() const { return m_naturalTextSize; }

    // Deferred HTML layout (uiwidgethtml.cpp). Changes queue task bits; one
    // deferred batch on g_dispatcher runs the passes (uihtmllayout.h).
    using HtmlTask = ::HtmlTask;
    void scheduleHtmlTask(HtmlTask task);
    // The queued task bits, cleared (the batch).
    uint64_t takeHtmlTasks();
    // The parent's size pass when it is a flex container and this widget is in its flow.
    void scheduleParentFlexPass();
    // Re-sizes the fit-content ancestors; with relayoutSiblings, the parent's children get a flow pass.
    void refreshHtmlSize(bool relayoutSiblings);
    void invalidateAutoHeightAncestors();
    // The id from the node's "id" attribute, unless the document holds another element under it.
    void applyHtmlId();
    // The generated name the last applyHtmlId formed; empty before the first.
    std::string getHtmlId() const;
    // Input routing (uiwidgetinput.cpp). A key event goes down the focused
    // children first and bubbles back until a widget handles it.
    bool routeKeyText(std::string_view keyText);
    bool routeKeyDown(uint8_t keyCode, int32_t keyboardModifiers);
    bool routeKeyPress(uint8_t keyCode, int32_t keyboardModifiers, int32_t autoRepeatTicks);
    bool routeKeyUp(uint8_t keyCode, int32_t keyboardModifiers);
    // The widgets under pos, the top-most innermost first and this widget last.
    bool collectMouseTargets(const Point& pos, std::vector<UIWidgetPtr>& targets, bool checkContainsPoint);
    // Every enabled visible widget under pos, each after its own descendants.
    bool collectMoveTargets(const Point& pos, const Point& mouseMoved, std::vector<UIWidgetPtr>& targets);
    // The delay is kept in 16 bits: 70000 reads back as 4464, -1 as 65535.
    void setAutoRepeatDelay(int32_t delay) { m_autoRepeatDelay = static_cast<uint16_t>(delay); }
    uint16_t getAutoRepeatDelay() const { return m_autoRepeatDelay; }

    // Queries and DOM-style operations (uiwidgetqueries.cpp).
    Rect getPaddingRect() const;
    Rect getMarginRect() const;
    Rect getChildrenRect() const;
    bool isAnchored() const;
    std::vector<Fw::AnchorEdge> getAnchors() const;
    Fw::AnchorEdge getAnchorType(Fw::AnchorEdge anchoredEdge) const;
    UIWidgetPtr getRootParent();
    UIWidgetPtr getChildAfter(const UIWidgetPtr& child) const;
    UIWidgetPtr getChildBefore(const UIWidgetPtr& child) const;
    UIWidgetPtr getChildById(const std::string& id) const { return getChildByIdEntry(id); }
    UIWidgetPtr getChildByPos(const Point& pos) const;
    UIWidgetPtr getChildByIndex(int32_t index) const;
    UIWidgetPtr getChildByState(Fw::WidgetState state) const;
    UIWidgetPtr getChildByStyleName(std::string_view styleName) const;
    UIWidgetPtr getNearestChild(const Point& pos) const;
    UIWidgetPtr recursiveGetChildById(const std::string& id) const;
    UIWidgetPtr recursiveGetChildByPos(const Point& pos, bool wantsPhantom) const;
    UIWidgetPtr recursiveGetChildByState(Fw::WidgetState state, bool wantsPhantom) const;
    std::vector<UIWidgetPtr> recursiveGetChildren() const;
    std::vector<UIWidgetPtr> recursiveGetChildrenByPos(const Point& pos) const;
    std::vector<UIWidgetPtr> recursiveGetChildrenByMarginPos(const Point& pos) const;
    std::vector<UIWidgetPtr> recursiveGetChildrenByState(Fw::WidgetState state) const;
    std::vector<UIWidgetPtr> recursiveGetChildrenByStyleName(std::string_view styleName) const;
    UIWidgetPtr backwardsGetWidgetById(const std::string& id);
    UIWidgetPtr getHoveredChild() const;
    std::string getStyleName() const;
    int32_t getImageTextureWidth() const;
    int32_t getImageTextureHeight() const;
    std::string getTextByPos(const Point& pos) const;
    std::vector<UIWidgetPtr> querySelectorAll(const std::string& selector) const;
    UIWidgetPtr querySelector(const std::string& selector) const;
    UIWidgetPtr insert(int32_t index, const std::string& html);
    UIWidgetPtr append(const std::string& html);
    UIWidgetPtr prepend(const std::string& html) { return insert(1, html); }
    UIWidgetPtr html(const std::string& html);
    uint64_t remove(const std::string& selector);

    // Sounds, text listeners and glyph rectangles (uiwidgetevents.cpp).
    void setClickSound(int32_t soundId) { addSound(ClickSoundEvent, soundId); }
    void addSound(int32_t eventId, int32_t soundId);
    void removeSound(int32_t eventId);
    void playSound(int32_t eventId);
    int32_t getSound(int32_t eventId) const;
    void setEventListener(uint8_t events);
    void removeEventListener(uint8_t events);
    void updateGlyphsCoords();
    const std::vector<Rect>& getGlyphsCoords() const { return m_glyphsCoords; }
    const std::vector<TextEventRect>& getTextEventRects() const { return m_textEventRects; }
    static constexpr int32_t ClickSoundEvent = 1;
    static constexpr int32_t DisplaySoundEvent = 2;

    // Accessors of the script interface (uiwidgetscript.cpp).
    void setStyle(std::string_view styleName);
    void setSize(const Size& size) { resize(size.width(), size.height()); }
    // Hides by display none and shows again with the display it had.
    void setConditionIf(bool condition);
    void setTextAlign(uint32_t align);
    void clearText() { setText(""); }
    void setMargin(int32_t margin);
    void setMarginHorizontal(int32_t margin);
    void setMarginVertical(int32_t margin);
    void setPaddingHorizontal(int32_t padding);
    void setPaddingVertical(int32_t padding);
    // CSS offsets in pixels.
    void setTop(int32_t pixels);
    void setBottom(int32_t pixels);
    void setLeft(int32_t pixels);
    void setRight(int32_t pixels);
    bool isVisible() const { return !hasState(Fw::HiddenState); }
    bool isEffectivelyVisible() const { return !(hasState(Fw::HiddenState) && m_cssBox.display == DisplayType::None); }
    bool isHovered(bool orChildHovered) const;
    bool isChildHovered() const;
    // Edges included: rectangles that touch intersect.
    bool intersects(Rect rect) const { return overlaps(m_rect, rect); }
    bool intersectsMargin(Rect rect) const { return overlaps(getMarginRect(), rect); }
    bool intersectsPadding(Rect rect) const { return overlaps(getPaddingRect(), rect); }
    UIWidgetPtr getFirstChild() const { return m_children.empty() ? nullptr : m_children.front(); }
    std::deque<UIWidgetPtr> getReverseChildren() const { return {m_children.rbegin(), m_children.rend()}; }
    Point getPosition() const { return m_rect.topLeft(); }
    Point getCenter() const { return m_rect.center(); }
    int32_t getBackgroundOffsetX() const { return m_backgroundRect.x(); }
    int32_t getBackgroundOffsetY() const { return m_backgroundRect.y(); }
    Point getBackgroundOffset() const { return m_backgroundRect.topLeft(); }
    int32_t getBackgroundWidth() const { return m_backgroundRect.width(); }
    int32_t getBackgroundHeight() const { return m_backgroundRect.height(); }
    Size getBackgroundSize() const { return m_backgroundRect.size(); }
    const Color& getIconColor() const { return m_iconColor; }
    // The offset the icon offset setters write.
    int32_t getIconOffsetX() const { return m_iconOffset.x; }
    int32_t getIconOffsetY() const { return m_iconOffset.y; }
    int32_t getIconWidth() const { return m_iconRect.width(); }
    int32_t getIconHeight() const { return m_iconRect.height(); }
    Size getIconSize() const { return m_iconRect.size(); }
    const Rect& getIconClip() const { return m_iconClip; }
    uint32_t getIconAlign() const { return m_iconAlign; }
    const Color& getBorderTopColor() const { return m_borderColorTop; }
    const Color& getBorderRightColor() const { return m_borderColorRight; }
    const Color& getBorderBottomColor() const { return m_borderColorBottom; }
    const Color& getBorderLeftColor() const { return m_borderColorLeft; }
    const Rect& getImageClip() const { return m_imageClip; }
    int32_t getImageOffsetX() const { return m_imageRect.x(); }
    int32_t getImageOffsetY() const { return m_imageRect.y(); }
    Point getImageOffset() const { return m_imageRect.topLeft(); }
    int32_t getImageWidth() const { return m_imageRect.width(); }
    int32_t getImageHeight() const { return m_imageRect.height(); }
    Size getImageSize() const { return m_imageRect.size(); }
    const Color& getImageColor() const { return m_imageColor; }
    int32_t getImageBorderTop() const { return m_imageBorderTop; }
    int32_t getImageBorderRight() const { return m_imageBorderRight; }
    int32_t getImageBorderBottom() const { return m_imageBorderBottom; }
    int32_t getImageBorderLeft() const { return m_imageBorderLeft; }
    const Point& getTextOffset() const { return m_textOffset; }

    // Named callbacks run by destroy; an existing name keeps its callback.
    void addOnDestroyCallback(const std::string& name, std::function<void()> callback);
    void removeOnDestroyCallback(const std::string& name);

    // Where the next created child goes: -1 appends (read and reset by the klui loader).
    int32_t getChildInsertIndex() const { return m_childInsertIndex; }
    void setChildInsertIndex(int32_t index) { m_childInsertIndex = index; }
    // Drawing (uiwidgetdraw.cpp): clipping widgets cut their children at the padded rect.
    bool isClippingChildren() const;

protected:
    void setFlag(Flag flag, bool on)
    {
        if (on)
            m_flags |= uint64_t{1} << flag;
        else
            m_flags &= ~(uint64_t{1} << flag);
    }
    void setStateBit(Fw::WidgetState state, bool on) { m_states = on ? m_states | state : m_states & ~uint32_t{state}; }

    // The key readers of the styling layer.
    void parseBaseStyle(const KLMLNodePtr& styleNode);
    void parseImageStyle(const KLMLNodePtr& styleNode);
    void parseTextStyle(const KLMLNodePtr& styleNode);

    void internalDestroy();
    // The two halves of one widget's teardown: its links, handing back its children, and then,
    // once they are gone, its events and releases.
    std::deque<UIWidgetPtr> releaseForDestroy();
    void finishDestroy();
    // Moves every widget handle this one holds into `widgets`.
    void releaseOwnedWidgets(std::vector<UIWidgetPtr>& widgets);

    // The parts drawSelf draws in order, each at its own draw order; the box
    // layers and the icon are declared with the box drawing above.
    void drawImage(const Rect& screenCoords);
    // Gives the widget its image's size where its rect is invalid or auto-resize is on, the
    // top-left kept; true when the rect changed.
    bool fitToImageTexture();
    void drawText(const Rect& screenCoords);

    // Records the text events of a piece of coloured text whose visible text starts at base;
    // returns the piece without its event markers.
    std::string extractTextEvents(std::string_view piece, std::size_t base);
    // Takes the events out of the plain text in place.
    void parseTextEvents();
    // One area per line of each event, from the rects of the drawn text's bytes.
    void updateTextEventAreas(const std::vector<Rect>& glyphRects);
    void updateNaturalTextSize();
    // The CSS white-space rules of the bound HTML node applied to the text and the wrap flags.
    void applyHtmlWhiteSpace();

    std::string m_id;
    // The counter value of the generated name: most widgets never show it, so no text is kept.
    uint64_t m_htmlIdNumber{0};
    uint32_t m_htmlDocumentId{0};
    UIWidgetWeakPtr m_parent;
    // What a search by position reads of every widget it passes, side by side: the walks over
    // large trees are bound by the cache lines they touch.
    uint64_t m_flags{0};
    Rect m_rect;
    std::deque<UIWidgetPtr> m_children;
    HtmlNodePtr m_htmlNode;
    KLMLNodePtr m_style;
    std::string m_source;
    UIChildPosition m_childIndex;
    uint8_t m_eventListeners{0};
    Point m_virtualOffset;
    Size m_minSize{-1, -1};
    Size m_maxSize{-1, -1};
    bool m_inFlexLayout{false};
    CssBox m_cssBox;
    std::unique_ptr<FlexState> m_flex;
    UILayoutPtr m_layout;
    std::deque<UIWidgetPtr> m_lockedChildren;
    UIWidgetPtr m_focusedChild;
    std::unique_ptr<HtmlContainerState> m_htmlContainer;
    std::unique_ptr<HtmlAbsoluteMargins> m_absoluteMargins;
    absl::flat_hash_map<std::string, UIWidgetPtr> m_childrenById;
    std::shared_ptr<UIChildPosition::Numbering> m_childNumbering;
    std::unordered_map<std::string, std::function<void()>> m_onDestroyCallbacks;
    int32_t m_childInsertIndex{-1};
    TicksTimer m_clickTimer;
    Fw::FocusReason m_lastFocusReason{Fw::ActiveFocusReason};
    Fw::AutoFocusPolicy m_autoFocusPolicy{Fw::AutoFocusLast};
    std::shared_ptr<PainterShaderProgram> m_shader;
    DrawOrder m_backgroundDrawOrder{DrawOrder::First};
    DrawOrder m_imageDrawOrder{DrawOrder::First};
    DrawOrder m_iconDrawOrder{DrawOrder::First};
    DrawOrder m_borderDrawOrder{DrawOrder::First};
    KLMLNodePtr m_stateStyle;
    uint32_t m_states{0};
    Color m_color{Color::white};
    Color m_backgroundColor{Color::alpha};
    Rect m_backgroundRect;
    std::shared_ptr<Texture> m_icon;
    Color m_iconColor{Color::white};
    Rect m_iconRect;
    Rect m_iconClip;
    uint32_t m_iconAlign{0};
    Color m_borderColorTop{Color::black};
    Color m_borderColorRight{Color::black};
    Color m_borderColorBottom{Color::black};
    Color m_borderColorLeft{Color::black};
    int32_t m_borderWidthTop{0};
    int32_t m_borderWidthRight{0};
    int32_t m_borderWidthBottom{0};
    int32_t m_borderWidthLeft{0};
    int32_t m_marginTop{0};
    int32_t m_marginRight{0};
    int32_t m_marginBottom{0};
    int32_t m_marginLeft{0};
    int32_t m_paddingTop{0};
    int32_t m_paddingRight{0};
    int32_t m_paddingBottom{0};
    int32_t m_paddingLeft{0};
    bool m_marginTopAuto{false};
    bool m_marginBottomAuto{false};
    bool m_marginLeftAuto{false};
    bool m_marginRightAuto{false};
    float m_opacity{1.0f};
    float m_rotation{0};
    uint16_t m_autoRepeatDelay{500};
    Point m_lastClickPosition;
    DrawOrder m_textDrawOrder{DrawOrder::First};
    std::unordered_map<int32_t, int32_t> m_sounds;

    // Image.
    std::shared_ptr<CoordsBuffer> m_imageCoords;
    Rect m_imageCachedRect;
    std::string m_imageSource;
    std::shared_ptr<Texture> m_imageTexture;
    Rect m_imageClip;
    Rect m_imageRect;
    Color m_imageColor{Color::white};
    Point m_iconOffset;
    AnimationTimer m_imageAnimationTimer;
    uint32_t m_imageAnimationFrame{0};
    int32_t m_imageBorderTop{0};
    int32_t m_imageBorderRight{0};
    int32_t m_imageBorderBottom{0};
    int32_t m_imageBorderLeft{0};

    // Text.
    Rect m_textCachedRect;
    Size m_textSize{-1, -1};
    Size m_naturalTextSize{-1, -1};
    int32_t m_textWrapWidth{-1};
    TextWrapOptions m_textWrapOptions;
    std::string m_textLang;
    std::vector<Point> m_glyphsPositions;
    std::vector<Rect> m_glyphsCoords;
    std::string m_text;
    std::string m_drawText;
    uint32_t m_textAlign{Fw::AlignCenter};
    Point m_textOffset;
    std::string m_textOverflowCharacter{"..."};
    BitmapFontPtr m_font;
    TextColorRuns m_textColors;
    TextColorRuns m_drawTextColors;
    Color m_textBaseColor{Color::white};
    std::shared_ptr<CoordsBuffer> m_textCoords;
    TextColorCoords m_textColorCoords;
    std::vector<TextEventRect> m_textEventRects;
    std::vector<TextEvent> m_textEvents;
    float m_fontScale{1.0f};
    uint16_t m_textOverflowLength{0};
    std::shared_ptr<CoordsBuffer> m_textDrawCoords; // the dotted underlines of the text events
    int32_t m_textStrokeWidth{0};
    Color m_textStrokeColor{Color::black};
    std::string m_ttfFontFile;
    std::string m_ttfFontName;
    int32_t m_ttfFontSize{0}; // 0: the font did not come from setTTFFont
    const AtlasRegion* m_textAtlasRegion{nullptr};
    const AtlasRegion* m_imageAtlasRegion{nullptr};

private:
    void recordSource();
    // The keys of styleNode into the base style, which keeps its name and origin; `owned` lets
    // them move in when nothing else holds them.
    void mergeIntoStyle(const KLMLNodePtr& styleNode, bool owned);
    // Logs the refusal of a null, destroyed or present child; verb is "add" or "insert".
    bool acceptsChild(const UIWidgetPtr& child, std::string_view verb) const;
    // Reads of this widget's own Lua fields; false while it has none.
    bool luaFieldIsTrue(std::string_view key);
    bool luaFieldHolds(std::string_view key, const UIWidget* widget);
    void assignChildIndexes(std::size_t from, std::size_t to);
    // Renumbers the siblings of the child just inserted at `position` (0-based), or of the one
    // that left it.
    void openChildGap(std::size_t position);
    void closeChildGap(std::size_t position);
    // Inserted at `position` already: the child gets its parent and its number.
    void linkChild(const UIWidgetPtr& child, std::size_t position);
    // Where `child` stands among the children, or their end.
    std::deque<UIWidgetPtr>::const_iterator findChild(const UIWidgetPtr& child) const;
    void eraseChildIdEntry(const UIWidgetPtr& child);
    void publishChild(const UIWidgetPtr& child);
    void unpublishChild(const UIWidgetPtr& child);
    void attachToLayout(const UIWidgetPtr& child);
    void moveHtmlNode(const UIWidgetPtr& child, std::size_t position);
    // Locks override the enabled flags of all siblings.
    void enableOnly(const UIWidgetPtr& lockedChild);
    bool computeState(Fw::WidgetState state, bool proposed, bool& value) const;
    void notifyGeometryChange(const Rect& oldRect);
    void shiftFlexItems(const Rect& oldRect);
    void logNoAnchorLayout() const;
    void setCssOffsetPixels(CssLength& offset, int32_t pixels);
    // The flex property record, made on the first change.
    FlexState& flexState();
    // What the children's flow passes read of the children from `from` (0-based) on is stale.
    void dropHtmlFlowSweep(int32_t from)
    {
        if (m_htmlContainer) m_htmlContainer->dropSweep(from);
    }
    // The parent's flow passes read this widget: its box, display, float or position changed.
    void dropParentFlowSweep();
    static bool overlaps(const Rect& a, const Rect& b)
    {
        return !(a.right() < b.left() || a.left() > b.right() || a.bottom() < b.top() || a.top() > b.bottom());
    }
};
