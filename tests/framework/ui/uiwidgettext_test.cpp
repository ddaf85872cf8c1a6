#include <string>
#include <vector>

#include "framework/fonts/fontfixture.h"
#include "framework/graphics/text/ttfloader.h"
#include "framework/html/htmlparser.h"
#include "framework/ui/layouts/uihtmlwhitespace.h"
#include "framework/ui/uitestfixture.h"

namespace probes {

// Reads and sets the text state that has no accessor of its own.
class UITextProbe : public UIWidget
{
public:
    int32_t wrapWidth() const { return m_textWrapWidth; }
    void dropFont() { m_font = nullptr; }
    int32_t strokeWidth() const { return m_textStrokeWidth; }
    const std::string& ttfFile() const { return m_ttfFontFile; }
    const std::string& ttfName() const { return m_ttfFontName; }
};

// Counts the layouts of its text; the wrap width can be made stale.
class UIRewrapProbe : public UIWidget
{
public:
    void updateText() override
    {
        ++layouts;
        UIWidget::updateText();
    }
    void forgetWrapWidth() { m_textWrapWidth = 0; }
    int layouts{0};
};

} // namespace probes

using probes::UIRewrapProbe;
using probes::UITextProbe;

namespace {

using namespace fonts;
using uitest::parseStyle;

// Glyphs 5 wide, the space 3, lines 8 high.
constexpr const char* FixedKeys = "  fixed-glyph-width: 5\n  space-width: 3\n";

class UIWidgetTextTest : public UITest
{
protected:
    static void SetUpTestSuite()
    {
        UITest::SetUpTestSuite();
        FontFiles::startServices();
        TTFLoader::init();
    }
    static void TearDownTestSuite()
    {
        FontFiles::stopServices();
        UITest::TearDownTestSuite();
    }

    void SetUp() override
    {
        UITest::SetUp();
        g_lua.registerClass<UITextProbe, UIWidget>();
        luafunctions::registerUIWidgetProperties();
        luafunctions::registerUIWidgetText();
        files.writeGrid();
        files.write("grid.klfont", klfont("grid", GridKeys + FixedKeys));
        ASSERT_TRUE(g_fonts.importFont("/grid"));
        widget->setId("w");
        widget->setFont("grid");
        push_luavalue(UIWidgetPtr(widget));
        g_lua.setGlobal("w");
    }

    std::vector<std::string> apply(const std::string& keys, const std::shared_ptr<UIWidget>& target = nullptr)
    {
        LogCapture log;
        (target ? target : widget)->applyStyle(parseStyle("Label\n" + keys));
        return log.errors();
    }

    FontFiles files;
    const std::shared_ptr<UITextProbe> widget = std::make_shared<UITextProbe>();
};

TEST_F(UIWidgetTextTest, TheOverflowLengthCutsTheDrawnText)
{
    struct Case
    {
        int length;
        const char* mark;
        const char* drawn;
    };
    const Case cases[] = {
        {10, "...", "abcdefg..."},  {2, "...", "..."}, {12, "...", "abcdefghijkl"},
        {0, "...", "abcdefghijkl"}, {5, "~", "abcd~"},
    };
    for (const Case& c : cases) {
        g_lua.pushString(c.mark);
        g_lua.setGlobal("mark");
        run("w:setTextOverflowCharacter(mark) w:setTextOverflowLength(" + std::to_string(c.length) +
            ") w:setText('abcdefghijkl')");
        EXPECT_EQ(runString("return w:getDrawText()"), c.drawn) << c.length;
        EXPECT_EQ(runString("return w:getText()"), "abcdefghijkl") << "the text as set is kept";
    }
}

TEST_F(UIWidgetTextTest, WrappingBreaksAtTheWidthLessTheOffset)
{
    widget->setRect(Rect(0, 0, 40, 30));
    run("w:setTextWrap(true) w:setText('aaa bbb ccc')");
    // 3 glyphs of 5 with the 3-wide space: two words need 33 pixels; a break keeps its space.
    EXPECT_EQ(runString("return w:getDrawText()"), "aaa bbb \nccc");
    EXPECT_EQ(widget->wrapWidth(), 40);
    widget->setRect(Rect(0, 0, 80, 30));
    widget->setTextOffset(Point(50, 0));
    EXPECT_EQ(widget->getDrawnText(), "aaa \nbbb \nccc");
    widget->setTextOffset(Point(0, 0));
    EXPECT_EQ(widget->getDrawnText(), "aaa bbb ccc");
    EXPECT_EQ(widget->wrapWidth(), 80);
}

struct RewrapCase
{
    const char* name;
    Rect rect;
    bool staleWrapWidth;
    bool rewraps;
};

TEST_F(UIWidgetTextTest, AWrappingWidgetRewrapsForANewSizeOrWrapWidthOnly)
{
    g_lua.registerClass<UIRewrapProbe, UIWidget>();
    const auto probe = std::make_shared<UIRewrapProbe>();
    probe->setFont("grid");
    probe->setRect(Rect(0, 0, 40, 30));
    probe->setTextWrap(true);
    probe->setText("aaa bbb ccc");
    g_dispatcher.poll();
    const RewrapCase cases[] = {
        {"moved", Rect(10, 5, 40, 30), false, false},
        {"taller", Rect(10, 5, 40, 50), false, true},
        {"wider", Rect(10, 5, 80, 50), false, true},
        {"moved back", Rect(0, 0, 80, 50), false, false},
        {"moved with a stale wrap width", Rect(3, 3, 80, 50), true, true},
    };
    for (const auto& c : cases) {
        if (c.staleWrapWidth) probe->forgetWrapWidth();
        const int before = probe->layouts;
        probe->setRect(c.rect);
        g_dispatcher.poll();
        EXPECT_EQ(probe->layouts > before, c.rewraps) << c.name;
    }
    EXPECT_EQ(probe->getDrawnText(), "aaa bbb ccc");
}

TEST_F(UIWidgetTextTest, AnInvalidRectTakesTheTextSize)
{
    run("w:setPaddingLeft(2) w:setPaddingRight(3) w:setPaddingTop(1) w:setTextOffset({x = 4, y = 5})");
    for (const float scale : {0.5f, 1.0f, 2.0f}) {
        widget->setFontScale(scale);
        widget->setRect(Rect());
        run("w:setText('ab" + std::to_string(static_cast<int>(scale * 2)) + "')");
        const Size text = widget->getTextSize();
        ASSERT_GT(text.width(), 0);
        const float fs = std::max(scale, 1.0f);
        EXPECT_EQ(widget->getWidth(), static_cast<int>((2 + 3 + 4 + text.width()) * fs)) << scale;
        EXPECT_EQ(widget->getHeight(), static_cast<int>((text.height() + 1 + 5) * fs)) << scale;
    }

    // A valid rect keeps its size unless asked; horizontal growth waits while wrapping.
    widget->setRect(Rect(0, 0, 10, 10));
    widget->setFontScale(1.0f);
    widget->setText("abcdef");
    EXPECT_EQ(widget->getSize(), Size(10, 10));
    widget->setTextHorizontalAutoResize(true);
    EXPECT_EQ(widget->getWidth(), 2 + 3 + 4 + widget->getTextSize().width());
    widget->setRect(Rect(0, 0, 10, 10));
    widget->setTextWrap(true);
    widget->setText("abc");
    EXPECT_EQ(widget->getWidth(), 10);
}

TEST_F(UIWidgetTextTest, WithoutAFontNothingResizes)
{
    widget->dropFont();
    widget->setRect(Rect());
    run("w:setText('abc') w:resizeToText()");
    EXPECT_FALSE(widget->getRect().isValid());
    EXPECT_EQ(runString("return w:getFont()"), "");
}

TEST_F(UIWidgetTextTest, SetTextRaisesOnlyForChanges)
{
    run("changes = {} w.onTextChange = function(self, text, old) table.insert(changes, text .. '<' .. old) end");
    run("w:setText('abc') w:setText('abc') w:setText('x', true)");
    EXPECT_EQ(runString("return table.concat(changes, ' ')"), "abc<");
    apply("  text-only-upper-case: true\n");
    EXPECT_EQ(runString("return table.concat(changes, ' ')"), "abc< X<x");
    run("w:setText('hello, wörld')");
    EXPECT_EQ(runString("return changes[3]"), "HELLO, WöRLD<X");
    apply("  text-only-upper-case: false\n");
    EXPECT_EQ(widget->getText(), "HELLO, WöRLD") << "turning the flag off keeps the case";
}

TEST_F(UIWidgetTextTest, TrueTypeFontsAreNamedAndSharedBySizeAndStroke)
{
    files.copyTrueType("fonts/DejaVuSans.ttf");
    const std::string style = "  font: grid\n  ttf-font: /fonts/DejaVuSans.ttf\n  ttf-font-size: 14\n";
    EXPECT_TRUE(apply(style).empty());
    EXPECT_EQ(runString("return w:getFont()"), "DejaVuSans_14");
    EXPECT_EQ(widget->ttfName(), "DejaVuSans");
    const BitmapFontPtr loaded = widget->getFont();

    const auto second = std::make_shared<UITextProbe>();
    apply(style, second);
    EXPECT_EQ(second->getFont(), loaded) << "a second import would have replaced the font";

    run("w:setStroke(2, 'red')");
    EXPECT_EQ(runString("return w:getFont()"), "DejaVuSans_14_s2_ff0000ff");
    EXPECT_EQ(widget->ttfFile(), "/fonts/DejaVuSans.ttf");

    // A font name tells the base and size again once the file is forgotten.
    second->setFont("DejaVuSans_14_s2_ff0000ff");
    EXPECT_TRUE(second->ttfFile().empty());
    files.copyTrueType("data/fonts/ttf/DejaVuSans.ttf");
    second->setStroke(1, Color::black);
    EXPECT_EQ(second->getFontName(), "DejaVuSans_14_s1_000000ff");

    // The stroke keys: a width, then an optional colour word.
    const auto third = std::make_shared<UITextProbe>();
    apply("  ttf-font: /fonts/DejaVuSans.ttf\n  ttf-font-size: 14\n  ttf-stroke: 2 red\n", third);
    EXPECT_EQ(third->getFontName(), "DejaVuSans_14_s2_ff0000ff");
    apply("  ttf-font: \"/fonts/DejaVuSans.ttf\"\n  stroke: 2\n  text: \"a\\tb\"\n", third);
    EXPECT_EQ(third->getFontName(), "DejaVuSans_12_s2_000000ff") << "size 12 and black when missing";
    EXPECT_EQ(third->getText(), "a\tb") << "quotes and escapes resolved";

    // A bitmap font records the stroke only.
    widget->setFont("grid");
    widget->setStroke(3, Color::blue);
    EXPECT_EQ(widget->getFontName(), "grid");
    EXPECT_EQ(widget->strokeWidth(), 3);

    LogCapture log;
    widget->setTTFFont("missing.ttf", 12, 0, Color::black);
    EXPECT_EQ(log.errors().back(), "Failed to load TTF font: missing.ttf");
    EXPECT_EQ(widget->getFontName(), "grid");
    EXPECT_TRUE(widget->ttfFile().empty());
}

TEST_F(UIWidgetTextTest, TextKeys)
{
    apply("  font-size: abc\n");
    EXPECT_FLOAT_EQ(widget->getFontScale(), 1.0f);
    apply("  font-size: 14\n");
    EXPECT_FLOAT_EQ(widget->getFontScale(), 1.4f);
    apply("  font-size: 0\n  font-scale: 0.5\n");
    EXPECT_FLOAT_EQ(widget->getFontScale(), 0.5f);

    for (const char* value : {"-1", "70000"}) {
        const auto errors = apply(std::string("  text-overflow-length: ") + value + "\n");
        ASSERT_EQ(errors.size(), 1u) << value;
        EXPECT_NE(errors[0].find(std::string("failed to cast node value '") + value + "' to type 'unsigned short'"),
                  std::string::npos)
            << errors[0];
    }

    apply("  word-break: break-all\n  overflow-wrap: Anywhere\n  hyphens: none\n  text-align: Top Left\n");
    EXPECT_EQ(widget->getTextWrapOptions().wordBreak, TextWrapOptions::WordBreakAll);
    EXPECT_EQ(widget->getTextWrapOptions().overflowWrap, TextWrapOptions::OverflowWrapNormal)
        << "compared case-sensitively";
    EXPECT_EQ(widget->getTextWrapOptions().hyphens, TextWrapOptions::HyphensNone);
    EXPECT_EQ(widget->getTextAlign(), uint32_t{Fw::AlignTopLeft});

    LogCapture log;
    apply("  font: nosuch\n");
    EXPECT_TRUE(log.contains("Font 'nosuch' not found"));
    EXPECT_EQ(widget->getFont(), g_fonts.getDefaultFont());
}

} // namespace

namespace {

TEST(HtmlWhiteSpace, CollapseAndTrim)
{
    struct Case
    {
        const char* text;
        bool keepLineBreaks;
        const char* collapsed;
    };
    const Case cases[] = {
        {"  a \n  b  ", false, "a b"},       {"\t\r\n \f\v", false, ""}, {"a  \n  b", true, "a \n b"},
        {"\n\na\t\tb\n", true, "\n\na b\n"}, {"x", false, "x"},
    };
    for (const Case& c : cases) EXPECT_EQ(collapseWhiteSpace(c.text, c.keepLineBreaks), c.collapsed) << c.text;
    EXPECT_EQ(trimLeadingLineBreak("\r\n\nx"), "\nx");
    EXPECT_EQ(trimLeadingLineBreak("\n\r\nx"), "\r\nx");
    EXPECT_EQ(trimLeadingLineBreak(" \nx"), " \nx");
}

} // namespace

namespace {

// The text node between two inline elements of a parsed fragment, bound to a widget.
struct HtmlText
{
    HtmlNodePtr root;
    HtmlNodePtr text;
    UIWidgetPtr parent = UIWidget::create();
    UIWidgetPtr widget = UIWidget::create();

    explicit HtmlText(const std::string& html)
    {
        root = parseHtml(html);
        const HtmlNodePtr div = root->querySelector("div");
        for (const HtmlNodePtr& child : div->children)
            if (child->type == HtmlNodeType::Text) text = child;
        if (!text) throw std::runtime_error("no text node in " + html);
        widget->setHtmlNode(text);
        parent->addChild(widget);
    }
    std::string apply(const char* whiteSpace)
    {
        if (whiteSpace) text->inlineStyle["white-space"] = whiteSpace;
        widget->setText(text->text);
        return widget->getText();
    }
};

TEST(HtmlWhiteSpace, TextNodesFollowTheirWhiteSpaceStyle)
{
    HtmlText between("<div><span>x</span>  a \n  b  <span>y</span></div>");
    EXPECT_EQ(between.apply(nullptr), " a b ");
    EXPECT_TRUE(between.widget->isTextWrap());
    EXPECT_EQ(between.apply("pre-line"), " a \n b ");
    EXPECT_EQ(between.apply("pre"), "  a \n  b  ");
    EXPECT_FALSE(between.widget->isTextWrap());

    HtmlText first("<div>\n  a  b <b>y</b></div>");
    EXPECT_EQ(first.apply("nowrap"), "a b ") << "no space before the first child";
    EXPECT_EQ(first.apply("pre-wrap"), "  a  b ") << "one leading line break dropped";
    EXPECT_TRUE(first.widget->isTextWrap());

    // The parser drops white-space-only texts; the HTML builder keeps those between inline
    // elements, so they are made by hand here.
    HtmlText blank("<div><i>x</i>z<p>y</p></div>");
    blank.text->text = " \n ";
    EXPECT_EQ(blank.apply(nullptr), " ");
    blank.root->querySelector("p")->inlineStyle["display"] = "block";
    blank.text->text = " \t";
    EXPECT_EQ(blank.apply(nullptr), " ");
    blank.root->querySelector("i")->inlineStyle["display"] = "block";
    blank.text->text = "  ";
    EXPECT_EQ(blank.apply(nullptr), "") << "no inline neighbour keeps the space";
}

} // namespace

namespace {

// From the markup through the glyph rectangles to a click on the event's text.
TEST_F(UIWidgetTextTest, AClickOnAnEventsGlyphsRaisesItsText)
{
    widget->setRect(Rect(0, 0, 200, 20));
    // Only a listening widget keeps its events; the drawing rebuilds the glyphs, as here.
    widget->setEventListener(EVENT_TEXT_CLICK);
    widget->setText("ab [text-event]cd[/text-event]");
    widget->updateGlyphsCoords();
    const auto& areas = widget->getTextEventAreas();
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].text, "cd");
    EXPECT_EQ(areas[0].rect.width(), 10) << "two glyphs 5 wide";

    run("clicked = '' function w:onTextClick(text) clicked = text end");
    widget->onClick(Point(areas[0].rect.left() - 4, areas[0].rect.top() + 1));
    EXPECT_EQ(runString("return clicked"), "") << "a click beside the event";
    widget->onClick(Point(areas[0].rect.left() + 1, areas[0].rect.top() + 1));
    EXPECT_EQ(runString("return clicked"), "cd");
}

} // namespace
