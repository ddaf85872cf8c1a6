/*
 * Compares parsed trees, written out as text, with the descriptions in one shared table of inputs.
 * Three tests use the same rows: for parsing alone, for parsing with the html element already
 * open, and for writing a tree back to HTML and parsing it again, so a new row must hold in all
 * three. The other tests cover the tag, class and id indexes, filled while parsing or at the first
 * query, and trees nested too deeply for a recursive walk.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/html/htmlparser.h"
#include "support/htmltree.h"
#include "support/logcapture.h"

namespace {

// Input and tree are std::string, not char pointers, because a row may hold a NUL byte, as the one
// built with an explicit length of 8 does.
struct ParseCase
{
    const char* name;
    std::string html;
    std::string tree;
};

// In the tree column, brackets hold a node's children, double quotes a text node, parentheses the
// attributes and a dot each class. Single quotes hold text that the element keeps itself, as
// script, style, title and option do. In the row "two paragraphs" the second p closes the first,
// so root gets two p children side by side and not a nested pair.
const ParseCase parseCases[] = {
    {"empty text", "", "root"},
    {"two paragraphs", "<p>one<p>two", R"(root[ p[ "one" ] p[ "two" ] ])"},
    {"list items close each other", "<ul><li>a<li>b</ul>", R"(root[ ul[ li[ "a" ] li[ "b" ] ] ])"},
    {"end tag closes an unclosed child", "<div><span></div>word", R"(root[ div[ span ] "word" ])"},
    {"stray end tag closes everything", "<div>one</b>two", R"(root[ div[ "one" ] "two" ])"},
    {"void element is not opened", "<br>word", R"(root[ br "word" ])"},
    {"self-closing element is not opened", "<div/>word", R"(root[ div "word" ])"},
    {"nested style hoisted first", "<html><head><style>a { x: 1 }</style></head></html>",
     "root[ style'a { x: 1 }' html[ head ] ]"},
    {"script keeps a less-than sign", "<script>if (a<b) go()</script>", "root[ script'if (a<b) go()' ]"},
    {"capital end tag does not end a script", "<script>x</SCRIPT>y", "root[ script'x</SCRIPT>y' ]"},
    {"title keeps decoded own text", "<title>fish &amp; chips</title>", "root[ title'fish & chips' ]"},
    {"interpolation between words", "hello {{ user.name }} bye", R"(root[ "hello " {{user.name}} " bye" ])"},
    {"blank between interpolations dropped", "{{a}} {{b}}", "root[ {{a}} {{b}} ]"},
    {"blank interpolation yields nothing", "{{   }}", "root"},
    {"unterminated interpolation stays text", "a {{b", R"(root[ "a {{b" ])"},
    {"numeric and named references", "&#65;&#x42;&lt;", R"(root[ "AB<" ])"},
    {"unknown reference and final ampersand stay", "&bogus; and &", R"(root[ "&bogus; and &" ])"},
    {"references out of range stay", "&#0;&#1114112;&#x110000;", R"(root[ "&#0;&#1114112;&#x110000;" ])"},
    {"no-break space is the single byte", "a&nbsp;b",
     "root[ \"a\xA0"
     "b\" ]"},
    {"surrogates are encoded like any value", "&#xD800;&#57343;", "root[ \"\xED\xA0\x80\xED\xBF\xBF\" ]"},
    {"strtol-style digits", "&#x 41;&# +66;&#x0x43;&#68zz;", R"(root[ "ABCD" ])"},
    {"encoded braces stay literal", "&#123;&#123;x&#125;&#125;", R"(root[ "{{x}}" ])"},
    {"unquoted value stops at a slash", "<a href=/x>", "root[ a(href=;x=;) ]"},
    {"valueless attribute and repeated class", R"(<a disabled CLASS="one  two" class="three">)",
     "root[ a(disabled=;class=three;).one.two.three ]"},
    {"lone less-than opens an empty tag", "one < two", R"(root[ "one " ?(two=;) ])"},
    {"whitespace between elements dropped", "<b>x</b>  <i>y</i>", R"(root[ b[ "x" ] i[ "y" ] ])"},
    {"whitespace after text kept", "x <!--c--> ", R"(root[ "x " <!--c--> ])"},
    {"comment and doctype", "<!DOCTYPE html><!-- note -->", "root[ <!DOCTYPE html> <!-- note --> ]"},
    {"cells close cells, a row does not close a cell", "<tr><td>1<td>2<tr><td>3",
     R"(root[ tr[ td[ "1" ] td[ "2" tr[ td[ "3" ] ] ] ] ])"},
    {"option closes option", "<select><option>a<option>b</select>", "root[ select[ option'a' option'b' ] ]"},
    // Malformed markup is absorbed, never reported.
    {"unterminated comment", "<!-- open", "root[ <!-- open--> ]"},
    {"unterminated declaration", "<!x", "root[ <!x> ]"},
    {"unterminated quote", R"(<a title="x>y)", "root[ a(title=x>y;) ]"},
    {"unterminated script", "<script>abc", "root[ script'abc' ]"},
    {"overlong unknown reference", "&averyveryverylongnamethatisnoreference;",
     R"(root[ "&averyveryverylongnamethatisnoreference;" ])"},
    {"nul bytes and invalid UTF-8", std::string("a\0b<p>\xff\xfe", 8),
     std::string("root[ \"a") + '\0' + "b\" p[ \"\xff\xfe\" ] ]"},
    {"end tag of the document name", "<div>x</root>y", R"(root[ div[ "x" ] "y" ])"},
};

} // namespace

TEST(HtmlParser, BuildsTheRecoveredTree)
{
    LogCapture log;
    for (const auto& row : parseCases) {
        SCOPED_TRACE(row.name);
        const HtmlNodePtr document = parseHtml(row.html);
        EXPECT_EQ(htmltree::describe(*document), row.tree);
        EXPECT_EQ(htmltree::problems(document), std::vector<std::string>{});
    }
    EXPECT_TRUE(log.empty()) << log.all();
}

// A fragment's parse opens its element without the tag: the tree is the one the tag gives, for
// every recovery rule (markup left open swallows the closing tag alike).
TEST(HtmlParser, TextInTheHtmlElementParsesAsAfterItsTag)
{
    LogCapture log;
    for (const auto& row : parseCases) {
        SCOPED_TRACE(row.name);
        for (const HtmlIndexing indexing : {HtmlIndexing::Now, HtmlIndexing::OnFirstQuery}) {
            const HtmlNodePtr tagged = parseHtml("<html>" + row.html + "</html>", nullptr, indexing);
            const HtmlNodePtr opened = parseHtmlInHtmlElement(row.html + "</html>", nullptr, indexing);
            EXPECT_EQ(htmltree::describe(*opened), htmltree::describe(*tagged));
            EXPECT_EQ(htmltree::problems(opened), htmltree::problems(tagged));
            // The descriptions show only the tree. This count also notices an html element that
            // one of the two documents fails to list, or lists twice, in its index.
            EXPECT_EQ(opened->querySelectorAll("*").size(), tagged->querySelectorAll("*").size());
        }
    }
    // The element counts among the open ones: the depth bound is met at the same element.
    std::string deep;
    // With the html element open as well, this many divs make one element more than the bound.
    // Were html left out of the count, the divs would just fit and the flag checked below would
    // stay false.
    for (int i = 0; i < static_cast<int>(kMaxOpenHtmlElements); ++i) deep += "<div>";
    HtmlParseReport taggedReport, openedReport;
    const HtmlNodePtr tagged = parseHtml("<html>" + deep + "</html>", &taggedReport);
    const HtmlNodePtr opened = parseHtmlInHtmlElement(deep + "</html>", &openedReport);
    EXPECT_TRUE(openedReport.depthLimitReached);
    EXPECT_EQ(openedReport.depthLimitReached, taggedReport.depthLimitReached);
    EXPECT_EQ(htmltree::describe(*opened), htmltree::describe(*tagged));
    EXPECT_TRUE(log.empty()) << log.all();
}

TEST(HtmlParser, IndexesEveryElementOnceWhenAttached)
{
    const HtmlNodePtr document =
        parseHtml(R"(<div id="a" class="x y"><p class="x">t</p><style>s</style></div><span id="a"></span>)");
    ASSERT_EQ(document->tagIndex["div"].size(), 1u);
    EXPECT_EQ(document->tagIndex["style"].size(), 1u);
    EXPECT_EQ(document->classIndex["x"].size(), 2u);
    // The index does not own its nodes: an entry has to be locked, and gives a node only while
    // something else keeps it alive.
    EXPECT_EQ(document->idIndex["a"].lock()->tag, "span"); // the last indexed wins
    EXPECT_FALSE(document->tagIndex.contains("root"));
}

TEST(HtmlParser, IndexDeferredToTheFirstQueryListsAsParsingDoes)
{
    // Duplicate ids and classes, and styles hoisted out of the tree, which are listed last.
    const std::string text = R"(<div id="a" class="x"><style id="a" class="x">s</style><p class="x" id="b">t</p>)"
                             R"(<style class="x" id="b">u</style></div><span id="a" class="x"></span>)";
    // Joins the HTML of the nodes in list order, so that a different order or a repeated node
    // shows up as well as different content.
    const auto describe = [](const std::vector<HtmlNodePtr>& nodes) {
        std::string out;
        for (const HtmlNodePtr& node : nodes) out += node->toHtml() + ";";
        return out;
    };
    const HtmlNodePtr now = parseHtml(text);
    const HtmlNodePtr later = parseHtml(text, nullptr, HtmlIndexing::OnFirstQuery);
    // These checks must come before any query, since the first one fills the indexes.
    EXPECT_TRUE(later->tagIndex.empty());
    EXPECT_TRUE(later->classIndex.empty());
    // A node attached before the first query is listed once, with the rest.
    for (const HtmlNodePtr& document : {now, later}) {
        // Each document gets an em of its own, as a node has one parent. The insertion changes the
        // children of the div and not the list being looped over, so the loop's iterators stay
        // valid.
        const HtmlNodePtr em = HtmlNode::create(HtmlNodeType::Element, "em");
        em->classes = {"x"};
        for (const HtmlNodePtr& top : document->children)
            if (top->tag == "div") top->insertChild(em, 1);
    }
    for (const char* query : {"#a", "#b", ".x", "style", "div, span"}) {
        EXPECT_EQ(describe(later->querySelectorAll(query)), describe(now->querySelectorAll(query))) << query;
        // The first match is dereferenced at once, so a selector added to the list above has to
        // match something in both documents.
        EXPECT_EQ(later->querySelector(query)->toHtml(), now->querySelector(query)->toHtml()) << query;
    }
    EXPECT_EQ(htmltree::problems(later), std::vector<std::string>{});
}

TEST(HtmlParser, RoundTripIsStable)
{
    std::vector<std::string> inputs;
    for (const auto& row : parseCases) inputs.push_back(row.html);
    // The references here decode to angle brackets and braces. They have to be escaped again on
    // writing, or the second parse would read them as a script element or an interpolation.
    inputs.push_back("&lt;script&gt;alert(1)&lt;/script&gt; {{ a &lt; b }} &#123;&#123;");
    inputs.push_back(R"(<a title='say "hi" &amp; go' data-x=1>q</a><title>&lt;b&gt;</title>)");
    // Runs joined across tags that make no node: the text holds "{{b}}" and "{{c}}".
    inputs.push_back("<div>{{b<style></style>}}</div>{{c</x>}}");
    for (const auto& html : inputs) {
        SCOPED_TRACE(html);
        // The first writing may differ from the input: unclosed paragraphs, for instance, gain
        // their end tags. From then on the text must be a fixed point, so the second writing is
        // compared with the first and not with the input.
        const std::string once = parseHtml(html)->toHtml();
        const HtmlNodePtr again = parseHtml(once);
        EXPECT_EQ(again->toHtml(), once);
    }
    // Only the document node is written without its tags.
    EXPECT_EQ(parseHtml("<root><b>x</b></root>")->toHtml(), "<root><b>x</b></root>");
    // Decoded markup stays text after the round trip.
    const HtmlNodePtr reparsed = parseHtml(parseHtml("&lt;script&gt;x&lt;/script&gt;")->toHtml());
    EXPECT_EQ(htmltree::describe(*reparsed), R"(root[ "<script>x</script>" ])");
}

TEST(HtmlParser, DeepNestingIsBoundedAndFreedWithoutRecursion)
{
    std::string html;
    for (int i = 0; i < 100000; ++i) html += "<div>";
    HtmlParseReport report;
    HtmlNodePtr document = parseHtml(html, &report);
    EXPECT_TRUE(report.depthLimitReached);
    std::size_t depth = 0;
    for (const HtmlNode* node = document.get(); !node->children.empty(); node = node->children.front().get()) ++depth;
    // The chain is one level longer than the bound because the deepest open element still takes
    // children, which are attached without being opened. None is dropped: the index lists all
    // 100000 divs.
    EXPECT_EQ(depth, kMaxOpenHtmlElements + 1);
    EXPECT_EQ(document->tagIndex["div"].size(), 100000u);
    EXPECT_EQ(document->textContent(), "");
    EXPECT_FALSE(document->toHtml().empty());
    document.reset();

    // Trees built by the tree operations have no depth bound: walking and
    // freeing them must not recurse.
    HtmlNodePtr top = HtmlNode::create(HtmlNodeType::Text);
    top->text = "x";
    // Builds from the innermost node outwards. The parent link is set first, because moving top
    // into the child list leaves it null until the new parent takes its place.
    for (int i = 0; i < 200000; ++i) {
        HtmlNodePtr up = HtmlNode::create(HtmlNodeType::Element, "b");
        top->parent = up;
        up->children.push_back(std::move(top));
        top = std::move(up);
    }
    EXPECT_EQ(top->textContent(), "x");
    // Each b element writes seven characters for its two tags and the text adds one, which gives
    // 1400001.
    EXPECT_EQ(top->toHtml().size(), 200000u * 7 + 1);
    top.reset();

    HtmlParseReport shallow;
    parseHtml("<div><div></div></div>", &shallow);
    EXPECT_FALSE(shallow.depthLimitReached);
}
