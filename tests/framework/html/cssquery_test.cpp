/*
 * Runs selector queries over parsed pages and checks which nodes come back, in which order and at
 * what cost. A table of selectors is run against one fixed page, then run again by matching each
 * node of the subtree by hand, which must give the same sets. Nested :has is compared with a
 * direct recursive reading of its meaning on small random trees. The remaining tests use oversized
 * selectors and pages to check the visit bounds, the budget shared by several queries and the
 * warning logged when one is reached.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "framework/html/cssmatch.h"
#include "framework/html/htmlparser.h"
#include "support/logcapture.h"

namespace {

// The ids double as the names in the expected results, so an id changed here has to change in the
// table too. The page has an inner list, a comment between items, text before the first element
// and a paragraph outside main, because rows about siblings, first children and types depend on
// them.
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
    // This blank text makes p1 count as not empty: the rows for :empty and p:empty leave it out.
    lookupById(*document, "p1")->insertChild(blank, 0);
    return document;
}

std::string name(const HtmlNodePtr& node)
{
    // Text nodes appear in quotes with their raw text, so the :nodes row can tell them from
    // elements.
    if (node->type == HtmlNodeType::Text) return "'" + node->text + "'";
    const std::string id = node->getAttr("id");
    return id.empty() ? node->tag : id;
}

std::string names(const std::vector<HtmlNodePtr>& nodes)
{
    // The names are joined in the order of the result, so comparing the string also checks the
    // order, and a node returned twice would show.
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

// Some rows fix behaviour that differs from a browser. A missing attribute reads as empty, so
// p[title=''] finds paragraphs without a title, while p[title] does not. The unknown :first
// restricts nothing. A group gives its results selector by selector, so ".last, .first" yields l3
// before l1, and "li, li" names each item once.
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
    // Tests the first character: an empty id stands for the document itself.
    return *id ? lookupById(*document, id) : document;
}

} // namespace

TEST(CssQuery, MatchesTheTable)
{
    const HtmlNodePtr document = makePage();
    // Collects what is logged during the whole table, so that a row which ran into a bound would
    // show at the end.
    LogCapture log;
    for (const auto& row : queryCases) {
        SCOPED_TRACE(row.selector);
        EXPECT_EQ(names(scopeOf(document, row.scope)->querySelectorAll(row.selector)), row.result);
    }
    // The scope is global state set during a query; it must be cleared afterwards, or a later
    // :scope would refer to an old element.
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
        // Sets, because the walk and the indices may deliver the nodes in different orders and
        // only membership counts here.
        std::set<std::string> indexed, walked;
        for (const auto& node : scope->querySelectorAll(row.selector)) indexed.insert(name(node));
        // matchSelector is called here without a query around it, so the test has to set the scope
        // itself for the :scope rows to work.
        QueryScopeGuard guard(scope.get());
        for (const auto& text : splitSelectorGroup(row.selector)) {
            const CompiledSelector& selector = getCompiledSelector(text);
            // The " , " row splits into pieces of blanks, which compile to no steps; there is then
            // no step 0 to match.
            if (selector.empty()) continue;
            std::vector<HtmlNodePtr> all;
            // The true lets text nodes into the list, which the :nodes rows need. The scope itself
            // is skipped below, since a query never returns it.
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
    // The order of the group decides, not that of the page: l1 stands earlier, but .last comes
    // before .first and has a match.
    EXPECT_EQ(name(document->querySelector(".nothing, .last, .first")), "l3");
    EXPECT_EQ(name(document->querySelector("ul > :first")), "l3");
    // Finding nothing gives a null pointer, and the scope must be cleared in that case as well as
    // after an early hit.
    EXPECT_EQ(document->querySelector(".nothing"), nullptr);
    EXPECT_EQ(queryScope(), nullptr);
}

TEST(CssQuery, HostileSelectorsStayBounded)
{
    const HtmlNodePtr document = makePage();
    std::string nots = "li";
    for (int i = 0; i < 100000; ++i) nots += ":not(";
    // The nested :not parts are never closed. They are given up and impose no condition, so the
    // query answers as plain li would.
    EXPECT_EQ(names(document->querySelectorAll(nots)), "l1 l2 l3 l4");

    // A long descendant chain over a deep tree: each failed step is tried once.
    std::string deep;
    for (int i = 0; i < 2000; ++i) deep += "<b>";
    const HtmlNodePtr tree = parseHtml(deep);
    // The selector asks for an i above forty nested b elements, and the tree has no i, so each
    // attempt fails only at its last step. Trying all ways to pick forty ancestors out of 2000
    // would never finish.
    std::string chain = "i";
    for (int i = 0; i < 40; ++i) chain += " b";
    EXPECT_TRUE(tree->querySelectorAll(chain).empty());
}

namespace {

// A chain of tags T0:has(T1:has(T2 ...)), read straight from its meaning.
bool hasChain(const HtmlNode& node, const std::vector<std::string>& tags, std::size_t i)
{
    // Text nodes end here, so the walk below can pass over children of each type without a check
    // of its own.
    if (node.type != HtmlNodeType::Element || node.tag != tags[i]) return false;
    if (i + 1 == tags.size()) return true;
    // A std::function because the lambda has to call itself by name. It looks at descendants of
    // any depth, as :has does, and not just at children.
    std::function<bool(const HtmlNode&)> below = [&](const HtmlNode& parent) {
        for (const auto& child : parent.children)
            if (hasChain(*child, tags, i + 1) || below(*child)) return true;
        return false;
    };
    return below(node);
}

std::string chainSelector(const std::vector<std::string>& tags, std::size_t i = 0)
{
    // The tags div, p, span give "div:has(p:has(span))". The list must hold at least one tag,
    // since the end is found by comparing i + 1 with its size.
    return i + 1 == tags.size() ? tags[i] : tags[i] + ":has(" + chainSelector(tags, i + 1) + ")";
}

std::string nested(const std::string& open, int depth, const std::string& inner)
{
    // With div, 2 and x this gives two opening div tags, the x, and two closing ones.
    std::string page;
    for (int i = 0; i < depth; ++i) page += "<" + open + ">";
    page += inner;
    for (int i = 0; i < depth; ++i) page += "</" + open + ">";
    return page;
}

} // namespace

TEST(CssQuery, NestedHasGivesTheAnswersOfItsMeaningOnSmallTrees)
{
    const std::vector<std::string> tags = {"div", "p", "span"};
    // A fixed seed with plain remainders gives the same trees on each platform; the standard's
    // distributions may differ between libraries.
    std::mt19937 random(78);
    for (int tree = 0; tree < 20; ++tree) {
        // Each element opens under one of the elements still open.
        std::string page;
        std::vector<std::string> open;
        for (int n = 0; n < 14; ++n) {
            // Closes between none and all of the open elements. Closing all of them starts a new
            // element at the top level.
            const std::size_t close = open.empty() ? 0 : random() % (open.size() + 1);
            for (std::size_t c = 0; c < close; ++c) {
                page += "</" + open.back() + ">";
                open.pop_back();
            }
            open.push_back(tags[random() % tags.size()]);
            page += "<" + open.back() + ">";
        }
        const HtmlNodePtr document = parseHtml(page);
        std::vector<HtmlNodePtr> all;
        // The expectation is read from the parsed tree, not from the text, so it holds however the
        // parser nests the tags or closes those left open.
        walkSubtree(*document, false, all);
        for (const std::string& a : tags)
            for (const std::string& b : tags)
                for (const std::string& c : tags)
                    for (const std::vector<std::string>& chain :
                         {std::vector<std::string>{a, b}, std::vector<std::string>{a, b, c}}) {
                        // Compared by address, because these elements have no ids and share three
                        // tag names.
                        std::set<const HtmlNode*> expected;
                        for (const auto& node : all)
                            if (node != document && hasChain(*node, chain, 0)) expected.insert(node.get());
                        std::set<const HtmlNode*> found;
                        for (const auto& node : document->querySelectorAll(chainSelector(chain)))
                            found.insert(node.get());
                        EXPECT_EQ(found, expected) << chainSelector(chain) << " on " << page;
                    }
    }
}

// Five nested :has over 90 nested divs: each node answers each argument once per query.
TEST(CssQuery, NestedHasOverADeepPageStaysWithinTheBound)
{
    const std::string selector = "div:has(div:has(div:has(div:has(div:has(span)))))";
    const struct
    {
        const char* name;
        std::string page;
        std::size_t matches;
    } cases[] = {
        {"no span anywhere", nested("div", 90, ""), 0},
        {"a span in the deepest div", nested("div", 90, "<span></span>"), 86},
    };
    for (const auto& c : cases) {
        const HtmlNodePtr document = parseHtml(c.page);
        LogCapture log;
        EXPECT_EQ(document->querySelectorAll(selector).size(), c.matches) << c.name;
        // A warning here would mean that the query was cut short, in which case the 0 of the first
        // case would prove nothing.
        EXPECT_TRUE(log.empty()) << c.name << ": " << log.all();
    }
}

// A cascade's queries draw from one budget: the query that spends it ends with what it has,
// the ones after it find nothing, and one line says so.
TEST(CssQuery, QueriesUnderOneBudgetShareIt)
{
    std::string leaves;
    for (int i = 0; i < 10; ++i) leaves += "<i></i>";
    const HtmlNodePtr document = parseHtml("<div>" + leaves + "</div>");
    LogCapture log;
    std::vector<std::size_t> found;
    {
        // The budget applies to the queries made while this object lives, and its text names the
        // work in the warning.
        const QueryBudget budget(50, "The test cascade");
        for (int i = 0; i < 4; ++i) found.push_back(document->querySelectorAll("div > i").size());
        EXPECT_TRUE(budget.spent());
    }
    // Ends the test on a wrong count, since the lines below index the four results.
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0], 10u);
    // Two whole queries fit into 50 visits and a third does not, so a change in what counts as a
    // visit can shift these numbers.
    EXPECT_EQ(found[1], 10u);
    EXPECT_LT(found[2], 10u) << "the third query spends the budget";
    EXPECT_EQ(found[3], 0u);
    ASSERT_EQ(log.messages(Fw::LogWarning).size(), 1u) << log.all();
    EXPECT_NE(log.all().find("The test cascade stopped after visiting 50 nodes"), std::string::npos) << log.all();
    EXPECT_EQ(document->querySelectorAll("div > i").size(), 10u) << "without the budget";
}

TEST(CssQuery, AQueryPastItsBoundStopsAndSaysSoOnce)
{
    // Every div walks its whole subtree, 12,000 leaves and more, for a p that is not there.
    std::string leaves;
    for (int i = 0; i < 12000; ++i) leaves += "<i></i>";
    // All leaves sit in the innermost of 100 divs, so each div has at least 12,000 nodes below it:
    // about 1.2 million visits if nothing stopped the query.
    const HtmlNodePtr document = parseHtml(nested("div", 100, leaves));
    LogCapture log;
    EXPECT_TRUE(document->querySelectorAll("div:has(p)").empty());
    ASSERT_EQ(log.messages(Fw::LogWarning).size(), 1u) << log.all();
    EXPECT_NE(log.all().find("Selector query 'div:has(p)' stopped after visiting"), std::string::npos) << log.all();
    // The leaves are children of the innermost div alone, so each is found once and the count
    // equals their number.
    EXPECT_EQ(document->querySelectorAll("div > i").size(), 12000u) << "the next query starts afresh";
    EXPECT_EQ(log.messages(Fw::LogWarning).size(), 1u);
}
