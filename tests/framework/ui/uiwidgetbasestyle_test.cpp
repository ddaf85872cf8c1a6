#include <sstream>
#include <string>
#include <vector>

#include "framework/html/htmlnode.h"
#include "framework/html/htmlparser.h"
#include "framework/ui/layouts/uianchorlayout.h"
#include "framework/ui/layouts/uicssvalues.h"
#include "framework/ui/layouts/uiverticallayout.h"
#include "framework/ui/uitestfixture.h"

namespace probes {

// Reads the fields the base style keys write and that have no reader of their own.
class UIBaseStyleProbe : public UIWidget
{
public:
    Color borderColorLeft() const { return m_borderColorLeft; }
    DrawOrder backgroundDrawOrder() const { return m_backgroundDrawOrder; }
    DrawOrder imageDrawOrder() const { return m_imageDrawOrder; }
    DrawOrder borderDrawOrder() const { return m_borderDrawOrder; }
    // Sides are numbered in CSS order: 0 top, 1 right, 2 bottom, 3 left. The index must stay in
    // that range.
    bool marginAuto(int side) const
    {
        const bool sides[] = {m_marginTopAuto, m_marginRightAuto, m_marginBottomAuto, m_marginLeftAuto};
        return sides[side];
    }
    uint8_t positionType() const { return static_cast<uint8_t>(cssBox().position); }
    uint8_t cssFloat() const { return static_cast<uint8_t>(cssBox().cssFloat); }
    uint8_t justifyItems() const { return static_cast<uint8_t>(cssBox().justifyItems); }
    uint8_t flexDirection() const { return getFlexState().flexDirection; }
    uint8_t flexWrap() const { return getFlexState().flexWrap; }
    int32_t order() const { return getFlexState().order; }
    // Gives 0 for a missing entry, so a sound that was removed and one stored as 0 look the same.
    int32_t clickSound() const { return m_sounds.contains(1) ? m_sounds.at(1) : 0; }
    const CssLength& cssLeft() const { return getCssLeft(); }
};

} // namespace probes

using probes::UIBaseStyleProbe;

namespace {

using uitest::parseStyle;

// Must be the path that uitest::parseFileStyle gives its documents, as the expected messages are
// built from it.
constexpr const char* File = "/modules/game_test/test.klui";

// Writes the sides in CSS order, top, right, bottom, left, so that one string comparison covers
// the four.
std::string margins(const UIWidget& w)
{
    std::ostringstream out;
    out << w.getMarginTop() << ' ' << w.getMarginRight() << ' ' << w.getMarginBottom() << ' ' << w.getMarginLeft();
    return out.str();
}

std::string paddings(const UIWidget& w)
{
    std::ostringstream out;
    out << w.getPaddingTop() << ' ' << w.getPaddingRight() << ' ' << w.getPaddingBottom() << ' ' << w.getPaddingLeft();
    return out.str();
}

class UIWidgetBaseStyleTest : public UITest
{
protected:
    // Applies "Widget" with the given key lines; returns the error lines logged.
    std::vector<std::string> apply(const std::string& keys, const std::shared_ptr<UIWidget>& target = nullptr)
    {
        // The capture has to exist before the style is applied. A bad style is reported in the log
        // and not thrown to the caller, so the tests compare log lines.
        LogCapture log;
        (target ? target : widget)->applyStyle(uitest::parseFileStyle("Widget\n" + keys));
        return log.errors();
    }
    static std::string failure(const std::string& line, const std::string& error)
    {
        // The 'w' is the id given in SetUp; a test that builds its own widget has to set the same
        // id to match.
        return std::string("failed to apply style to widget 'w': KLML error in '") + File + ":" + line + "': " + error;
    }

    // A layout and its widget hold each other until the widget is destroyed.
    void TearDown() override
    {
        widget->destroy();
        UITest::TearDown();
    }
    void SetUp() override
    {
        UITest::SetUp();
        // Lua gets to know the probe as a kind of UIWidget before the tests use it from scripts.
        g_lua.registerClass<UIBaseStyleProbe, UIWidget>();
        widget->setId("w");
    }

    const std::shared_ptr<UIBaseStyleProbe> widget = std::make_shared<UIBaseStyleProbe>();
};

TEST_F(UIWidgetBaseStyleTest, BorderShorthand)
{
    struct Case
    {
        const char* value;
        int32_t width;
        Color color;
        const char* error;
    };
    // Width, colour and line style may come in any order. Widths are rounded, 1.6px to 2, and thin
    // and thick stand for 1 and 3. A row without an error text expects a clean log.
    const Case cases[] = {
        {"none", 0, Color::alpha, nullptr},
        {"Hidden", 0, Color::alpha, nullptr},
        {"red 2px solid", 2, Color::red, nullptr},
        {"1.6px red", 2, Color::red, nullptr},
        {"thick #00ff00", 3, Color::green, nullptr},
        {"dashed thin blue", 1, Color::blue, nullptr},
        {"1px", 7, Color::pink, "border param must include width and color"},
        {"red solid", 7, Color::pink, "border param must include width and color"},
    };
    for (const Case& c : cases) {
        // The rows that fail expect 7 and pink again, which proves that a rejected border writes
        // neither width nor colour.
        widget->setBorderWidth(7);
        widget->setBorderColor(Color::pink);
        const auto errors = apply(std::string("  border: ") + c.value + "\n");
        if (c.error) {
            ASSERT_EQ(errors.size(), 1u) << c.value;
            EXPECT_EQ(errors[0], failure("2", c.error)) << c.value;
        } else {
            EXPECT_TRUE(errors.empty()) << c.value;
        }
        EXPECT_EQ(widget->getBorderTopWidth(), c.width) << c.value;
        EXPECT_EQ(widget->getBorderLeftWidth(), c.width) << c.value;
        EXPECT_EQ(widget->getBorderColorTop(), c.color) << c.value;
        EXPECT_EQ(widget->borderColorLeft(), c.color) << c.value;
    }
}

TEST_F(UIWidgetBaseStyleTest, DrawOrdersKeepTheLowByteUpToTheLastLevel)
{
    // The value is cut to its low byte and then held at the last level. So 258 becomes 2, the
    // third level, while 9 and -1, whose low byte is 255, both end at the fifth.
    EXPECT_TRUE(apply("  image-draw-order: 9\n  text-draw-order: 3\n  border-draw-order: -1\n"
                      "  background-draw-order: 258\n  icon-draw-order: 1\n")
                    .empty());
    EXPECT_EQ(widget->imageDrawOrder(), DrawOrder::Fifth);
    EXPECT_EQ(widget->getTextDrawOrder(), DrawOrder::Fourth);
    EXPECT_EQ(widget->borderDrawOrder(), DrawOrder::Fifth);
    EXPECT_EQ(widget->backgroundDrawOrder(), DrawOrder::Third);
    EXPECT_EQ(widget->getIconDrawOrder(), DrawOrder::Second);
    EXPECT_EQ(apply("  icon-draw-order: high\n"),
              std::vector<std::string>{failure("2", "failed to cast node value 'high' to type 'int'")});
}

TEST_F(UIWidgetBaseStyleTest, DisplayIsReadLowerCasedAndUnknownNamesThrow)
{
    EXPECT_TRUE(apply("  display: Flex\n").empty());
    EXPECT_EQ(widget->getDisplay(), DisplayType::Flex);
    EXPECT_TRUE(apply("  display: TABLE-Row-Group\n").empty());
    EXPECT_EQ(widget->getDisplay(), DisplayType::TableRowGroup);
    // The failed name leaves the display as it was, which the next line checks.
    EXPECT_EQ(apply("  display: flexbox\n"), std::vector<std::string>{failure("2", "Invalid display value 'flexbox'")});
    EXPECT_EQ(widget->getDisplay(), DisplayType::TableRowGroup);

    // The display also drives visibility: none hides the widget and block shows it again.
    apply("  display: none\n");
    EXPECT_FALSE(widget->isExplicitlyVisible());
    apply("  display: block\n");
    EXPECT_TRUE(widget->isExplicitlyVisible());
}

TEST_F(UIWidgetBaseStyleTest, MarginAndPaddingShorthands)
{
    // Two values mean top and bottom, then right and left. An auto side reads as 0 and carries a
    // mark of its own, which tells it from a plain 0.
    apply("  margin: 4 auto\n");
    EXPECT_EQ(margins(*widget), "4 0 4 0");
    EXPECT_FALSE(widget->marginAuto(0));
    EXPECT_TRUE(widget->marginAuto(1));
    EXPECT_FALSE(widget->marginAuto(2));
    EXPECT_TRUE(widget->marginAuto(3));

    // A number clears the side's auto mark; pieces after the fourth are dropped.
    apply("  margin: 1 2.6 3 4 5\n");
    EXPECT_EQ(margins(*widget), "1 3 3 4");
    EXPECT_FALSE(widget->marginAuto(1));
    // The word is trimmed and read in any case, and it resets the left margin from 4 to 0. The
    // right and bottom margins keep their 3 from the style before.
    apply("  margin-left:  AUTO \n  margin-top: 9px\n");
    EXPECT_EQ(margins(*widget), "9 3 3 0");
    EXPECT_TRUE(widget->marginAuto(3));

    // Three values are top, both sides and bottom, so the left side repeats the 2.
    apply("  padding: 1 2 3\n");
    EXPECT_EQ(paddings(*widget), "1 2 3 2");
    // Five paddings change nothing, unlike five margins, where the first four are used.
    apply("  padding: 5 6 7 8 9\n");
    EXPECT_EQ(paddings(*widget), "1 2 3 2");
    // The shorthand comes first and the single side then overrides it; text that is no number
    // counts as 0.
    apply("  padding: 6px\n  padding-left: x\n");
    EXPECT_EQ(paddings(*widget), "6 6 6 0");
}

TEST_F(UIWidgetBaseStyleTest, CssWordKeys)
{
    // The flex-flow value is read word by word, so the unknown one in the middle is skipped and
    // the wrap after it still counts. The odd capitals show which keys ignore case and which do
    // not.
    apply("  flex-flow: column-reverse bogus WRAP\n  position: ABSOLUTE\n  float: Inline-End\n"
          "  justify-items: Center\n  gap: 12px\n  order: -3\n  flex-grow: 2.5\n  flex-basis: 25%\n"
          "  events: text-click bogus\n  visibility: Visible\n  pointer-events: none\n  left: 7px\n");
    EXPECT_EQ(widget->flexDirection(), cssvalue::FlexColumnReverse);
    EXPECT_EQ(widget->flexWrap(), cssvalue::FlexWrapOn);
    // Here and below the raw enum numbers are compared, so reordering those enums would break
    // these lines.
    EXPECT_EQ(widget->positionType(), 1);
    EXPECT_EQ(widget->cssFloat(), 4);
    EXPECT_EQ(widget->justifyItems(), 0) << "justify-items is matched as written";
    // A single gap value sets rows and columns alike.
    EXPECT_EQ(widget->getRowGap(), 12);
    EXPECT_EQ(widget->getColumnGap(), 12);
    EXPECT_EQ(widget->order(), -3);
    EXPECT_FLOAT_EQ(widget->getFlexGrow(), 2.5f);
    EXPECT_EQ(widget->getFlexBasis().unit, cssvalue::BasisPercent);
    EXPECT_TRUE(widget->hasEventListener(EVENT_TEXT_CLICK));
    EXPECT_FALSE(widget->hasEventListener(EVENT_TEXT_HOVER));
    EXPECT_FALSE(widget->isExplicitlyVisible()) << "visibility is compared case-sensitively";
    EXPECT_TRUE(widget->isPhantom());
    EXPECT_EQ(widget->cssLeft().unit, CssLength::Pixels);
    EXPECT_EQ(widget->cssLeft().value, 7);

    // The exact spellings now take effect, and auto undoes the phantom state that none had set.
    apply("  justify-items: center\n  visibility: visible\n  pointer-events: auto\n  click-sound: 12\n");
    EXPECT_EQ(widget->justifyItems(), 1);
    EXPECT_TRUE(widget->isExplicitlyVisible());
    EXPECT_FALSE(widget->isPhantom());
    EXPECT_EQ(widget->clickSound(), 12);
    apply("  click-sound: 0\n");
    EXPECT_EQ(widget->clickSound(), 0);
}

TEST_F(UIWidgetBaseStyleTest, GeometryKeysAndTheHtmlSize)
{
    // Keys apply in the order written, each over the last: size replaces the 30 by 40 of the rect,
    // width turns 50 into 70, and the minimum height, 80.4 rounded to 80, lifts 60 to 80. The
    // position from rect stays.
    apply("  rect: 10 20 30 40\n  size: 50 60\n  width: 70px\n  min-height: 80.4\n");
    EXPECT_EQ(widget->getRect(), Rect(10, 20, 70, 80));

    // From here on the widget counts as built from HTML, and the size key is passed over without
    // an error.
    widget->setHtmlNode(std::make_shared<HtmlNode>());
    EXPECT_TRUE(apply("  size: 5 5\n  opacity: 0.5\n").empty());
    EXPECT_EQ(widget->getSize(), Size(70, 80)) << "a widget built from HTML keeps its size";
    EXPECT_FLOAT_EQ(widget->getOpacity(), 0.5f) << "keys after the size are still applied";
}

TEST_F(UIWidgetBaseStyleTest, InheritTextTakesTheNodesTextOnHtmlWidgetsOnly)
{
    // The child is there to be lost: taking over the node's text removes the children, so the
    // count shows whether the key acted.
    widget->addChild(UIWidget::create());
    EXPECT_TRUE(apply("  inherit-text: true\n").empty());
    EXPECT_EQ(widget->getChildCount(), 1) << "a widget without a node";

    const HtmlNodePtr root = parseHtml("<p>one <b>two</b></p>");
    widget->setHtmlNode(root->querySelector("p"));
    EXPECT_TRUE(apply("  inherit-text: false\n").empty());
    EXPECT_EQ(widget->getChildCount(), 1);
    EXPECT_TRUE(apply("  inherit-text: true\n").empty());
    // The text is gathered from nested elements too, so the word inside the b element is included.
    EXPECT_EQ(widget->getText(), "one two");
    EXPECT_EQ(widget->getChildCount(), 0);
}

TEST_F(UIWidgetBaseStyleTest, AnchorKeys)
{
    const UIWidgetPtr parent = UIWidget::create();
    const auto layout = std::make_shared<UIAnchorLayout>(parent);
    // The layout must be in place before the anchor keys run, because an anchor needs a parent
    // whose layout is an anchor layout.
    parent->setLayout(layout);
    parent->addChild(widget);

    EXPECT_TRUE(apply("  anchors.left: parent.right\n  anchors.top: parent.top\n").empty());
    ASSERT_NE(layout->getAnchorGroup(widget), nullptr);
    // Anchors are kept in the order written, so the front one is the left anchor.
    EXPECT_EQ(layout->getAnchorGroup(widget)->anchors.size(), 2u);
    const UIAnchor left = *layout->getAnchorGroup(widget)->anchors.front();
    // The key names the widget's own edge; the value names the other widget and its edge. The id
    // is kept as the word "parent", not resolved to the parent's real id.
    EXPECT_EQ(left.anchoredEdge, Fw::AnchorLeft);
    EXPECT_EQ(left.hookedEdge, Fw::AnchorRight);
    EXPECT_EQ(left.hookedWidgetId, "parent");

    // A removed anchor stays in its place, hooked to nothing.
    EXPECT_TRUE(apply("  anchors.left: none\n").empty());
    EXPECT_EQ(layout->getAnchorGroup(widget)->anchors.front()->hookedWidgetId, "none");
    EXPECT_EQ(layout->getAnchorGroup(widget)->anchors.front()->hookedEdge, Fw::AnchorNone);

    struct Case
    {
        const char* key;
        const char* error;
    };
    // A target needs exactly two pieces, a widget and an edge: "parent" has one and "parent.top.x"
    // has three. An edge name that is unknown gives a different message before the colon than
    // after it.
    const Case cases[] = {
        {"anchors.middle: parent.left", "invalid anchor edge"},
        {"anchors.left: parent", "invalid anchor description"},
        {"anchors.left: parent.top.x", "invalid anchor description"},
        {"anchors.left: parent.middle", "invalid anchor target edge"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(apply(std::string("  ") + c.key + "\n"), std::vector<std::string>{failure("2", c.error)}) << c.key;

    // The same parent with a box layout refuses anchors, with a message of its own.
    parent->setLayout(std::make_shared<UIVerticalLayout>(parent));
    EXPECT_EQ(
        apply("  anchors.fill: parent\n"),
        std::vector<std::string>{failure("2", "cannot create anchor, the parent widget doesn't use anchor layout!")});
    parent->destroy();
}

TEST_F(UIWidgetBaseStyleTest, AParentlessWidgetThrowsOnlyOnItsFirstStyle)
{
    // The anchor comes first, so the opacity after it tells whether the rest of the style was
    // reached.
    const std::string keys = "  anchors.centerIn: parent\n  opacity: 0.25\n";
    EXPECT_EQ(apply(keys), std::vector<std::string>{failure("2", "cannot create anchor, there is no parent widget!")});
    EXPECT_FLOAT_EQ(widget->getOpacity(), 1.0f);
    // The failed application keeps the first-style mark; a good one clears it.
    apply("  opacity: 0.5\n");
    // The same keys now pass: the widget still has no parent, but past its first style the anchor
    // is skipped quietly and the opacity is applied.
    EXPECT_TRUE(apply(keys).empty());
    EXPECT_FLOAT_EQ(widget->getOpacity(), 0.25f);
}

TEST_F(UIWidgetBaseStyleTest, LayoutKey)
{
    // A layout block that names no type has nothing to configure yet; it creates no layout and
    // logs no error.
    EXPECT_TRUE(apply("  layout:\n    spacing: 4\n").empty());
    EXPECT_EQ(widget->getLayout(), nullptr);

    apply("  layout: verticalBox\n");
    const auto vertical = std::dynamic_pointer_cast<UIVerticalLayout>(widget->getLayout());
    ASSERT_NE(vertical, nullptr);
    // With a layout in place the same block changes that object's settings and does not replace
    // it, so pointers to it stay good.
    apply("  layout:\n    spacing: 4\n");
    EXPECT_EQ(widget->getLayout(), vertical);
    EXPECT_EQ(vertical->getSpacing(), 4);

    // Naming a type inside the block does replace the layout.
    apply("  layout:\n    type: grid\n");
    EXPECT_TRUE(widget->getLayout()->isUIGridLayout());
    EXPECT_EQ(apply("  layout: diagonal\n"), std::vector<std::string>{failure("2", "cannot determine layout type")});
}

TEST_F(UIWidgetBaseStyleTest, ABadKeyStopsTheStyleWhereItStands)
{
    const auto errors = apply("  opacity: 0.5\n  x: 12\n  rotation: many\n  color: red\n");
    EXPECT_EQ(errors, std::vector<std::string>{failure("4", "failed to cast node value 'many' to type 'float'")});
    EXPECT_FLOAT_EQ(widget->getOpacity(), 0.5f);
    EXPECT_EQ(widget->getX(), 12);
    EXPECT_EQ(widget->getColor(), Color::white);
}

TEST_F(UIWidgetBaseStyleTest, LuaFieldsFromTheProgramsFiles)
{
    push_luavalue(UIWidgetPtr(widget));
    g_lua.setGlobal("w");
    run("evaluated = 0 function count() evaluated = evaluated + 1 return evaluated end");
    // A key with @ holds the body of a handler, and one with & holds an expression whose result is
    // stored in the field. The colour is no call to run and arrives in Lua as its text.
    const KLMLNodePtr style =
        uitest::parseFileStyle("Widget\n  @onClick: clicked = true\n  &n: count()\n  &tint: #ff0000\n");

    widget->applyStyle(style);
    run("w.onClick(w)");
    EXPECT_EQ(runString("return tostring(clicked)"), "true");
    EXPECT_EQ(runString("return w.tint"), "#ff0000");

    // Replaces the handler by hand, so that a second binding would show by undoing it.
    run("w.onClick = function() replaced = true end");
    widget->applyStyle(style);
    run("w.onClick(w)");
    EXPECT_EQ(runString("return tostring(replaced)"), "true") << "the handler was bound again";
    // Unlike handlers, the & fields are evaluated at each application: count() ran twice and the
    // field holds its second result.
    EXPECT_EQ(runString("return evaluated .. ' ' .. w.n"), "2 2");

    // Compile errors name the key and where it was written.
    const auto errors = apply("  @onHover: (\n");
    EXPECT_TRUE(errors.empty()) << "handlers are bound on the first style only";
    // A widget that has had no style yet, so its handler is compiled and the open bracket is
    // reported.
    const auto fresh = std::make_shared<UIBaseStyleProbe>();
    fresh->setId("w");
    const auto compileErrors = apply("  @onHover: (\n", fresh);
    ASSERT_EQ(compileErrors.size(), 1u);
    // Looks for the place and the key alone, because the rest of the message is the Lua compiler's
    // own wording.
    EXPECT_NE(compileErrors[0].find(std::string(File) + ":2: [@onHover]"), std::string::npos) << compileErrors[0];
}

TEST_F(UIWidgetBaseStyleTest, LuaFieldsFromStringsOrDownloadsKeepTheirText)
{
    push_luavalue(UIWidgetPtr(widget));
    g_lua.setGlobal("w");
    // If the expression were run, ran would turn true and the field would hold 1, so either check
    // below would notice.
    run("ran = false function probe() ran = true return 1 end");
    // The source given to the parser decides this, not the content: the same keys that run for a
    // program file are kept as trimmed text for these two sources, and the handler is not bound.
    for (const char* source : {"(string)", "/downloads/mod/evil.klui"}) {
        std::istringstream in("Widget\n  &x:  probe() \n  @onClick: ran = true\n");
        widget->applyStyle(KLMLDocument::parse(in, source)->children().front());
        EXPECT_EQ(runString("return tostring(ran)"), "false") << source;
        EXPECT_EQ(runString("return w.x"), "probe()") << source;
        EXPECT_EQ(runString("return tostring(w.onClick)"), "nil") << source;
    }
}

} // namespace
