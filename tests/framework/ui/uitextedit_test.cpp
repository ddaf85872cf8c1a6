/*
 * Tests the text field through its public calls and input handlers: editing, selection, cursor
 * moves, wrapping, scrolling, focus and Lua callbacks. The fixture builds a new field for each
 * test, gives it a grid font with fixed glyph widths so that pixel positions can be worked out by
 * hand, and publishes it to Lua as the global e. Lua handlers on e count text changes and record
 * text area updates, which tests read back through luaInt. Positions come in two kinds: byte
 * offsets into the real text, and indexes into the displayed text, where wrapping may add bytes.
 */
#include <string>
#include <vector>

#include "framework/fonts/fontfixture.h"
#include "framework/html/htmlnode.h"
#include "framework/ui/uitestfixture.h"
#include "framework/ui/uitextedit.h"

namespace probes {

// Sets the states the input manager would set.
class UITextEditProbe : public UITextEdit
{
public:
    void setPressed(bool pressed) { setStateBit(Fw::PressedState, pressed); }
    // Only writes the option and triggers no layout itself, so the tests call it before the
    // setText whose wrapping they check.
    void setHyphens(int32_t hyphens) { m_textWrapOptions.hyphens = hyphens; }
};

} // namespace probes

using probes::UITextEditProbe;

namespace {

using namespace fonts;
using uitest::parseStyle;

constexpr int Ctrl = Fw::KeyboardCtrlModifier | Fw::KeyboardCtrlKeyModifier;
constexpr int Shift = Fw::KeyboardShiftModifier;

class UITextEditTest : public UITest
{
protected:
    // The base suite is set up before the font services and torn down after them, so the two
    // functions must stay mirror images.
    static void SetUpTestSuite()
    {
        UITest::SetUpTestSuite();
        FontFiles::startServices();
    }
    static void TearDownTestSuite()
    {
        FontFiles::stopServices();
        UITest::TearDownTestSuite();
    }

    void SetUp() override
    {
        UITest::SetUp();
        // UITextEdit is registered before the probe because the probe is declared to Lua as
        // derived from it.
        luafunctions::registerUITextEdit();
        g_lua.registerClass<UITextEditProbe, UITextEdit>();
        files.writeGrid();
        // Glyphs 5 wide, the space 3, lines 8 high.
        files.write("grid.klfont", klfont("grid", GridKeys + "  fixed-glyph-width: 5\n  space-width: 3\n"));
        // The font files have to be written before this import. A failed assertion in SetUp makes
        // GoogleTest skip the test body, so no test measures text with another font.
        ASSERT_TRUE(g_fonts.importFont("/grid"));
        edit->setFont("grid");
        edit->setRect(Rect(10, 20, 100, 30));
        // The global must exist before the setup script runs, since that script attaches its
        // handlers to e. The script also resets changes and areas, as Lua globals can outlive a
        // single test.
        push_luavalue(UIWidgetPtr(edit));
        g_lua.setGlobal("e");
        runAs("changes = 0; areas = {}\n"
              "e.onTextChange = function() changes = changes + 1 end\n"
              "e.onTextAreaUpdate = function(_, o, v, t) areas[#areas + 1] = {o.x, o.y, v.width, t.width} end",
              "@setup.lua");
    }

    // Evaluates any Lua expression by putting "return" before it. The call asks for exactly one
    // result, which popValue then takes off the stack, so the stack is left balanced.
    int luaInt(const std::string& expression)
    {
        g_lua.loadBuffer("return " + expression, "@probe.lua");
        g_lua.safeCall(0, 1);
        return g_lua.popValue<int>();
    }
    // The text goes first because the cursor is resolved against it: -1 means the end, so
    // type("abc", -1) puts the cursor at 3. setText alone keeps the old cursor position where it
    // still fits.
    void type(const std::string& text, int cursor)
    {
        edit->setText(text);
        edit->setCursorPos(cursor);
    }
    // The centre of the glyph record of a displayed index.
    Point glyphCenter(int displayed) const { return edit->getGlyphRecords().at(displayed).first.center(); }

    FontFiles files;
    const std::shared_ptr<UITextEditProbe> edit = std::make_shared<UITextEditProbe>();
};

// A limit of 0 and an empty character set both mean no restriction. One bad byte or one byte too
// many refuses the whole insertion: "abcd" plus "xy" would be 6 bytes against a limit of 5, so
// nothing is added.
TEST_F(UITextEditTest, InsertionsAreFilteredAndRefusedAsAWhole)
{
    struct Case
    {
        uint32_t maxLength;
        std::string validCharacters;
        std::string text;
        int selectionStart, selectionEnd;
        std::string pasted;
        std::string expected;
        int cursor;
    };
    // In the single-line field a CR LF pair becomes one space and a tab four, so "a\r\nb\tc" grows
    // to 8 bytes. The last row passes an explicit length of 3 because a plain literal would end at
    // its zero byte; the insertion itself stops there and adds only "x".
    const std::vector<Case> cases{
        {5, "", "abcd", 0, 0, "xy", "abcd", 4},
        {5, "", "abcd", 0, 0, "x", "abcdx", 5},
        {0, "", "", 0, 0, "a\r\nb\tc", "a b    c", 8},
        {0, "0123456789", "", 0, 0, "12a", "", 0},
        {0, "0123456789", "", 0, 0, "12", "12", 2},
        // The selection goes even though the insertion is then refused.
        {3, "", "abc", 0, 1, "xyz", "bc", 0},
        {0, "", "ab", 0, 0, std::string("x\0y", 3), "abx", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted);
        edit->setMaxLength(c.maxLength);
        edit->setValidCharacters(c.validCharacters);
        type(c.text, -1);
        edit->setSelection(c.selectionStart, c.selectionEnd);
        edit->appendText(c.pasted);
        EXPECT_EQ(edit->getText(), c.expected);
        EXPECT_EQ(edit->getCursorPos(), c.cursor);
    }
}

TEST_F(UITextEditTest, SelectionsSwapResolveAndClamp)
{
    edit->setText("abcdefgh");
    struct Case
    {
        int start, end, expectedStart, expectedEnd;
    };
    // Ends are swapped before -1 is resolved. With 5 and -1 the swap gives -1 and 5, and a
    // negative start becomes 0, hence 0 to 5. With -1 twice nothing is swapped, so the end
    // resolves to the text length, 8.
    for (const Case& c : std::vector<Case>{{5, -1, 0, 5}, {-1, -1, 0, 8}, {6, 2, 2, 6}, {3, 40, 3, 8}, {-4, 2, 0, 2}}) {
        edit->setSelection(c.start, c.end);
        EXPECT_EQ(edit->getSelectionStart(), c.expectedStart) << c.start << " " << c.end;
        EXPECT_EQ(edit->getSelectionEnd(), c.expectedEnd) << c.start << " " << c.end;
    }
    edit->setSelection(1, 3);
    edit->setText("xyz");
    EXPECT_FALSE(edit->hasSelection());
    // On a field that is not selectable, setSelection still works from code, and a new text leaves
    // the selection in place instead of clearing it.
    edit->setSelectable(false);
    edit->setSelection(1, 3);
    edit->setText("uvw");
    EXPECT_EQ(edit->getSelectionEnd(), 3);
}

TEST_F(UITextEditTest, RemovalsAtTheEdges)
{
    type("abc", -1);
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyDelete, 0, 0)) << "at the end Delete takes the byte before the cursor";
    EXPECT_EQ(edit->getText(), "ab");
    EXPECT_EQ(edit->getCursorPos(), 2);
    type("abc", 1);
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyDelete, 0, 0));
    EXPECT_EQ(edit->getText(), "ac");
    edit->setCursorPos(-1);
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyBackspace, 0, 0));
    EXPECT_EQ(edit->getText(), "a");
    // The earlier Backspace left the cursor at 1, and replacing the text does not move it to the
    // new end.
    edit->setText("ab");
    EXPECT_EQ(edit->getCursorPos(), 1);
    edit->setCursorPos(-1);

    // Backspace at position 0 must not even raise onTextChange, so the count is taken before the
    // key and compared after it.
    const int before = luaInt("changes");
    edit->setCursorPos(0);
    edit->onKeyPress(Fw::KeyBackspace, 0, 0);
    EXPECT_EQ(edit->getText(), "ab");
    EXPECT_EQ(luaInt("changes"), before);

    // cut without a selection takes the byte before the cursor and copies nothing.
    edit->setCursorPos(1);
    EXPECT_EQ(edit->cut(), "");
    EXPECT_EQ(edit->getText(), "b");
    EXPECT_EQ(edit->getCursorPos(), 0);

    edit->moveCursorHorizontally(false);
    EXPECT_EQ(edit->getCursorPos(), 1);
    edit->moveCursorHorizontally(true);
    EXPECT_EQ(edit->getCursorPos(), 0);

    edit->setMultiline(true);
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyEnter, 0, 0)) << "at position 0 Enter inserts nothing";
    EXPECT_EQ(edit->getText(), "b");
    edit->setCursorPos(-1);
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyEnter, 0, 0));
    EXPECT_EQ(edit->getText(), "b\n");
    edit->setMultiline(false);
    EXPECT_FALSE(edit->onKeyPress(Fw::KeyEnter, 0, 0));
}

TEST_F(UITextEditTest, WordDeletion)
{
    // Trailing spaces go together with the word before them: from position 7 both spaces and "cd"
    // are removed, which leaves "ab " and the cursor at 3.
    type("ab cd  ", -1);
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyBackspace, Ctrl, 0));
    EXPECT_EQ(edit->getText(), "ab ");
    EXPECT_EQ(edit->getCursorPos(), 3);

    edit->setCursorPos(0);
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyBackspace, Ctrl, 0)) << "at position 0 the first byte goes";
    EXPECT_EQ(edit->getText(), "b ");
    EXPECT_EQ(edit->getCursorPos(), 0);

    edit->setSelection(0, 1);
    EXPECT_FALSE(edit->onKeyPress(Fw::KeyBackspace, Ctrl, 0)) << "a deleted selection leaves the key unconsumed";
    EXPECT_EQ(edit->getText(), " ");

    edit->setEditable(false);
    edit->setCursorPos(-1);
    EXPECT_FALSE(edit->onKeyPress(Fw::KeyBackspace, Ctrl, 0));
    EXPECT_EQ(edit->getText(), " ");
}

TEST_F(UITextEditTest, AHiddenFieldMasksEveryByteAndGivesNothingAway)
{
    // Masking counts bytes, not characters: the accented letter takes two bytes in UTF-8, so five
    // letters show as six stars. The refused cut must also leave the real text whole.
    edit->setTextHidden(true);
    type("h\xC3\xA9llo", -1);
    EXPECT_EQ(edit->getDisplayedText(), "******");
    edit->selectAll();
    EXPECT_EQ(edit->copy(), "");
    EXPECT_EQ(edit->cut(), "");
    EXPECT_EQ(edit->getText(), "h\xC3\xA9llo");
}

TEST_F(UITextEditTest, KeyTextIgnoresDeleteByte)
{
    type("ab", -1);
    EXPECT_FALSE(edit->onKeyText("\x7f"));
    EXPECT_TRUE(edit->onKeyText("c"));
    EXPECT_EQ(edit->getText(), "abc");
}

TEST_F(UITextEditTest, WrappedTextMapsBothWays)
{
    // A space dropped at the first break, a "-" inserted at the second.
    std::vector<int32_t> realToDisplayed;
    // Each table has one entry per byte plus one for the end position. The dropped space, real 2,
    // shares displayed 3 with "c". Going back, the inserted "-" and its break, displayed 5 and 6,
    // both give real 5, the "e" that follows them.
    std::vector<int32_t> displayedToReal;
    UITextEdit::mapIndexes("ab cdef", "ab\ncd-\nef", realToDisplayed, displayedToReal);
    EXPECT_EQ(realToDisplayed, (std::vector<int32_t>{0, 1, 3, 3, 4, 7, 8, 9}));
    EXPECT_EQ(displayedToReal, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 5, 5, 6, 7}));
    UITextEdit::mapIndexes("", "", realToDisplayed, displayedToReal);
    EXPECT_EQ(realToDisplayed, std::vector<int32_t>{0});
    EXPECT_EQ(displayedToReal, std::vector<int32_t>{0});

    // The widget's own wrapping: "abc |def-|ghi-|j".
    edit->setHyphens(TextWrapOptions::HyphensAuto);
    edit->setTextWrap(true);
    // With glyphs 5 wide and a space of 3, "abc " fills the 18 pixels exactly.
    edit->setRect(Rect(10, 20, 18, 60));
    edit->setText("abc defghij");
    ASSERT_EQ(edit->getDisplayedText(), "abc \ndef-\nghi-\nj");
    EXPECT_EQ(edit->getRealToDisplayed(), (std::vector<int32_t>{0, 1, 2, 3, 5, 6, 7, 10, 11, 12, 15, 16}));
    EXPECT_EQ(edit->toReal(8), 7); // the inserted "-" stands before the next real byte
    // Readers clamp on both sides.
    EXPECT_EQ(edit->toDisplayed(99), 16);
    EXPECT_EQ(edit->toReal(-5), 0);
}

// The offset keeps the cursor within the 100 pixel width, at most at x 99. Nineteen glyphs reach
// 95 and need no scroll; the twentieth reaches 100 and scrolls by 1. Keys 20 to 30 thus make 11
// scroll steps, and with the first layout 12 events.
TEST_F(UITextEditTest, TypingPastTheWidthScrollsToKeepTheCursorInView)
{
    // Drops the updates recorded so far, so the event count below covers only the typing.
    runAs("areas = {}", "@reset.lua");
    const int visible = edit->getRect().width();
    int lastOffset = 0;
    for (int i = 0; i < 30; ++i) {
        edit->onKeyText("x");
        const int cursorX = 5 * i + 5;
        const int offset = edit->getTextVirtualOffset().x;
        EXPECT_EQ(offset, std::max(0, cursorX - (visible - 1))) << i;
        if (offset != lastOffset) {
            EXPECT_EQ(luaInt("areas[#areas][1]"), offset);
        }
        lastOffset = offset;
    }
    // One event per change: the first layout sets the sizes, then each scroll step.
    EXPECT_EQ(luaInt("#areas"), 1 + 30 - (visible - 1) / 5);
    // A text that fits again must bring the offset back to zero, or its start would stay scrolled
    // out of view.
    edit->setText("fits");
    EXPECT_EQ(edit->getTextVirtualOffset(), Point(0, 0));
}

TEST_F(UITextEditTest, HitTestingAndVerticalMoves)
{
    edit->setMultiline(true);
    edit->setRect(Rect(10, 20, 100, 60));
    edit->setText("abc\nde\nfgh");
    const Rect& c = edit->getGlyphRecords()[2].first;
    // The breaks count as bytes, so the lines start at 0, 4 and 7 and the text ends at 10. A point
    // right of a line gives the position before its break, here 3; points below and above the text
    // give its end and its start.
    EXPECT_EQ(edit->getTextPos(Point(c.right() + 30, c.center().y)), 3);
    EXPECT_EQ(edit->getTextPos(Point(20, 75)), 10);
    EXPECT_EQ(edit->getTextPos(Point(20, 0)), 0);
    EXPECT_EQ(edit->getTextPos(glyphCenter(5)), 5);

    // Moving up from the first line goes to the start of the text, and moving down from the last
    // goes to its end, 10.
    edit->setCursorPos(2);
    edit->moveCursorVertically(true);
    EXPECT_EQ(edit->getCursorPos(), 0);
    edit->setCursorPos(2);
    edit->moveCursorVertically(false);
    EXPECT_EQ(edit->getCursorPos(), 5); // "de" is shorter: never after its last glyph
    edit->moveCursorVertically(false);
    EXPECT_EQ(edit->getCursorPos(), 9); // the column of "c" was kept
    edit->moveCursorVertically(false);
    EXPECT_EQ(edit->getCursorPos(), 10);
}

TEST_F(UITextEditTest, ShiftExtendsFromTheAnchor)
{
    // The position before the first shifted move, 3, stays fixed as the anchor while the cursor
    // end moves to 5.
    type("abcdefg", 3);
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyRight, Shift, 0));
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyRight, Shift, 0));
    EXPECT_EQ(edit->getSelectionStart(), 3);
    EXPECT_EQ(edit->getSelectionEnd(), 5);
    EXPECT_EQ(edit->getCursorPos(), 5);
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyRight, 0, 0));
    EXPECT_FALSE(edit->hasSelection());
    EXPECT_FALSE(edit->onKeyPress(Fw::KeyRight, Ctrl | Shift, 0));

    // With shift navigation the roles turn round: plain arrows are left unconsumed, and Shift with
    // an arrow moves the cursor without selecting.
    edit->setShiftNavigation(true);
    EXPECT_FALSE(edit->onKeyPress(Fw::KeyLeft, 0, 0));
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyLeft, Shift, 0));
    EXPECT_FALSE(edit->hasSelection());
}

TEST_F(UITextEditTest, HomeAndEndStayOnTheCursorsLine)
{
    edit->setMultiline(true);
    edit->setRect(Rect(10, 20, 100, 60));
    edit->setText("abc\nde\nfgh");
    edit->setCursorPos(5);
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyHome, 0, 0));
    EXPECT_EQ(edit->getCursorPos(), 4);
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyEnd, 0, 0));
    EXPECT_EQ(edit->getCursorPos(), 6) << "before the line's break";

    // Here the anchor is the cursor's old position, 6, so the selection runs backwards to 4 and
    // the cursor sits at its start.
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyHome, Shift, 0));
    EXPECT_EQ(edit->getSelectionStart(), 4);
    EXPECT_EQ(edit->getSelectionEnd(), 6);
    EXPECT_EQ(edit->getCursorPos(), 4);
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyEnd, 0, 0));
    EXPECT_FALSE(edit->hasSelection()) << "a plain move clears the selection";

    edit->setCursorPos(9);
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyUp, Shift, 0));
    EXPECT_EQ(edit->getCursorPos(), 5) << "the shorter line keeps the cursor on its last glyph";
    EXPECT_EQ(edit->getSelectionStart(), 5);
    EXPECT_EQ(edit->getSelectionEnd(), 9);
}

// The position after a wrapped line's last byte is also the first of the next line: 7 is displayed
// in front of "g". End therefore stops one byte earlier, at 6 for "def", or the cursor would jump
// down a line.
TEST_F(UITextEditTest, EndOnAWrappedLineStopsBeforeItsLastByte)
{
    edit->setHyphens(TextWrapOptions::HyphensAuto);
    edit->setTextWrap(true);
    edit->setRect(Rect(10, 20, 18, 60));
    edit->setText("abc defghij");
    ASSERT_EQ(edit->getDisplayedText(), "abc \ndef-\nghi-\nj");
    struct Case
    {
        int cursor, end;
    };
    // Before the dropped-into-the-break space, before "f" and "i" ahead of the inserted "-";
    // the last line ends at the text end.
    for (const Case& c : std::vector<Case>{{0, 3}, {5, 6}, {7, 9}, {10, 11}}) {
        edit->setCursorPos(c.cursor);
        EXPECT_TRUE(edit->onKeyPress(Fw::KeyEnd, 0, 0));
        EXPECT_EQ(edit->getCursorPos(), c.end) << c.cursor;
    }
    edit->setCursorPos(4);
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyEnd, Shift, 0));
    EXPECT_EQ(edit->getSelection(), "de");
}

TEST_F(UITextEditTest, WrapTextStoresTheWrappingOfTheFieldsWidth)
{
    struct Case
    {
        int paddingLeft;
        int hyphens;
        std::string wrapped;
    };
    // 18 pixels hold three glyphs, 14 two; hyphens only where the options allow them.
    for (const Case& c : std::vector<Case>{{0, TextWrapOptions::HyphensAuto, "abc \ndef-\nghi-\nj"},
                                           {0, TextWrapOptions::HyphensNone, "abc \ndef\nghi\nj"},
                                           {4, TextWrapOptions::HyphensNone, "ab\nc \nde\nfg\nhi\nj"}}) {
        edit->setHyphens(c.hyphens);
        edit->setPaddingLeft(c.paddingLeft);
        edit->setRect(Rect(10, 20, 18, 60));
        edit->setText("abc defghij");
        // Read after setText, so that the difference counts only the event from wrapText. The text
        // is set anew in each round because wrapText writes its breaks into the real text.
        const int before = luaInt("changes");
        edit->wrapText();
        EXPECT_EQ(edit->getText(), c.wrapped);
        EXPECT_EQ(luaInt("changes"), before + 1);
    }

    // Bound to an HTML text node the field wraps by its parent's options.
    const auto parent = std::make_shared<UITextEditProbe>();
    parent->setHyphens(TextWrapOptions::HyphensAuto);
    parent->addChild(edit);
    // The field's own option is the opposite of its parent's, so the hyphens in the result can
    // only come from the parent. The padding left at 4 by the last case is reset to give 18 pixels
    // again.
    edit->setHyphens(TextWrapOptions::HyphensNone);
    edit->setPaddingLeft(0);
    edit->setHtmlNode(HtmlNode::create(HtmlNodeType::Text));
    edit->setText("abc defghij");
    edit->wrapText();
    EXPECT_EQ(edit->getText(), "abc \ndef-\nghi-\nj");
    parent->destroy();
}

TEST_F(UITextEditTest, FocusMovesAndClearsAsTheReasonAsks)
{
    const auto parent = UIWidget::create();
    const auto other = UIWidget::create();
    parent->addChild(edit);
    parent->addChild(other);
    // Hooked up after both children are added, so the string holds just the four focus changes
    // made below, each with its reason as a number.
    runAs("focus = ''; e.onFocusChange = function(_, on, reason) focus = focus .. tostring(on) .. reason .. ' ' end",
          "@focus.lua");

    type("hello", 1);
    parent->focusChild(edit, Fw::KeyboardFocusReason);
    EXPECT_EQ(edit->getCursorPos(), 5) << "keyboard focus puts the cursor at the end";
    edit->setSelection(1, 3);
    parent->focusChild(other, Fw::ActiveFocusReason);
    EXPECT_FALSE(edit->hasSelection()) << "a selectable field loses its selection with the focus";

    // Focus given for the active reason leaves the cursor where it was, unlike keyboard focus.
    edit->setCursorPos(1);
    parent->focusChild(edit, Fw::ActiveFocusReason);
    EXPECT_EQ(edit->getCursorPos(), 1);
    edit->setSelectable(false);
    edit->setSelection(1, 3);
    parent->focusChild(other, Fw::ActiveFocusReason);
    EXPECT_TRUE(edit->hasSelection());
    g_lua.getGlobal("focus");
    EXPECT_EQ(g_lua.popString(), "true1 false2 true2 false2 ");
    parent->destroy();
}

TEST_F(UITextEditTest, ScriptHandlersRunFirstAndTrueConsumes)
{
    // The literal 3 has to match the value of Fw::KeyBackspace, as the script compares plain
    // numbers.
    runAs("e.onKeyPress = function(_, key) return key == 3 end\n"
          "e.onDoubleClick = function(_, pos) clicked = pos.x return true end",
          "@handlers.lua");
    type("abc", -1);
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyBackspace, 0, 0));
    EXPECT_EQ(edit->getText(), "abc") << "the script took Backspace";
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyLeft, 0, 0));
    EXPECT_EQ(edit->getCursorPos(), 2) << "a false answer leaves the key to the field";

    EXPECT_TRUE(edit->onDoubleClick(glyphCenter(1)));
    EXPECT_FALSE(edit->hasSelection());
    EXPECT_EQ(luaInt("clicked"), glyphCenter(1).x);
}

TEST_F(UITextEditTest, TabMovesTheFocusAlongTheSiblings)
{
    const auto parent = UIWidget::create();
    const auto before = UIWidget::create();
    const auto after = UIWidget::create();
    // The cast gives all three elements the same type, which the braced list needs. The order of
    // adding decides which sibling Tab and Shift+Tab reach.
    for (const auto& child : {before, UIWidgetPtr(edit), after}) {
        child->setFocusable(true);
        parent->addChild(child);
    }
    parent->focusChild(edit, Fw::ActiveFocusReason);
    ASSERT_TRUE(edit->isFocused());
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyTab, 0, 0));
    EXPECT_EQ(parent->getFocusedChild(), after);
    parent->focusChild(edit, Fw::ActiveFocusReason);
    EXPECT_TRUE(edit->onKeyPress(Fw::KeyTab, Shift, 0));
    EXPECT_EQ(parent->getFocusedChild(), before);

    edit->setShiftNavigation(true);
    EXPECT_FALSE(edit->onKeyPress(Fw::KeyTab, 0, 0)) << "shift navigation leaves Tab to the parent";
    parent->destroy();
}

TEST_F(UITextEditTest, DoubleClicksSelectOneClassOfBytes)
{
    struct Case
    {
        std::string text;
        int displayed;
        std::string selected;
    };
    // Letters and the underscore count as one class, spaces as another and punctuation as a third;
    // the selection spreads both ways from the clicked byte until the class changes.
    for (const Case& c : std::vector<Case>{{"foo_bar baz", 1, "foo_bar"}, {"ab cd", 2, " "}, {"a++b", 1, "++"}}) {
        edit->setText(c.text);
        EXPECT_TRUE(edit->onDoubleClick(glyphCenter(c.displayed)));
        EXPECT_EQ(edit->getSelection(), c.selected);
    }
}

TEST_F(UITextEditTest, ADragSelectsOnlyWhilePressed)
{
    type("abcdef", 0);
    // The handlers are called directly, so the pressed state must be set by hand. The press
    // anchors at 1 and the move ends at 4, exclusive, which gives "bcd".
    edit->setPressed(true);
    ASSERT_TRUE(edit->onMousePress(glyphCenter(1), Fw::MouseLeftButton));
    EXPECT_TRUE(edit->onMouseMove(glyphCenter(4), Point(1, 0)));
    EXPECT_EQ(edit->getSelection(), "bcd");
    edit->setPressed(false);
    EXPECT_FALSE(edit->onMouseMove(glyphCenter(5), Point(1, 0)));
    EXPECT_EQ(edit->getSelection(), "bcd");
}

// An HTML flex row that only moves takes its items along without events: the field inside
// draws and takes clicks where it now is.
TEST_F(UITextEditTest, AFieldInAMovedFlexRowDrawsAndTakesClicksThere)
{
    const UIWidgetPtr row = UIWidget::create();
    row->setHtmlNode(HtmlNode::create(HtmlNodeType::Element, "div"));
    row->setDisplay(DisplayType::Flex);
    row->setRect(Rect(0, 0, 200, 40));
    edit->setHtmlNode(HtmlNode::create(HtmlNodeType::Element, "input"));
    row->addChild(edit);
    edit->setRect(Rect(10, 20, 100, 30));
    type("abcdef", 0);
    // Both values are copied before the move, to be compared with the shifted ones after it.
    const Point centre = glyphCenter(3);
    const Rect area = edit->getDrawArea();

    const Point delta(60, 35);
    // Keeps the size and changes only the position, so the row moves without a resize. The field
    // goes from (10, 20) to (70, 55), and its glyph records must shift as well, since the click
    // below is matched against them.
    row->setRect(Rect(delta, row->getSize()));
    EXPECT_EQ(edit->getRect(), Rect(70, 55, 100, 30));
    EXPECT_EQ(edit->getDrawArea(), area.translated(delta));
    EXPECT_EQ(glyphCenter(3), centre + delta);
    ASSERT_TRUE(edit->onMousePress(centre + delta, Fw::MouseLeftButton));
    EXPECT_EQ(edit->getCursorPos(), 3);
    row->destroy();
}

TEST_F(UITextEditTest, MultilineFieldsAreTopAligned)
{
    // The style asks only for horizontal centring; the top alignment comes from multiline. Setting
    // the text through the style leaves the cursor at its end, 2.
    edit->applyStyle(parseStyle("TextEdit\n  multiline: true\n  text-align: center\n  text: hi\n"));
    EXPECT_EQ(edit->getTextAlign(), uint32_t{Fw::AlignTop | Fw::AlignHorizontalCenter});
    EXPECT_EQ(edit->getCursorPos(), 2);
    EXPECT_EQ(edit->getFontScale(), 1.0f);
}

} // namespace

namespace {

TEST_F(UITextEditTest, ScriptsDriveTheFieldThroughItsClass)
{
    // The limit of 3 refuses "abcd" as a whole, so only "ab" gets in. The selection from 5 to -1
    // is swapped and clamped to 0 and 2, as in the C++ calls.
    runAs("t = UITextEdit.create()\n"
          "t:setMaxLength(3)\n"
          "t:appendText('abcd')\n"
          "t:appendText('ab')\n"
          "t:setSelection(5, -1)\n"
          "picked = t:getSelection() .. '|' .. t:getSelectionStart() .. '|' .. t:getSelectionEnd()",
          "@script.lua");
    g_lua.getGlobal("picked");
    EXPECT_EQ(g_lua.popString(), "ab|0|2");
}

} // namespace
