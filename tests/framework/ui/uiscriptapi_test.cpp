/*
 * Checks what Lua scripts see of the UI classes: the names bound in each table, the defaults of
 * created objects, the narrowing of numbers, and the answers to nil and wrongly typed arguments.
 * The fixture registers the tables on top of those from UITest and starts the UI manager before a
 * test body runs. Checks written in Lua use assert, whose error comes back as a C++ exception and
 * is turned into a failed expectation with its message. Where a result must be read in C++, the
 * object is shared with the script as a global. Log output is caught by a LogCapture that has to
 * exist before the chunk that logs.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "framework/luaengine/luaexception.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/ui/layouts/uiverticallayout.h"
#include "framework/ui/uimanager.h"
#include "uitestfixture.h"

namespace {

// The widget, layout, QR-code, particle and UI-manager tables, registered as the application does.
class UIScriptApiTest : public WithResourceManager<UITest>
{
protected:
    // The base comes first because it sets up the Lua state that the register calls write into,
    // and it already binds UIWidget, UILayout and UIAnchorLayout. A test that uses another UI
    // table needs its register call here.
    void SetUp() override
    {
        UITest::SetUp();
        luafunctions::registerUIManager();
        luafunctions::registerUIBoxLayouts();
        luafunctions::registerUIGridLayout();
        luafunctions::registerUITextEdit();
        luafunctions::registerUIQrCode();
        luafunctions::registerUIParticles();
        g_ui.init();
    }
    // Runs in the reverse order of SetUp: the UI manager ends while the Lua state and the
    // dispatcher are still up. UITest::TearDown then polls the dispatcher once more before the Lua
    // state goes, so work queued up to that point still finds it.
    void TearDown() override
    {
        g_ui.terminate();
        UITest::TearDown();
    }

    // The message a chunk raises, without traceback; empty when it runs through.
    std::string errorOf(const std::string& code)
    {
        try {
            run(code, 0);
        } catch (const LuaException& e) {
            const std::string text = e.what();
            // With a traceback in the text, only the part before it stays: "x:1: boom\nstack
            // traceback:..." gives "x:1: boom". Without one, find returns npos and substr keeps
            // the whole text.
            return text.substr(0, text.find("\nstack traceback:"));
        }
        return {};
    }
    // A failed assert ends its chunk, so the asserts after it in the same chunk do not run. The
    // expectation itself is not fatal: the test goes on with its next statement, and the chunk is
    // printed beside the message.
    void expectOk(const std::string& code) { EXPECT_EQ(errorOf(code), "") << code; }

    // Counts the functions stored in the table itself. Iteration with next does not follow
    // metatables, so inherited methods stay out: UIVerticalLayout has 3 of its own, although its
    // objects also answer isUIBoxLayout. A global that is no table counts as 0.
    int countFunctions(const std::string& table)
    {
        g_lua.getGlobal(table);
        int count = 0;
        if (g_lua.isTable()) {
            // A nil key asks next for the first entry. Each step replaces the key on the stack
            // with the following key and its value, which puts the table at -2 whenever next is
            // called.
            g_lua.pushNil();
            while (g_lua.next(-2)) {
                count += g_lua.isFunction();
                // Takes off the value alone, since the key must stay for the next step. After the
                // last entry next removes the key too, which leaves just the global for the pop
                // below.
                g_lua.pop();
            }
        }
        g_lua.pop();
        return count;
    }
    // Returns the names that do not give a function, in list order, so that a failure prints
    // exactly what is missing. Both arguments are pasted into Lua source: the table must exist as
    // a global, or indexing it raises an error instead of adding to the result.
    std::vector<std::string> missingNames(const std::string& table, const std::string& names)
    {
        std::vector<std::string> missing;
        std::istringstream in(names);
        // Extraction skips spaces and line breaks alike, so the lists can be wrapped anywhere.
        for (std::string name; in >> name;)
            if (!runBool("return type(" + table + "." + name + ") == 'function'")) missing.push_back(name);
        return missing;
    }
};

// The function names expected in the UIWidget table, in no required order. A name written twice
// would be found twice by missingNames but counted once in the table, and the comparison of counts
// would fail. Binding another function means adding it here and raising the fixed total in the
// test below.
const char* const widgetNames = R"(create
addChild insertChild removeChild removeChildByIndex focusChild focusNextChild focusPreviousChild lowerChild
raiseChild moveChildToIndex reorderChildren lockChild unlockChild mergeStyle applyStyle addAnchor removeAnchor fill
centerIn breakAnchors updateParentLayout updateLayout lock unlock focus lower raise grabMouse ungrabMouse grabKeyboard
ungrabKeyboard bindRectToParent destroy destroyChildren removeChildren hideChildren showChildren setId setWidgetId
setParent setLayout setRect setStyle setStyleFromNode setEnabled setDisabled setVisible setClickSound addSound
removeSound setDisplay getDisplay setOverflow getOverflow setConditionIf setOn setChecked setFocusable setPhantom
setDraggable setFixedSize setClipping setLastFocusReason setAutoFocusPolicy setAutoRepeatDelay setVirtualOffset
isVisible isEffectivelyVisible isChildLocked hasChild getChildIndex getMarginRect getPaddingRect getChildrenRect
getAnchoredLayout getAnchors getAnchorType getRootParent getChildAfter getChildBefore getChildById getChildByPos
getChildByIndex getChildByState getChildByStyleName getNearestChild recursiveGetChildById recursiveGetChildByPos
recursiveGetChildByState recursiveGetChildren recursiveGetChildrenByPos recursiveGetChildrenByMarginPos
recursiveGetChildrenByState recursiveGetChildrenByStyleName backwardsGetWidgetById resize move rotate hide show
disable enable isActive isEnabled isDisabled isFocused isHovered isChildHovered isPressed isFirst isMiddle isLast
isAlternate isChecked isOn isDragging isHidden isExplicitlyEnabled isExplicitlyVisible isFocusable isPhantom
isDraggable isFixedSize isClipping isDestroyed isFirstOnStyle isTextWrap hasChildren containsMarginPoint
containsPaddingPoint containsPoint intersects intersectsMargin intersectsPadding getId getSource getParent
getFocusedChild getHoveredChild getChildren getReverseChildren getFirstChild getLastChild getLayout getStyle
getChildCount getLastFocusReason getAutoFocusPolicy getAutoRepeatDelay getVirtualOffset getStyleName
getLastClickPosition setX setY setWidth setHeight setSize setMinWidth setMaxWidth setMinHeight setMaxHeight
setMinSize setMaxSize setPosition setColor setBackgroundColor setBackgroundOffsetX setBackgroundOffsetY
setBackgroundOffset setBackgroundWidth setBackgroundHeight setBackgroundSize setBackgroundRect setIcon setIconColor
setIconOffsetX setIconOffsetY setIconOffset setIconWidth setIconHeight setIconSize setIconRect setIconClip
setIconAlign setBorderWidth setBorderWidthTop setBorderWidthRight setBorderWidthBottom setBorderWidthLeft
setBorderColor setBorderColorTop setBorderColorRight setBorderColorBottom setBorderColorLeft setMargin
setMarginHorizontal setMarginVertical setMarginTop setMarginRight setMarginBottom setMarginLeft setPadding
setPaddingHorizontal setPaddingVertical setPaddingTop setPaddingRight setPaddingBottom setPaddingLeft setOpacity
setRotation setTop setBottom setRight setLeft setPlacement getX getY getPosition getCenter getWidth getHeight getSize
getRect getMinWidth getMaxWidth getMinHeight getMaxHeight getMinSize getMaxSize getColor getBackgroundColor
getBackgroundOffsetX getBackgroundOffsetY getBackgroundOffset getBackgroundWidth getBackgroundHeight
getBackgroundSize getBackgroundRect getIconColor getIconOffsetX getIconOffsetY getIconOffset getIconWidth
getIconHeight getIconSize getIconRect getIconClip getIconAlign getBorderTopColor getBorderRightColor
getBorderBottomColor getBorderLeftColor getBorderTopWidth getBorderRightWidth getBorderBottomWidth
getBorderLeftWidth getImageSource getMarginTop getMarginRight getMarginBottom getMarginLeft getPaddingTop
getPaddingRight getPaddingBottom getPaddingLeft getOpacity getRotation setImageSource setImageClip setImageOffsetX
setImageOffsetY setImageOffset setImageWidth setImageHeight setImageSize setImageRect setImageColor
setImageFixedRatio setImageRepeated setImageSmooth setImageAutoResize setImageBorderTop setImageBorderRight
setImageBorderBottom setImageBorderLeft setImageBorder getImageClip getImageOffsetX getImageOffsetY getImageOffset
getImageWidth getImageHeight getImageSize getImageRect getImageColor isImageFixedRatio isImageSmooth
isImageAutoResize getImageBorderTop getImageBorderRight getImageBorderBottom getImageBorderLeft
getImageTextureWidth getImageTextureHeight resizeToText clearText setText setColoredText setTextAlign setTextOffset
setTextWrap setTextAutoResize setTextVerticalAutoResize setTextHorizontalAutoResize setFont setFontScale setTTFFont
setStroke setShader getText getDrawText getTextAlign getTextOffset getFont getTextSize hasShader
disableUpdateTemporarily getNextWidget getPrevWidget hasAnchoredLayout isOnHtml append prepend insert html remove
getHtmlId setBackgroundDrawOrder setImageDrawOrder setIconDrawOrder setTextDrawOrder setBorderDrawOrder
querySelectorAll querySelector getTextByPos setEventListener removeEventListener hasEventListener
setTextOverflowLength setTextOverflowCharacter)";

// Compares the lists with the tables in both directions. missingNames reports a listed name that
// is not bound; the count reports a bound name that is not listed. If UIBoxLayout gained a third
// function, its two listed names would still be found, but 3 would not equal 2.
TEST_F(UIScriptApiTest, EveryNameOfTheTablesIsBound)
{
    const std::vector<std::pair<std::string, std::string>> tables = {
        {"UIWidget", widgetNames},
        {"UILayout", "update updateLater applyStyle addWidget removeWidget disableUpdates enableUpdates setParent "
                     "getParentWidget isUpdateDisabled isUpdating isUIAnchorLayout isUIBoxLayout "
                     "isUIHorizontalLayout isUIVerticalLayout isUIGridLayout"},
        {"UIBoxLayout", "setSpacing setFitChildren"},
        {"UIVerticalLayout", "create setAlignBottom isAlignBottom"},
        {"UIHorizontalLayout", "create setAlignRight"},
        {"UIGridLayout", "create setCellSize setCellWidth setCellHeight setCellSpacing setFlow setNumColumns "
                         "setNumLines getNumColumns getNumLines getCellSize getCellSpacing isUIGridLayout"},
        {"UIAnchorLayout", "create removeAnchors centerIn fill"},
        {"UITextEdit",
         "create setCursorPos setSelection setCursorVisible setChangeCursorImage setTextHidden setValidCharacters "
         "setShiftNavigation setMultiline setEditable setSelectable setSelectionColor setSelectionBackgroundColor "
         "setMaxLength setTextVirtualOffset getTextVirtualOffset getTextVirtualSize getTextTotalSize "
         "moveCursorHorizontally moveCursorVertically appendText wrapText removeCharacter blinkCursor del paste copy "
         "cut selectAll clearSelection getDisplayedText getSelection getTextPos getCursorPos getMaxLength "
         "getSelectionStart getSelectionEnd getSelectionColor getSelectionBackgroundColor hasSelection isEditable "
         "isSelectable isCursorVisible isChangingCursorImage isTextHidden isShiftNavigation isMultiline"},
        {"UIQrCode", "create getCode getCodeBorder setCode setCodeBorder"},
        {"UIParticles", "create addEffect setEffect clearEffects"},
        {"g_ui", "clearStyles importStyle getStyle getStyleName getStyleClass loadUI loadUIFromString displayUI "
                 "createWidget createWidgetFromKLML getRootWidget getDraggingWidget getPressedWidget "
                 "setDebugBoxesDrawing isDrawingDebugBoxes isMouseGrabbed isKeyboardGrabbed"},
    };
    for (const auto& [table, names] : tables) {
        EXPECT_EQ(missingNames(table, names), std::vector<std::string>{}) << table;
        std::istringstream in(names);
        int listed = 0;
        for (std::string name; in >> name;) ++listed;
        EXPECT_EQ(countFunctions(table), listed) << table << " binds a name the list does not have";
    }
    // A fixed total guards against a name vanishing from the binding and the list together, which
    // the loop above would accept.
    EXPECT_EQ(countFunctions("UIWidget"), 351);
    // Goes through objects instead of tables, to show that inherited methods are reached: getWidth
    // on a QR code is bound in UIWidget, and isUIBoxLayout on a vertical layout is bound in
    // UILayout.
    expectOk("assert(type(UIWidget_mt) == 'table')\n"
             "local q = UIQrCode.create()\n"
             "assert(q:getClassName() == 'UIQrCode' and q:getWidth() == q:getRect().width)\n"
             "assert(UIVerticalLayout.create(nil):isUIBoxLayout() and UIGridLayout.create():isUIGridLayout())");
}

// The create functions differ in how they treat arguments. UIWidget.create ignores the two
// numbers, and UIGridLayout.create ignores even a layout passed to it. UIAnchorLayout.create and
// UIVerticalLayout.create do read a parent, so a number given to the latter raises a cast error.
TEST_F(UIScriptApiTest, CreatesDropArgumentsAndMakeUnattachedObjects)
{
    expectOk("local w = UIWidget.create(1, 2)\n"
             "assert(w:getId():match('^widget%d+$'), w:getId())\n"
             "assert(w:getParent() == nil and w:getStyle() == nil and w:getStyleName() == '')\n"
             "assert(w:getDisplay() == 2 and w:getAutoRepeatDelay() == 500 and w:getLastFocusReason() == 2)\n"
             "assert(w:isFocusable() and w:isFirstOnStyle() and w:isEffectivelyVisible())\n"
             "assert(UIWidget.create() ~= UIWidget.create())\n"
             "local q = UIQrCode.create()\n"
             "assert(q:getCode() == '' and q:getCodeBorder() == 1)\n"
             // A layout keeps its parent but does not attach itself; other classes give no parent.
             "local p = UIWidget.create()\n"
             "local l = UIAnchorLayout.create(p)\n"
             "assert(l:getParentWidget() == p and p:getLayout() == nil)\n"
             "assert(UIAnchorLayout.create():getParentWidget() == nil)\n"
             "assert(UIGridLayout.create(l):getParentWidget() == nil)");
    EXPECT_NE(errorOf("UIVerticalLayout.create(5)").find("attempt to cast a 'number' lua value to"), std::string::npos);
}

// Rectangles include their last pixel: x 0 with width 10 ends at 9, so the centre is (0 + 9) / 2 =
// 4, a rectangle starting at 9 still intersects and one starting at 10 does not.
// setBackgroundOffsetX(5) moves the left edge alone and shrinks the width from 10 to 5, whereas
// setBackgroundOffset moves the whole rectangle and keeps 10. A negative child index counts from
// the end, so -1 is the third of three; 0 and 4 give nil.
TEST_F(UIScriptApiTest, AccessorsOfTheScriptInterface)
{
    // The repeat delay wraps to 16 bits: -1 becomes 65535 and 70000 becomes 70000 - 65536 = 4464.
    // rotate sets the angle instead of adding to it, so two calls with 90 leave 90. Passing true
    // to setText keeps onTextChange silent. onEnabled fires on a change of state alone: the first
    // enable finds the widget enabled already, which leaves false and then true from the three
    // calls.
    expectOk(R"(
        local p = UIWidget.create()
        local a, b, c = UIWidget.create(), UIWidget.create(), UIWidget.create()
        p:addChild(a) p:addChild(b) p:addChild(c)
        assert(p:getChildByIndex(-1) == c and p:getChildByIndex(0) == nil and p:getChildByIndex(4) == nil)
        assert(b:getChildIndex(nil) == 2 and p:getChildIndex(UIWidget.create()) == -1)
        assert(p:getFirstChild() == a and p:getReverseChildren()[1] == c and #p:getReverseChildren() == 3)
        p:removeChildByIndex(-1)
        assert(p:getChildCount() == 2 and p:getLastChild() == b)

        local w = UIWidget.create()
        w:setRect({x = 0, y = 0, width = 10, height = 10})
        w:setBackgroundRect({x = 0, y = 0, width = 10, height = 10})
        w:setBackgroundOffsetX(5)
        local r = w:getBackgroundRect()
        assert(r.x == 5 and r.y == 0 and r.width == 5 and r.height == 10)
        assert(w:getBackgroundOffsetX() == 5 and w:getBackgroundWidth() == 5)
        w:setBackgroundRect({x = 0, y = 0, width = 10, height = 10})
        w:setBackgroundOffset({x = 5, y = 5})
        r = w:getBackgroundRect()
        assert(r.x == 5 and r.y == 5 and r.width == 10 and r.height == 10)
        local c = w:getCenter()
        assert(c.x == 4 and c.y == 4)
        assert(w:intersects({x = 9, y = 9, width = 12, height = 12}))
        assert(not w:intersects({x = 10, y = 0, width = 11, height = 10}))
        w:setIconOffset({x = 3, y = 4})
        assert(w:getIconOffset().x == 3 and w:getIconOffset().y == 4 and w:getIconOffsetY() == 4)
        w:setAutoRepeatDelay(-1)
        assert(w:getAutoRepeatDelay() == 65535)
        w:setAutoRepeatDelay(70000)
        assert(w:getAutoRepeatDelay() == 4464)
        w:setSize({width = 7, height = 8})
        assert(w:getWidth() == 7 and w:getHeight() == 8 and w:getPosition().x == 0)
        w:rotate(90) w:rotate(90)
        assert(w:getRotation() == 90)

        local changes = 0
        w.onTextChange = function() changes = changes + 1 end
        w:setText('x', true)
        assert(changes == 0 and w:getText() == 'x')
        w:setText('y')
        assert(changes == 1)
        w:clearText()
        assert(changes == 2 and w:getText() == '')
        -- Names and texts end at a zero byte.
        w:setText('a\0b')
        assert(w:getText() == 'a')
        a:setId('first')
        assert(p:getChildById('first\0x') == a and p:recursiveGetChildById('first\0x') == a)

        local enabled = {}
        w.onEnabled = function(_, value) enabled[#enabled + 1] = value end
        w:enable() w:disable() w:enable()
        assert(#enabled == 2 and enabled[1] == false and enabled[2] == true)
    )");
    // Draw orders are 8-bit levels cut at 4.
    const auto w = UIWidget::create();
    // The global and the local pointer share one widget, so what the script sets can be read from
    // C++. This is needed for the text draw order and the CSS top, which have setters in the
    // script table but no getters there.
    g_lua.pushObject(w);
    g_lua.setGlobal("w");
    run("w:setTextDrawOrder(9)");
    EXPECT_EQ(static_cast<int>(w->getTextDrawOrder()), 4);
    run("w:setMargin(4)");
    EXPECT_EQ(w->getMarginLeft(), 4);
    run("w:setPaddingHorizontal(3) w:setPaddingVertical(2)");
    // Horizontal padding goes to left and right, vertical to top and bottom: 3 + 3 + 2 + 2 = 10.
    EXPECT_EQ(w->getPaddingLeft() + w->getPaddingRight() + w->getPaddingTop() + w->getPaddingBottom(), 10);
    run("w:setTop(12)");
    // A bare number given to setTop is taken as a length in pixels.
    EXPECT_EQ(w->getCssTop().unit, CssLength::Pixels);
    EXPECT_EQ(w->getCssTop().value, 12);
}

// The first false stores display 1 and sets 0. The second false must not store again, or it would
// save the 0 and the later true would restore a hidden widget. A true with no false before it
// leaves the display as it is.
TEST_F(UIScriptApiTest, ConditionIfRemembersTheDisplayOfTheFirstFalse)
{
    expectOk(R"(
        local w = UIWidget.create()
        w:setDisplay(1)
        w:setConditionIf(true)
        assert(w:getDisplay() == 1 and w:isVisible())
        w:setConditionIf(false)
        assert(w:getDisplay() == 0 and not w:isVisible() and not w:isEffectivelyVisible())
        w:setConditionIf(false)
        w:setConditionIf(true)
        assert(w:getDisplay() == 1 and w:isVisible() and w:isEffectivelyVisible())
    )");
}

// Bad input is answered in three ways. A value of the wrong type, or a nil layout, raises an
// error. A nil child or an unfitting reorder list is logged and the widget stays as it was. A
// method called on a nil object is skipped with a warning, and the script goes on with a default
// result.
TEST_F(UIScriptApiTest, ErrorsAndNilObjects)
{
    EXPECT_NE(errorOf("UIWidget.create():addChild(5)").find("attempt to cast a 'number' lua value to"),
              std::string::npos);
    EXPECT_NE(errorOf("UIWidget.create():setLayout(nil)").find("attempt to set a nil layout to a widget"),
              std::string::npos);
    LogCapture log;
    // The empty list does not match the one child present, so reorderChildren refuses it and the
    // child stays. For the skipped calls the default depends on the return type: a size gives -1
    // by -1, a colour gives 255 in all four channels, and the other calls here give nil.
    expectOk("local w = UIWidget.create()\n"
             "w:addChild(nil)\n"
             "assert(w:getChildCount() == 0)\n"
             "w:addChild(UIWidget.create())\n"
             "w:reorderChildren({})\n"
             "assert(w:getChildCount() == 1)\n"
             "local s = UIWidget.getSize(nil)\n"
             "assert(s.width == -1 and s.height == -1)\n"
             "local c = UIWidget.getColor(nil)\n"
             "assert(c.r == 255 and c.g == 255 and c.b == 255 and c.a == 255)\n"
             "assert(UIWidget.setText(nil, 'x') == nil and UIWidget.getChildById(nil, 'a') == nil)\n"
             "assert(UIWidget.setWidth(nil, '5px') == nil)");
    EXPECT_TRUE(log.contains("attempt to add a null child into a UIWidget")) << log.all();
    EXPECT_TRUE(log.contains("Invalid parameter for reorderChildren")) << log.all();
    EXPECT_TRUE(log.contains("Lua warning: member function call skipped because the passed object is nil"))
        << log.all();
}

// Columns and cell spacing keep 8 bits: 300 - 256 = 44 and 257 - 256 = 1. Lines keep 16 bits:
// 70000 - 65536 = 4464. Disabling updates is counted, so two disables need two enables before
// isUpdateDisabled turns false. Updating a layout without a parent must pass without an error.
TEST_F(UIScriptApiTest, LayoutMembersCutTheirNumbers)
{
    expectOk(R"(
        local g = UIGridLayout.create(nil)
        g:setNumColumns(300) g:setNumLines(70000) g:setCellSpacing(257)
        assert(g:getNumColumns() == 44 and g:getNumLines() == 4464 and g:getCellSpacing() == 1)
        g:disableUpdates() g:disableUpdates() g:enableUpdates()
        assert(g:isUpdateDisabled())
        g:enableUpdates()
        assert(not g:isUpdateDisabled())
        local v = UIVerticalLayout.create(nil)
        v:update()
        assert(not UIVerticalLayout.create(nil):isUIGridLayout())
    )");
    // Built in C++ because the script tables bind setSpacing but no getter for it.
    const auto box = std::make_shared<UIVerticalLayout>(nullptr);
    g_lua.pushObject(box);
    g_lua.setGlobal("box");
    run("box:setSpacing(254)");
    // Spacing is a signed 8-bit number, so 254 wraps to 254 - 256 = -2.
    EXPECT_EQ(box->getSpacing(), -2);
}

// A missing UI file gives the script nil, with the cause left to the log. Asking for the style
// UIFoo brings it into being, while Foo, without the UI prefix, stays undefined: its style is nil
// and its style name empty. The mouse counts as grabbed just between grabMouse and ungrabMouse.
TEST_F(UIScriptApiTest, UIManagerTable)
{
    LogCapture log;
    expectOk("assert(g_ui.displayUI('/nothing/here') == nil)\n"
             "assert(g_ui.getRootWidget(1, 2):getChildCount() == 0)\n"
             "local s = g_ui.getStyle('UIFoo')\n"
             "assert(s ~= nil, 'implicit style')\n"

             "assert(g_ui.getStyle('Foo') == nil, 'no style')\n"
             "assert(g_ui.getStyleName('Foo') == '' and g_ui.getStyleClass('UIFoo') == 'UIFoo')\n"
             "assert(not g_ui.isMouseGrabbed())\n"
             "local w = UIWidget.create()\n"
             "g_ui.getRootWidget():addChild(w)\n"
             "w:grabMouse()\n"
             "assert(g_ui.isMouseGrabbed())\n"
             "w:ungrabMouse()\n"
             "assert(not g_ui.isMouseGrabbed())");
    EXPECT_FALSE(log.errors().empty()) << "a missing file must be logged";
    // Both spellings return the same style, so the lookup ignores case and a second request does
    // not make a new one.
    EXPECT_EQ(g_ui.getStyle("UIFoo"), g_ui.getStyle("uifoo")) << "the implicit style is registered once";

    // An unknown style is no script error: the script gets nil and the log says why.
    const LogCapture creation;
    // The count is taken before and after the call, to show that a failed creation leaves no
    // half-made child in the root widget.
    expectOk("local count = g_ui.getRootWidget():getChildCount()\n"
             "assert(g_ui.createWidget('Nope', g_ui.getRootWidget()) == nil)\n"
             "assert(g_ui.getRootWidget():getChildCount() == count)");
    // The whole list is compared, so a second error line would fail too. The separate capture
    // keeps the missing-file error from the first part of the test out of it.
    EXPECT_EQ(creation.errors(),
              std::vector<std::string>{"Failed to create widget from style 'Nope': 'Nope' is not a defined style"});
}

} // namespace
