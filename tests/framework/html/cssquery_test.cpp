#include <gtest/gtest.h>

#include <set>
#include <string>

#include "framework/html/cssmatch.h"
#include "framework/html/htmlparser.h"
#include "support/logcapture.h"

namespace {

const char* const kPage = R"(<div id="main" class="box Wide" data-role="page main" lang="en-US">lead text
  <ul id="list">
    <li id="l1" class="item first">one</li>
    <!-- c -->
    <li id="l2" class="item">two <a id="a1" href="http://x.org/a.png" title="">link</a></li>
    <li id="l3" class="item last" aria-checked="true"><ul id="inner"><li id="l4" class="item">four</li></ul></li>
  </ul>
  <p id="p1"></p>
  <p id="p2"><img id="img1" src="a.png"></p>
  <table id="t"><tr id="r1"><td id="c1">1</td><td id="c2" disabled>2</td></tr></table>
  <input id="in1" checked>
  <span id="s1" aria-disabled="1"></span>
</div><p id="p3"></p>)";

HtmlNodePtr makePage()
{
    HtmlNodePtr document = parseHtml(kPage);
    // A text child of blanks only, which the parser itself would drop.
    const HtmlNodePtr blank = HtmlNode::create(HtmlNodeType::Text);
    blank->text = "  ";
    lookupById(*document, "p1")->insertChild(blank, 0);
    return document;
}

std::string name(const HtmlNodePtr& node)
{
    if (node->type == HtmlNodeType::Text) return "'" + node->text + "'";
    const std::string id = node->getAttr("id");
    return id.empty() ? node->tag : id;
}

std::string names(const std::vector<HtmlNodePtr>& nodes)
{
    std::string out;
    for (const auto& node : nodes) out += (out.empty() ? "" : " ") + name(node);
    return out;
}

struct QueryCase
{
    const char* selector;
    const char* scope; // id of the scope element; empty for the document
    const char* result;
};

const QueryCase queryCases[] = {
    {"#l2", "", "l2"},
    {".item", "", "l1 l2 l3 l4"},
    {"li.first", "", "l1"},
    {"li", "", "l1 l2 l3 l4"},
    {"ul li", "", "l1 l2 l3 l4"},
    {"div > ul > li", "", "l1 l2 l3"},
    {"div>ul>li", "", "l1 l2 l3"},
    {"li + li", "", "l2 l3"},
    {"li ~ li", "", "l2 l3"},
    {"#l1 ~ .item", "", "l2 l3"},
    {"ul li a", "", "a1"},
    {"table td:nth-child(2)", "", "c2"},
    // Bare tests walk the tree: parents before children, later siblings first.
    {"*", "", "p3 main s1 in1 t r1 c2 c1 p2 img1 p1 list l3 inner l4 l2 a1 l1"},
    {"[href]", "", "a1"},
    {"[data-role~=main]", "", "main"},
    {"[data-role~=mai]", "", ""},
    {"[lang|=en]", "", "main"},
    {"[lang|=en-US]", "", "main"},
    {"[lang|=e]", "", ""},
    {"[href^='http']", "", "a1"},
    {"[href$=.png]", "", "a1"},
    {"[href*=x.org]", "", "a1"},
    {"[HREF=\"http://x.org/a.png\"]", "", "a1"},
    {"p[title='']", "", "p1 p2 p3"},
    {"p[title]", "", ""},
    {"a[title]", "", "a1"},
    {"ul > :first", "", "l3 l4 l2 l1"},
    {":scope > p", "main", "p1 p2"},
    {":scope", "main", ""},
    {"p", "main", "p1 p2"},
    {"#l1", "inner", ""},
    {"#l4", "inner", "l4"},
    {".item", "inner", "l4"},
    {"div > ul:first-child", "", "list"},
    {"ul:nth-child(1)", "", "list inner"},
    {"li:first-child", "", "l1 l4"},
    {"li:nth-child(odd)", "", "l1 l3 l4"},
    {"li:nth-last-child(1)", "", "l3 l4"},
    {"li:last-child", "", "l3 l4"},
    {"li:only-child", "", "l4"},
    {"p:first-of-type", "", "p1 p3"},
    {"p:last-of-type", "", "p2 p3"},
    {"p:nth-of-type(2)", "", "p2"},
    {"p:nth-last-of-type(1)", "", "p2 p3"},
    {"p:only-of-type", "", "p3"},
    {":empty", "", "p3 s1 in1 img1"},
    {"p:empty", "", "p3"},
    {":root", "", ""},
    {"p:not(div p)", "", ""},
    {"li:not(.first)", "", "l2 l3 l4"},
    {"li:is(.first, .last)", "", "l1 l3"},
    {"li:where(.last)", "", "l3"},
    {"div:has(img)", "", "main"},
    {"p:has(img)", "", "p2"},
    {"p:has(> img)", "", "p2"},
    {"td:has(*)", "", ""},
    {"li:has(a)", "", "l2"},
    {"td:disabled", "", "c2"},
    {"span:disabled", "", "s1"},
    {"td:enabled", "", "c1"},
    {":checked", "", "in1 l3"},
    {"li:hover", "", ""},
    {".Wide", "", "main"},
    {".wide", "", ""},
    {".Wide.box", "", "main"},
    {".box.Wide", "", "main"},
    {"li, li", "", "l1 l2 l3 l4"},
    {".last, .first", "", "l3 l1"},
    {"div > :nodes", "", "s1 in1 t p2 p1 list 'lead text\n  '"},
    {"div > .x:nodes", "", ""},
    {"#missing", "", ""},
    {"", "", ""},
    {" , ", "", ""},
};

HtmlNodePtr scopeOf(const HtmlNodePtr& document, const char* id)
{
    return *id ? lookupById(*document, id) : document;
}

} // namespace

TEST(CssQuery, MatchesTheTable)
{
    const HtmlNodePtr document = makePage();
    LogCapture log;
    for (const auto& row : queryCases) {
        SCOPED_TRACE(row.selector);
        EXPECT_EQ(names(scopeOf(document, row.scope)->querySelectorAll(row.selector)), row.result);
    }
    EXPECT_EQ(queryScope(), nullptr);
    EXPECT_TRUE(log.empty()) << log.all();
}

// The indices only choose the candidates: walking the whole subtree must give
// the same nodes.
TEST(CssQuery, WalkedCandidatesGiveTheSameSets)
{
    const HtmlNodePtr document = makePage();
    for (const auto& row : queryCases) {
        SCOPED_TRACE(row.selector);
        const HtmlNodePtr scope = scopeOf(document, row.scope);
        std::set<std::string> indexed, walked;
        for (const auto& node : scope->querySelectorAll(row.selector)) indexed.insert(name(node));
        QueryScopeGuard guard(scope.get());
        for (const auto& text : splitSelectorGroup(row.selector)) {
            const CompiledSelector& selector = getCompiledSelector(text);
            if (selector.empty()) continue;
            std::vector<HtmlNodePtr> all;
            walkSubtree(*scope, true, all);
            for (const auto& node : all)
                if (node != scope && matchSelector(node.get(), selector, 0)) walked.insert(name(node));
        }
        EXPECT_EQ(indexed, walked);
    }
}

TEST(CssQuery, QuerySelectorTakesTheFirstSelectorWithAMatch)
{
    const HtmlNodePtr document = makePage();
    EXPECT_EQ(name(document->querySelector(".nothing, .last, .first")), "l3");
    EXPECT_EQ(name(document->querySelector("ul > :first")), "l3");
    EXPECT_EQ(document->querySelector(".nothing"), nullptr);
    EXPECT_EQ(queryScope(), nullptr);
}

TEST(CssQuery, HostileSelectorsStayBounded)
{
    const HtmlNodePtr document = makePage();
    std::string nots = "li";
    for (int i = 0; i < 100000; ++i) nots += ":not(";
    EXPECT_EQ(names(document->querySelectorAll(nots)), "l1 l2 l3 l4");

    // A long descendant chain over a deep tree: each failed step is tried once.
    std::string deep;
    for (int i = 0; i < 2000; ++i) deep += "<b>";
    const HtmlNodePtr tree = parseHtml(deep);
    std::string chain = "i";
    for (int i = 0; i < 40; ++i) chain += " b";
    EXPECT_TRUE(tree->querySelectorAll(chain).empty());
}
