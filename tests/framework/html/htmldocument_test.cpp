/*
 * Loads small pages through g_html and checks the widgets, styles and script calls that come out.
 * The fixture sets up the UI and the Lua bindings, imports a few widget styles and defines Lua
 * hooks that write their arguments into a global list; each test then writes pages and sheets into
 * module m and loads them by name. Results are read from three sides: the node's collected styles,
 * the finished widget and the recorded calls. Tests that predict document ids rely on ids being
 * handed out one after another, so the order of their loads matters.
 */
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "framework/core/resources/resourcemanager.h"
#include "framework/html/htmlmanager.h"
#include "framework/luafunctions/luafunctions.h"
#include "framework/ui/uimanager.h"

#include "framework/ui/uitestfixture.h"
#include "support/logcapture.h"

// Pages and sheets written into a module of a mounted work directory and loaded
// with g_html from Lua; the hooks the script side defines record their arguments.
class HtmlDocumentTest : public WithResourceManager<UITest>
{
protected:
    // The bindings are registered before the Lua script runs, since that script already uses g_ui
    // and UIWidget, and the style file has to exist before it is imported.
    void SetUp() override
    {
        UITest::SetUp();
        luafunctions::registerUIManager();
        luafunctions::registerHtml();
        luafunctions::registerUIWidgetQueries();
        g_ui.init();
        ASSERT_TRUE(m_dir.isMounted());
        // These are the styles that form tags and separators pick, plus Big, Wide and Inherits,
        // which the pages name in class attributes.
        m_dir.write("modules/m/styles.klui",
                    "HtmlComboBox < UIWidget\nHorizontalSeparator < UIWidget\n"
                    "HtmlCheckBox < UIWidget\nTextEdit < UIWidget\n"
                    "MultilineTextEdit < UIWidget\nBig < UIWidget\n  height: 40\n"
                    "Wide < UIWidget\n  width: 70\nInherits < UIWidget\n  inherit-text: true\n");
        // Each hook appends one line to calls: a tag such as attr or create, then its arguments
        // joined with "|". The loop uses ipairs, so a nil argument ends the line early. Attribute
        // names are sorted because pairs has no fixed order. UIRadioGroup counts its groups and
        // hands back a plain widget.
        run("assert(g_ui.importStyle('/modules/m/styles.klui'))\n"
            "UIHTML = setmetatable({__baseName = 'UIWidget'}, {__index = UIWidget})\n"
            "function UIHTML.create() return UIWidget.create() end\n"
            "VerticalScrollBar = UIHTML\n"
            "calls, groups = {}, 0\n"
            "local function record(...) local t = {} for i, v in ipairs({...}) do t[i] = tostring(v) end "
            "  calls[#calls + 1] = table.concat(t, '|') end\n"
            "function UIWidget:__scriptHtml(...) record('script', ...) end\n"
            "function UIWidget:__childFor(...) record('for', ...) end\n"
            "function UIWidget:addOptionFromHtml(...) record('option', ...) end\n"
            "function UIWidget:__applyOrBindHtmlAttribute(...) record('attr', self:getId(), ...) end\n"
            "function UIWidget:onCreateByHTML(tag, attrs) local names = {} for k in pairs(attrs) do "
            "  names[#names + 1] = k end table.sort(names) record('create', tag, table.concat(names, ',')) end\n"
            "function UIWidget:addWidget(w) record('add', w:getId()) end\n"
            "UIRadioGroup = {create = function() groups = groups + 1 return UIWidget.create() end}\n");
    }
    void TearDown() override
    {
        // The UI goes down while the Lua state and the base fixture still exist.
        g_ui.terminate();
        UITest::TearDown();
    }
    // Writes the page, loads it from Lua and returns the document id, which is 0 for a page
    // without nodes. The name is pasted into a quoted Lua string and must not contain a quote.
    uint32_t load(const std::string& name, const std::string& text)
    {
        m_dir.write("modules/m/" + name, text);
        run("return g_html.load('m', '" + name + "')", 1);
        return static_cast<uint32_t>(g_lua.popInteger());
    }
    // Searches from the root widget, so a widget that was destroyed or never attached gives null.
    static UIWidgetPtr byId(const std::string& id) { return g_ui.getRootWidget()->recursiveGetChildById(id); }
    // Reads the value a node has in no particular state, from the group "styles"; state values lie
    // in groups such as "$hover". A missing group or property gives "-". The widget must exist,
    // since it is used without a check.
    static std::string unconditional(const std::string& id, const std::string& property)
    {
        const auto* group = byId(id)->getHtmlNode()->styles.find("styles");
        if (!group || !group->contains(property)) return "-";
        return group->at(property).value;
    }
    // Reads the node's inline style, where presentational attributes such as width or bgcolor also
    // end up; "-" means that the property is not set.
    static std::string inlineValue(const std::string& id, const std::string& property)
    {
        const auto& styles = byId(id)->getHtmlNode()->inlineStyle;
        return styles.contains(property) ? styles.at(property) : "-";
    }
    std::vector<std::string> calls()
    {
        g_lua.getGlobal("calls");
        return g_lua.popValue<std::vector<std::string>>();
    }
    bool called(const std::string& call)
    {
        const auto all = calls();
        // Compares whole lines, so an expected call has to list all the recorded arguments.
        return std::find(all.begin(), all.end(), call) != all.end();
    }

    uitest::MountedDir m_dir;
};

TEST_F(HtmlDocumentTest, CascadeOrderImportanceStatesAndInheritance)
{
    // Written before the page that links to it, as the sheet is read during the load.
    m_dir.write("modules/m/linked.css", "b { color: #444444 !important } p { color: #222222 }");
    // The sheets apply in page order: the first style block, the linked file, then the second
    // block. For p the color goes from #111111 to the linked #222222, and the #666666 of the
    // second block does not follow as an unconditional value.
    const uint32_t id = load(
        "cascade.html",
        R"(<html><div id="top" style="color: #00ff00"><p id="p1">a</p><span id="sp">s</span></div><a id="lnk">l</a><b id="bb">b</b><i id="it">i</i></html>
<style>p { color: #111111 } b { color: #333333 !important } * { color: #555555 } i { color: #123456 }</style>
<link href="linked.css">
<style>p, a:hover { color: #666666 } :hover { background-color: #777777 } * { font-size: 9px !important }</style>)");
    ASSERT_GT(id, 0u);

    EXPECT_EQ(unconditional("p1", "color"), "#222222") << "the later rule wins";
    EXPECT_EQ(byId("p1")->getColor(), Color("#222222"));
    const auto* paragraphHover = byId("p1")->getHtmlNode()->styles.find("$hover");
    ASSERT_TRUE(paragraphHover) << "in \"p, a:hover\" the p elements take the value only while hovered";
    EXPECT_EQ(paragraphHover->at("color").value, "#666666");
    // Both b rules are important, #333333 in the page and #444444 in the linked file, and between
    // two such values the earlier one is kept.
    EXPECT_EQ(unconditional("bb", "color"), "#333333") << "the first important value stays";
    EXPECT_EQ(unconditional("it", "color"), "#123456") << "a universal rule never overrides a plain one";
    // No plain rule gives the link an unconditional color, so the universal value remains.
    EXPECT_EQ(unconditional("lnk", "color"), "#555555");
    const auto* hover = byId("lnk")->getHtmlNode()->styles.find("$hover");
    ASSERT_TRUE(hover);
    EXPECT_EQ(hover->at("color").value, "#666666");
    EXPECT_EQ(hover->at("background-color").value, "#777777") << "a state-only selector is universal";
    EXPECT_TRUE(hover->at("background-color").universal);
    // Importance is weighed before universality: the rule for all elements would otherwise rank
    // lowest.
    EXPECT_EQ(unconditional("it", "font-size"), "9px") << "an important universal beats a plain rule";

    EXPECT_EQ(byId("top")->getColor(), Color("#00ff00"));
    // The universal rule offers #555555 to the span as well, but a value inherited from an inline
    // style ranks above it.
    EXPECT_EQ(unconditional("sp", "color"), "#00ff00") << "the inline colour is handed down";
    // An inherited value remembers the id of the element it came from.
    EXPECT_EQ(byId("sp")->getHtmlNode()->styles.find("styles")->at("color").source, "top");
    // p1 is inside the same div as the span, but a plain rule names it, so the inherited color
    // does not replace its own.
    EXPECT_EQ(unconditional("p1", "color"), "#222222") << "a child keeps its own sheet colour";
}

TEST_F(HtmlDocumentTest, PresentationalAttributes)
{
    // The sheet's important color for td is there to be beaten by the cell's inline color.
    load(
        "attrs.html",
        R"(<html><table id="t" border="2" cellpadding="3" align="center"><tr id="r" bgcolor="Red"><td id="c" width="50%" style="color: #010203" class="Big Wide">x</td><th id="h" width="12" align="RIGHT">y</th></tr></table><table id="t0" border="0"><tr><td id="c0">z</td></tr></table><table id="tn" border="wide"><tr><td id="cn">z</td></tr></table><p id="cen" align="CENTER">c</p><img id="im" align="center" width="abc" hspace="4"><img id="im2" width="7" align="left"></html>
<style>td { color: #999999 !important }</style>)");
    // A table's border of 2 gives the table 2px and its cells 1px, and cellpadding becomes padding
    // on the cells. Zero and non-numeric borders set nothing. Plain numbers gain "px", while "50%"
    // stays as it is. On a table "center" means automatic margins, on an image "left" means float,
    // and "center" on an image sets none of the properties checked here.
    const struct
    {
        const char* id;
        const char* property;
        const char* value;
    } cases[] = {
        {"t", "border-width", "2px"},
        {"t", "border-color", "#808080"},
        {"t", "margin-left", "auto"},
        {"c", "border-width", "1px"},
        {"c", "padding", "3px"},
        {"c", "width", "50%"},
        {"c", "color", "#010203"},
        {"h", "width", "12px"},
        {"h", "text-align", "right"},
        {"r", "background-color", "red"},
        {"t0", "border-width", "-"},
        {"c0", "border-width", "-"},
        {"tn", "border-width", "-"},
        {"cn", "border-width", "-"},
        {"cen", "text-align", "center"},
        {"im", "width", "-"},
        {"im", "float", "-"},
        {"im", "vertical-align", "-"},
        {"im", "margin-left", "4px"},
        {"im2", "width", "7px"},
        {"im2", "float", "left"},
    };
    for (const auto& c : cases) EXPECT_EQ(inlineValue(c.id, c.property), c.value) << c.id << " " << c.property;

    const UIWidgetPtr cell = byId("c");
    EXPECT_EQ(cell->getColor(), Color("#010203")) << "the inline colour wins over an important rule";
    EXPECT_EQ(cell->getBorderTopWidth(), 1);
    EXPECT_EQ(cell->getPaddingTop(), 3);
    // The class's lengths win; the box adds the paddings of 3 on each side.
    EXPECT_EQ(cell->getHeight(), 40 + 6) << "class styles are merged after the assembled style";
    // The width of 70 from Wide replaces the 50% of the attribute, then the side paddings are
    // added.
    EXPECT_EQ(cell->getWidth(), 70 + 6);
    EXPECT_EQ(byId("cen")->getTextAlign(), Fw::AlignCenter);
    EXPECT_FALSE(called("attr|c|class|Big Wide")) << "class is not handed to the script side";
}

TEST_F(HtmlDocumentTest, TagsPickStyles)
{
    // The file is written now but imported further down, so the first page is built without a
    // style named div.
    m_dir.write("modules/m/div.klui", "div < UIWidget\n");
    load(
        "tags.html",
        R"(<html><select id="s"></select><hr id="hr"><input id="cb" type="checkbox"><input id="ra" type="radio"><input id="cap" type="Checkbox"><input id="te"><textarea id="ta"></textarea><table id="tb"></table><span id="sp"><!-- gone --><b id="after">t</b></span></html>)");
    // The type of an input is compared as written: "Checkbox" with a capital letter falls back to
    // TextEdit, as an input without a type does. Tags without a special style get UIHTML.
    const struct
    {
        const char* id;
        const char* style;
    } cases[] = {{"s", "HtmlComboBox"},
                 {"hr", "HorizontalSeparator"},
                 {"cb", "HtmlCheckBox"},
                 {"ra", "HtmlCheckBox"},
                 {"cap", "TextEdit"},
                 {"te", "TextEdit"},
                 {"ta", "MultilineTextEdit"},
                 {"tb", "UIHTML"},
                 {"sp", "UIHTML"}};
    for (const auto& c : cases) {
        // Ends the test on a missing widget, because the next line uses it.
        ASSERT_TRUE(byId(c.id)) << c.id;
        EXPECT_EQ(byId(c.id)->getStyle()->tag(), c.style) << c.id;
    }
    EXPECT_EQ(byId("sp")->getChildCount(), 1) << "a comment makes no widget and keeps its siblings";
    // The text inside the b element becomes a child widget of its own, marked as an HTML text
    // node.
    const UIWidgetPtr text = byId("after")->getChildren().front();
    EXPECT_TRUE(text->isHtmlTextNode());
    EXPECT_EQ(text->getText(), "t");
    EXPECT_FALSE(text->isFocusable());

    // Once a style has the same name as a tag, elements with that tag use it instead of UIHTML.
    ASSERT_TRUE(g_ui.importStyle("/modules/m/div.klui"));
    load("div.html", "<html><div id=\"d\"></div></html>");
    EXPECT_EQ(byId("d")->getStyle()->tag(), "div");
}

TEST_F(HtmlDocumentTest, DirectivesAndHooks)
{
    load(
        "hooks.html",
        R"(<script>first()</script><script>second()</script><html><div id="h" *if="cond" *style="st" onclick="x" onmade="y" *for-finished="z" anchor="a"><select id="s"><option value="v1">One</option><!-- c --></select><input id="r1" type="radio" name="g"><input id="r2" type="radio" name="g"><input id="ti" value="hello"><img id="ig" src="a.png" width="10"><div id="f"><i></i><i></i><b *for="x in list" *for-finished="done" class="q">t</b></div><p id="ex">{{name}}</p><p id="bound" class="Inherits">{{name}}</p></div></html>)");
    // A copy taken after the load; calls recorded later are not in it.
    const auto all = calls();
    // Counts by the start of the line, for calls whose last argument is page text too long to
    // spell out.
    const auto count = [&all](std::string_view prefix) {
        return std::count_if(all.begin(), all.end(), [prefix](const std::string& c) { return c.starts_with(prefix); });
    };
    // Of the two scripts on the page just the second one reaches the hook.
    EXPECT_EQ(count("script|"), 1);
    EXPECT_TRUE(called("script|m|second()|<script>second()</script>"));
    // The directive *if arrives under the name *condition-if, with its expression, the module and
    // the element's source text, and *style arrives as *mergeStyle.
    EXPECT_EQ(count("attr|h|*condition-if|cond|false|m|<div id=\"h\""), 1);
    EXPECT_EQ(count("attr|h|*mergeStyle|st|"), 1);
    // Event attributes, the *for pair and anchor are not passed through the attribute hook. The
    // create hook still lists all their names.
    EXPECT_EQ(count("attr|h|on"), 0);
    EXPECT_EQ(count("attr|h|*for"), 0);
    EXPECT_EQ(count("attr|h|anchor"), 0);
    EXPECT_TRUE(called("create|div|*for-finished,*if,*style,anchor,id,onclick,onmade"));
    EXPECT_TRUE(called("option|One|v1"));
    // The comment inside the select also leads to an option call, with an empty text and value.
    // Options are handed to the hook and leave no child widgets.
    EXPECT_TRUE(called("option||"));
    EXPECT_EQ(byId("s")->getChildCount(), 0);
    // An input's value is handed on as text, and an image's src as image-source.
    EXPECT_EQ(count("attr|ti|text|hello|"), 1);
    EXPECT_EQ(count("attr|ig|image-source|a.png|"), 1);
    // The width of an image has two uses: the hook gets the bare number as image-width, and the
    // inline style gets it as a length.
    EXPECT_EQ(count("attr|ig|image-width|10|"), 1);
    EXPECT_EQ(inlineValue("ig", "width"), "10px");

    const auto forCall =
        std::find_if(all.begin(), all.end(), [](const std::string& c) { return c.starts_with("for|"); });
    // Ends the test if there was no such call, since the iterator is used right after.
    ASSERT_NE(forCall, all.end());
    EXPECT_TRUE(forCall->starts_with("for|m|x in list|")) << *forCall;
    // The template stands after two i elements, which gives the 2; the *for-finished expression
    // comes last.
    EXPECT_TRUE(forCall->ends_with("|2|done")) << *forCall;
    // The template text passed to the script no longer holds its *for, or each copy made from it
    // would be a template again.
    EXPECT_EQ(forCall->find("*for"), std::string::npos) << *forCall;
    // The two i elements are there; the template itself makes no widget.
    EXPECT_EQ(byId("f")->getChildCount(), 2);

    // Both radio inputs share the name g, so one group is created and each input is added to it.
    run("assert(groups == 1, groups)");
    EXPECT_EQ(count("add|"), 2);
    EXPECT_EQ(count("attr|r1|name|g|"), 1);

    const UIWidgetPtr bound = byId("bound");
    EXPECT_EQ(count("attr|bound|*text|name|false|m|<p "), 1)
        << "inherited text of an interpolation is bound through the document's module";
    // The braces are taken off and the expression stands as text until the script binds it. Here
    // the widget itself holds it, so no text child is made.
    EXPECT_EQ(bound->getText(), "name");
    EXPECT_EQ(bound->getChildCount(), 0);

    // Without inherited text the expression goes to a child text widget, and the binding is
    // reported under that child's id.
    const UIWidgetPtr expression = byId("ex")->getChildren().front();
    EXPECT_EQ(expression->getText(), "name");
    EXPECT_EQ(count("attr|" + expression->getId() + "|*text|name|false|m|"), 1);
}

TEST_F(HtmlDocumentTest, LoadRegistryAndRootWidget)
{
    // Gives a base for the ids, so that the test does not depend on the number it starts from.
    const uint32_t before = load("before.html", "<i></i>");
    EXPECT_EQ(load("blank.html", "  \n\t "), 0u);
    const uint32_t first = load("page.html", "<html><!-- x --><div id=\"one\"></div><div id=\"two\"></div></html>");
    EXPECT_EQ(first, before + 1) << "a page without nodes uses no id";
    EXPECT_EQ(byId("one")->getParent(), g_ui.getRootWidget());
    // With several elements at the top of the html block, the first element is the document's root
    // widget; the comment before it does not count.
    EXPECT_EQ(g_html.getRootWidget(first), byId("one"));
    const uint32_t bare = load("bare.html", "<div id=\"loose\"></div>");
    EXPECT_EQ(bare, first + 1);
    // A page without an html block is registered and has an id, but no root widget. An unknown id
    // gives the same answer.
    EXPECT_FALSE(g_html.getRootWidget(bare));
    EXPECT_FALSE(g_html.getRootWidget(bare + 1000));

    // The html block of this page ends in a comment. The widget exists, while the checks expect
    // neither the sheet's color nor a create call.
    const uint32_t ends = load(
        "ends.html", "<html><div id=\"e\" title=\"t\"></div><!-- end --></html><style>div { color: #ff0000 }</style>");
    EXPECT_TRUE(byId("e"));
    EXPECT_EQ(unconditional("e", "color"), "-");
    EXPECT_FALSE(called("create|div|id,title"));

    g_html.destroy(first);
    EXPECT_FALSE(byId("one"));
    EXPECT_FALSE(g_html.getDocument(first));
    // Destroying an id a second time does nothing.
    g_html.destroy(first);
    g_html.destroy(ends);

    // A failed load raises a Lua error, so pcall catches it and the message is returned for the
    // check.
    run("local ok, err = pcall(g_html.load, 'm', 'x.html') return err", 1);
    EXPECT_NE(g_lua.popString().find("unable to open file '/modules/m/x.html': "), std::string::npos);

    std::string deep;
    // 300 levels are beyond the limit of 256 named in the message.
    for (int i = 0; i < 300; ++i) deep += "<div>";
    m_dir.write("modules/m/deep.html", "<html>" + deep + "</html>");
    run("local ok, err = pcall(g_html.load, 'm', 'deep.html') return err", 1);
    EXPECT_NE(g_lua.popString().find("nests deeper than 256 elements"), std::string::npos);
    // Neither the missing file nor the page nested too deeply has taken an id, so the next page
    // follows directly after the one before them.
    EXPECT_EQ(load("next.html", "<html><i></i></html>"), ends + 1) << "a refused page registers nothing";
}

TEST_F(HtmlDocumentTest, FragmentsAndWidgetOperations)
{
    const uint32_t id =
        load("frag.html", "<html><div id=\"box\" style=\"color: #0000ff\"><i id=\"a\"></i></div></html>");
    const UIWidgetPtr box = byId("box");
    // Kept in a Lua global for the calls further down, which go through the widget's own methods.
    run("box = g_ui.getRootWidget():recursiveGetChildById('box')");

    // The blanks around the fragment neither become a text widget nor keep the element from being
    // returned.
    const UIWidgetPtr made = g_html.createWidgetFromHTML("  <b id=\"b\">x</b>  ", box, id);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->getParent(), box);
    // The node must hang in the page's tree as the widget does in the widget tree, since selectors
    // and inheritance follow the nodes.
    EXPECT_EQ(made->getHtmlNode()->parent.lock(), box->getHtmlNode());
    EXPECT_EQ(made->getColor(), Color("#0000ff")) << "a fragment inherits from its parent";
    // An id without a document gives null, and nothing is attached to the box.
    EXPECT_FALSE(g_html.createWidgetFromHTML("<b></b>", box, id + 1000));
    const UIWidgetPtr wrapped = g_html.createWidgetFromHTML("<HTML><b id=\"caps\"></b></HTML>", box, id);
    ASSERT_TRUE(wrapped) << "a capital HTML tag is wrapped again";
    EXPECT_EQ(wrapped->getParent(), box);
    const UIWidgetPtr plain = g_html.createWidgetFromHTML("<html><b id=\"low\"></b></html>", box, id);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->getId(), "low");
    // A widget made directly has no HTML node for the fragment to go under; the result is null and
    // a line is logged.
    EXPECT_FALSE(g_html.createWidgetFromHTML("<b></b>", UIWidget::create(), id));
    EXPECT_TRUE(loggedCount("createWidgetFromHTML: parent widget is not bound to an HTML node"));

    // Positions count from 1, as in Lua. The appended q repeats the id of the i element, which is
    // still there, and so gets a generated id. Then remove takes out the one i element and returns
    // how many it removed.
    run("assert(box:prepend('<u id=\"first\"></u>'):getId() == 'first')\n"
        "assert(box:getChildByIndex(1):getId() == 'first')\n"
        "assert(box:insert(2, '<s id=\"second\"></s>'):getId() == 'second')\n"
        "assert(box:getChildByIndex(2):getId() == 'second')\n"
        "assert(box:append('<q id=\"a\"></q>'))\n"
        "assert(box:remove('i') == 1)");
    EXPECT_TRUE(loggedCount("[m] Duplicate id 'a' detected. Widget id reassigned to 'html_"));
    // html replaces the whole content, so just the new element is left.
    run("assert(box:html('<em id=\"only\"></em>'):getId() == 'only')\n"
        "assert(box:getChildCount() == 1)");
    g_html.destroy(id);
    // The local pointer keeps the object alive, so its destroyed state can still be asked.
    EXPECT_TRUE(box->isDestroyed());
}

// A widget destroyed off its page keeps the page's id but no longer has a node:
// the DOM calls answer nothing, as on any widget not built from HTML.
TEST_F(HtmlDocumentTest, DomCallsOnAWidgetThatLeftItsPageAnswerNothing)
{
    const uint32_t id = load("left.html", "<html><div id=\"box\"><i id=\"a\"></i></div></html>");
    // The global keeps the destroyed widget reachable. Each answer goes through tostring because a
    // nil inside the table would end it early and table.concat takes no nil.
    run("gone = g_ui.getRootWidget():recursiveGetChildById('a') gone:destroy()\n"
        "results = {tostring(gone:append('<b></b>')), tostring(gone:prepend('<b></b>')),\n"
        "           tostring(gone:insert(1, '<b></b>')), tostring(gone:html('<b></b>'))}");
    run("return table.concat(results, ' ')", 1);
    EXPECT_EQ(g_lua.popString(), "nil nil nil nil");
    // No complaint is logged either: the calls give up before they reach the fragment code.
    EXPECT_EQ(loggedCount("createWidgetFromHTML"), 0);
    // None of the four fragments may land in the old parent instead.
    EXPECT_EQ(byId("box")->getChildCount(), 0);
    g_html.destroy(id);
}

TEST_F(HtmlDocumentTest, HooksThatLoadOrDestroy)
{
    m_dir.write("modules/m/inner.html", "<html><i id=\"inner\"></i></html>");
    // The hook loads a second page while the first is still being built. The check on nested keeps
    // it from loading again.
    run("function UIWidget:onCreateByHTML(tag) if tag == 'div' and not nested then nested = g_html.load('m', "
        "'inner.html') end end");
    const uint32_t outer = load("outer.html", "<html><div id=\"o\"></div></html>");
    // The outer page takes its id before its hooks run, so the page loaded inside gets the next
    // number.
    run("assert(nested == " + std::to_string(outer + 1) + ", nested)");
    EXPECT_TRUE(byId("inner"));

    // Now a hook destroys the page it belongs to. self.doc is found through UIWidget.doc, which is
    // set below, before the load.
    run("function UIWidget:onCreateByHTML(tag) if tag == 'p' then g_html.destroy(self.doc) end end\n"
        "function UIWidget:__scriptHtml() end");
    // The i element comes after the p, so there is still a node to handle when the document is
    // already gone.
    m_dir.write("modules/m/self.html", "<html><p id=\"p\"></p><i id=\"after\"></i></html>");
    // The two pages before took outer and outer + 1. The id has to be known in advance because the
    // hook needs it before load returns.
    const uint32_t next = outer + 2;
    run("UIWidget.doc = " + std::to_string(next) + " return g_html.load('m', 'self.html')", 1);
    // The load still returns its id, although the document no longer exists by then.
    EXPECT_EQ(g_lua.popInteger(), next);
    EXPECT_FALSE(g_html.getDocument(next));
    EXPECT_FALSE(byId("p"));
}

TEST_F(HtmlDocumentTest, PagesRunNoLuaFromStylesAndHrefsStayInModules)
{
    run("hit = false");
    // Keys that start with "&" or "@" would be run as Lua if they reached a widget's style, so one
    // comes inline and one from a sheet. The color next to them shows that the rest of the
    // declaration list still applies.
    load(
        "safe.html",
        R"(<html><div id="d" style="&x: hit = true; color: #101010"></div></html><style>div { @onClick: hit = true }</style>)");
    run("assert(not hit)\n"
        "local d = g_ui.getRootWidget():recursiveGetChildById('d') assert(d.onClick == nil)");
    EXPECT_EQ(byId("d")->getColor(), Color("#101010"));
    // The last entry holds a backslash and a 0 as two characters, which the loop turns into a real
    // null character.
    for (const char* href : {"/etc/passwd", "http://host/x.css", "../../x.css", "a\\0b.css"}) {
        SCOPED_TRACE(href);
        m_dir.write("modules/m/bad.html", std::string("<html><i></i></html><link href=\"") + href + "\">");
        std::string href0 = href;
        if (const auto nul = href0.find("\\0"); nul != std::string::npos) {
            // Passed straight to modulePath, as this case is about the path check and needs no
            // page; continue then skips the load below.
            EXPECT_THROW(HtmlManager::modulePath("m", href0.replace(nul, 2, std::string(1, '\0'))), std::exception);
            continue;
        }
        run("local ok, err = pcall(g_html.load, 'm', 'bad.html') return err", 1);
        // The other hrefs fail as files that cannot be opened, and that makes the whole load fail.
        EXPECT_NE(g_lua.popString().find("unable to open file '"), std::string::npos);
    }
    // One step up from module m is still below /modules and is accepted, while the "../../" in the
    // list leaves it.
    EXPECT_EQ(HtmlManager::modulePath("m", "../other/x.css"), "/modules/other/x.css");
}

TEST_F(HtmlDocumentTest, FragmentsShareOnlyTheDocumentsRadioGroupsAndStyleOnlyNewNodes)
{
    const uint32_t id = load("radios.html", R"(<html><div id="form"><input id="r0" type="radio" name="g"></div></html>
<style>input { color: #202020 }</style>)");
    const UIWidgetPtr form = byId("form");
    // Changed by hand after the load: if adding a fragment styled the old nodes again, the sheet's
    // #202020 would come back.
    byId("r0")->getHtmlNode()->styles["styles"]["color"].value = "#303030";
    run("assert(groups == 1)");
    ASSERT_TRUE(g_html.createWidgetFromHTML(R"(<input id="r1" type="radio" name="g">)", form, id));
    // The fragment's input has the name g, already known to the document, so it joins that group
    // and the count stays at 1.
    run("assert(groups == 1, 'the document\\'s group is shared')");
    ASSERT_TRUE(g_html.createWidgetFromHTML(R"(<input id="r2" type="radio" name="k">)", form, id));
    ASSERT_TRUE(g_html.createWidgetFromHTML(R"(<input id="r3" type="radio" name="k">)", form, id));
    // Each fragment makes its own group for k, because a group first named in a fragment is not
    // added to the document: one for g and two for k make 3.
    run("assert(groups == 3, 'a fragment\\'s new group is not kept: ' .. groups)");
    EXPECT_EQ(unconditional("r3", "color"), "#202020") << "the document's sheets style new nodes";
    EXPECT_EQ(unconditional("r0", "color"), "#303030") << "processed nodes are left alone";
    g_html.destroy(id);
    EXPECT_TRUE(form->isDestroyed());
}

TEST_F(HtmlDocumentTest, DestroyReleasesRadioGroupsThatAreNotWidgets)
{
    // The group is a layout object here, with plain Lua fields for its members and methods, so the
    // release cannot rely on a widget being destroyed. lastGroup keeps it reachable afterwards.
    run("released = 0\n"
        "UIRadioGroup = {create = function()\n"
        "  local group = UIAnchorLayout.create(nil)\n"
        "  group.members = {}\n"
        "  group.addWidget = function(self, w) table.insert(self.members, w) end\n"
        "  group.onDestroy = function(self) released = released + 1 end\n"
        "  lastGroup = group\n"
        "  return group end}\n");
    const uint32_t id = load("plain.html", R"(<html><div><input id="r1" type="radio" name="g">)"
                                           R"(<input id="r2" type="radio" name="g"></div></html>)");
    // Both inputs are in the group before the page is destroyed, or the check for an empty group
    // would mean nothing.
    ASSERT_EQ(runString("return tostring(#lastGroup.members)"), "2");
    run("g_html.destroy(" + std::to_string(id) + ")");
    // onDestroy runs once for the group, not once for each input.
    EXPECT_EQ(runString("return tostring(released)"), "1");
    EXPECT_EQ(runString("return tostring(lastGroup.members)"), "nil") << "the group no longer holds the inputs";
}

// Costly rules share one bound for the whole cascade: it stops once, says so once, and the
// rules after it are not applied.
TEST_F(HtmlDocumentTest, TheCascadeOfADocumentStopsAtOneBound)
{
    // The rules are ordered on purpose: a cheap one first, sixteen costly ones, then a cheap one
    // last. Where the bound falls shows in which of the two cheap rules took effect.
    std::string page = R"(<html><p id="early"></p>)";
    for (int i = 0; i < 100; ++i) page += "<div>";
    for (int i = 0; i < 2000; ++i) page += "<i></i>";
    for (int i = 0; i < 100; ++i) page += "</div>";
    page += R"(<p id="late"></p></html><style>#early { color: #010203 } )";
    // Each walks the subtree of every div for a b that is not there: some 400,000 visits,
    // within a query's own bound.
    for (int i = 0; i < 16; ++i) page += "div:has(b) { color: #000001 } ";
    page += "#late { color: #030201 }</style>";
    // Set up before the load, because the warning comes while the page is being styled.
    const LogCapture log;
    load("costly.html", page);
    // Values set before the stop stay in place.
    EXPECT_EQ(unconditional("early", "color"), "#010203");
    EXPECT_EQ(unconditional("late", "color"), "-");
    std::size_t stops = 0;
    for (const std::string& line : log.messages(Fw::LogWarning))
        if (line.find("The style cascade of module 'm' stopped after visiting ") != std::string::npos) ++stops;
    EXPECT_EQ(stops, 1u) << log.all();
    // With the bound spent, a later rule that still ran a query would add a warning of its own.
    EXPECT_EQ(log.messages(Fw::LogWarning).size(), 1u) << "the later rules ran no query: " << log.all();
}

// Rules whose matching costs a few steps per node style a large page whole, however many
// visits they add up to.
TEST_F(HtmlDocumentTest, ALargePageOfCheapRulesIsStyledWhole)
{
    std::string page = "<html><div>";
    // 5000 elements under 500 matching rules come to 2.5 million matches, far more than the costly
    // page has nodes, yet each one takes just a look at an ancestor.
    for (int i = 0; i < 5000; ++i) page += "<i></i>";
    page += R"(<p id="late"></p></div></html><style>)";
    // The doubled braces are fmt's way to write a single one; the remaining pair takes the number.
    for (int i = 0; i < 500; ++i) page += fmt::format("div i {{ margin-left: {}px }} ", i);
    page += "#late { color: #030201 }</style>";
    const LogCapture log;
    load("large.html", page);
    // The last rule of the sheet applies to the last element, so neither the rules nor the page
    // were cut short.
    EXPECT_EQ(unconditional("late", "color"), "#030201");
    EXPECT_TRUE(log.messages(Fw::LogWarning).empty()) << log.all();
}

// A fragment's nodes meet the document's rules as if the document were styled again: through
// ancestors and siblings already there, and at the place the fragment goes to.
TEST_F(HtmlDocumentTest, FragmentsMatchTheDocumentsRulesWhereTheyGo)
{
    // The rules cover a parent, a position among siblings, the sibling before, an id and a chain
    // of ancestors. Each can be decided only with the fragment in its final place.
    const uint32_t id = load("list.html", R"(<html><ul id="list"><li id="a"></li><li id="b"></li></ul></html>
<style>#list > li { color: #000001 } li:first-child { margin-left: 5px } #b + li { margin-top: 3px }
#fresh { color: #000002 } ul li span { color: #000003 }</style>)");
    const UIWidgetPtr list = byId("list");
    ASSERT_TRUE(g_html.createWidgetFromHTML(R"(<li id="fresh"><span id="deep"></span></li>)", list, id));
    // "#list > li" matches too, but the rule for #fresh comes later in the sheet.
    EXPECT_EQ(unconditional("fresh", "color"), "#000002");
    EXPECT_EQ(unconditional("deep", "color"), "#000003");
    // The new item is appended right after b, which is what "#b + li" asks for.
    EXPECT_EQ(unconditional("fresh", "margin-top"), "3px");
    run("assert(g_ui.getRootWidget():recursiveGetChildById('list'):prepend('<li id=\"head\"></li>'))");
    EXPECT_EQ(unconditional("head", "margin-left"), "5px") << "a prepended node is the first child";
    EXPECT_EQ(unconditional("head", "color"), "#000001");
    // The list is head, a, b, fresh at this point, so position 3 puts the new item between a and
    // b.
    run("assert(g_ui.getRootWidget():recursiveGetChildById('list'):insert(3, '<li id=\"mid\"></li>'))");
    std::vector<std::string> order;
    // Nodes and widgets are two separate trees, and both have to take the insertion at the same
    // position.
    for (const HtmlNodePtr& node : list->getHtmlNode()->children) order.push_back(node->getAttr("id"));
    std::vector<std::string> widgets;
    for (const UIWidgetPtr& widget : list->getChildren()) widgets.push_back(widget->getId());
    EXPECT_EQ(order, (std::vector<std::string>{"head", "a", "mid", "b", "fresh"}));
    EXPECT_EQ(widgets, order) << "the tree keeps the order of the screen";
    EXPECT_EQ(unconditional("mid", "margin-left"), "-");
    // a is no longer the first child, but it keeps the margin it was given when the page was
    // loaded.
    EXPECT_EQ(unconditional("a", "margin-left"), "5px") << "processed nodes are left alone";
    g_html.destroy(id);
}

// The names handed down, with one leading '*' taken off; no other name is.
TEST(HtmlInheritance, TheInheritedPropertyNames)
{
    for (const char* name : {"color", "cursor", "direction", "font", "font-family", "font-scale", "font-size",
                             "font-style", "font-variant", "font-weight", "letter-spacing", "line-height", "text-align",
                             "text-indent", "text-transform", "unicode-bidi", "white-space", "word-spacing",
                             "writing-mode", "hyphens", "text-lang"}) {
        EXPECT_TRUE(HtmlManager::isInherited(name)) << name;
        EXPECT_TRUE(HtmlManager::isInherited(std::string("*") + name)) << name;
        // One star is taken off and no more, so the rest still starts with a star and matches no
        // name.
        EXPECT_FALSE(HtmlManager::isInherited(std::string("**") + name)) << name;
    }
    // Among these are near misses: a longer and a shorter form, a capital letter, the bare prefix
    // of text-align, and a star with nothing behind it.
    for (const char* name : {"", "*", "margin-top", "display", "width", "background-color", "opacity", "colors",
                             "Color", "text", "hyphen"})
        EXPECT_FALSE(HtmlManager::isInherited(name)) << name;
}

// A rule reaches a fragment's node wherever the node stands in it, however many of its names the
// rule asks for; a rule one of whose names the node lacks does not.
TEST_F(HtmlDocumentTest, FragmentRulesNamingSeveralThingsReachItsDeeperNodes)
{
    // The first line holds three rules that fit the deep element, each naming more than one thing.
    // The second line holds rules that ask for one name too many, for another tag or for another
    // id.
    const uint32_t id = load("names.html", R"(<html><div id="host"></div></html>
<style>.k.a { color: #000004 } i > em.a { margin-left: 4px } #host p em#deep { margin-top: 6px }
.k.b { margin-bottom: 9px } span.k { margin-right: 8px } #other { color: #000005 }</style>)");
    // The element that matters is two levels down, and its classes stand in the other order than
    // in ".k.a".
    ASSERT_TRUE(g_html.createWidgetFromHTML(R"(<p id="top"><i><em id="deep" class="a k"></em></i><u></u></p>)",
                                            byId("host"), id));
    EXPECT_EQ(unconditional("deep", "color"), "#000004");
    EXPECT_EQ(unconditional("deep", "margin-left"), "4px");
    EXPECT_EQ(unconditional("deep", "margin-top"), "6px");
    // The element has class k in both cases, but not b, and it is an em, not a span: a partial
    // match of names must not be enough.
    for (const char* property : {"margin-bottom", "margin-right"})
        EXPECT_EQ(unconditional("deep", property), "-") << property;
    // The root of the fragment lacks both classes; a rule found through one node may not spread to
    // the others.
    EXPECT_EQ(unconditional("top", "color"), "-");
    g_html.destroy(id);
}

// A fragment's rules are passed over by the names their rightmost steps need: each selector of a
// group counts, and a step without an id, class or tag name may match any node.
TEST_F(HtmlDocumentTest, FragmentRulesArePassedOverOnlyWhenNoSelectorNamesTheirNodes)
{
    // The selectors cover each way a rule can be kept or passed over: by id, class or tag, by the
    // second member of a group, and by steps with no name at all, such as :first-child and
    // [title].
    const uint32_t id = load("passed.html", R"(<html><div id="host"></div></html>
<style>p, #f { color: #000011 } :first-child { margin-left: 2px } [title] { margin-top: 3px }
span#f.c2 { margin-right: 4px } .c2 { margin-bottom: 5px } span { padding-left: 6px }
.zz, span.c1 { padding-top: 7px } #nope, .nope, nope { padding-right: 8px } #host > span { opacity: 0.5 }
#host span b { padding-bottom: 9px }</style>)");
    ASSERT_TRUE(g_html.createWidgetFromHTML(R"(<span id="f" class="c1 c2" title="t"><b id="inner"></b></span>)",
                                            byId("host"), id));
    // "p, #f" reaches f through its second selector, and ".zz, span.c1" does too. The inner b is
    // the first child of f, so it gets the 2px margin as well, while the plain span rule leaves it
    // alone.
    const struct
    {
        const char* id;
        const char* property;
        const char* value;
    } cases[] = {
        {"f", "color", "#000011"},     {"f", "margin-left", "2px"},  {"f", "margin-top", "3px"},
        {"f", "margin-right", "4px"},  {"f", "margin-bottom", "5px"}, {"f", "padding-left", "6px"},
        {"f", "padding-top", "7px"},   {"f", "padding-right", "-"},  {"f", "opacity", "0.5"},
        {"inner", "margin-left", "2px"}, {"inner", "padding-bottom", "9px"}, {"inner", "padding-left", "-"},
    };
    for (const auto& [node, property, value] : cases)
        EXPECT_EQ(unconditional(node, property), value) << node << " " << property;
    g_html.destroy(id);
}

// The style node takes the unconditional values by property name, so a longhand from a sheet
// comes after an inline shorthand; "__onHtmlProcessFinished" hears which inherited values came
// from which ancestor.
TEST_F(HtmlDocumentTest, StyleNodeOrderAndTheProcessFinishedTable)
{
    // The hook turns its table into one sorted string for each widget, with entries of the form
    // property=ancestor id.
    run("finished = {}\n"
        "function UIWidget:__onHtmlProcessFinished(t) local keys = {} for k, v in pairs(t) do "
        "  keys[#keys + 1] = k .. '=' .. v end table.sort(keys) finished[self:getId()] = table.concat(keys, ',') end");
    // The span has an inline margin of 2px, and the sheet sets just its left side. The div passes
    // on two inline values and the text-align from its rule.
    load("order.html", R"(<html><div id="outer" style="color: #010101; font-size: 8px; margin: 0px">)"
                       R"(<span id="inner" style="margin: 2px"></span><b id="own" style="color: #020202"></b></div></html>)"
                       "<style>span { margin-left: 7px } div { text-align: center }</style>");
    // "margin" sorts before "margin-left", so the shorthand is applied first and the longhand then
    // replaces one side, although the shorthand is the inline value.
    EXPECT_EQ(byId("inner")->getMarginLeft(), 7);
    EXPECT_EQ(byId("inner")->getMarginTop(), 2);
    // The outer margin is missing from the list because margins are not inherited.
    EXPECT_EQ(runString("return finished.inner"), "color=outer,font-size=outer,text-align=outer");
    EXPECT_EQ(runString("return finished.own"), "font-size=outer,text-align=outer")
        << "an own value has no source";
    EXPECT_EQ(runString("return finished.outer"), "");
}

TEST_F(HtmlDocumentTest, ARadioGroupThatCreatesNothingIsAskedOnce)
{
    // This create returns nothing, so there is no group to store under the name.
    run("asked = 0\nUIRadioGroup = {create = function() asked = asked + 1 end}");
    const uint32_t id = load("radio.html", R"(<html><div><input id="r1" type="radio" name="g">)"
                                           R"(<input id="r2" type="radio" name="g"></div></html>)");
    // The empty answer is remembered for the name g, so the second input does not ask again.
    EXPECT_EQ(runString("return tostring(asked)"), "1");
    g_html.destroy(id);
}

TEST_F(HtmlDocumentTest, CreateHookFoundOnTheWidgetOrOnTheClassOnceDefined)
{
    // One widget gets the hook in its own fields, and the class gets it while the third is made:
    // each widget's hook is looked for when its turn comes.
    run("UIWidget.onCreateByHTML = nil\n"
        "function UIWidget:__applyOrBindHtmlAttribute(name)\n"
        "  if name == 'own' then\n"
        "    self.onCreateByHTML = function(w, tag, attrs) calls[#calls + 1] = 'own|' .. w:getId() .. '|' .. tag"
        " .. '|' .. attrs.own end\n"
        "  elseif name == 'late' then\n"
        "    function UIWidget.onCreateByHTML(w, tag) calls[#calls + 1] = 'class|' .. w:getId() .. '|' .. tag end\n"
        "  end\n"
        "end");
    const uint32_t id = load("hooks.html", "<html><p id=\"a\"></p><i id=\"b\" own=\"1\"></i>"
                                           "<b id=\"c\" late=\"1\"></b><u id=\"d\"></u></html>");
    // a is missing, as no hook existed at its turn. b is called through its own field, c through
    // the class hook that its own attribute has just defined, and d through the same class hook.
    EXPECT_EQ(calls(), (std::vector<std::string>{"own|b|i|1", "class|c|b", "class|d|u"}));
    g_html.destroy(id);
}
