/*
 * Checks how a parsed HTML node tree keeps itself consistent while nodes are inserted, moved,
 * removed and detached. A typical test parses a small page, changes it through insertChild,
 * removeChild, detach or clearChildren, then compares child order, sibling links, roots, positions
 * and the tag, class and id indices with expected values. Many finish by requiring an empty list
 * from htmltree::problems for the document. Two table-driven tests go further: one compares
 * queries and index lists with a fresh walk of the tree, the other compares cached positions with
 * a fresh count. The changes are run through function pointers so that every case gets the same
 * checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "framework/html/htmlparser.h"
#include "support/htmltree.h"

namespace {

// Returns the pointer by value, so the caller shares ownership and the node survives both its
// removal and the end of a temporary document it was taken from.
HtmlNodePtr child(const HtmlNodePtr& node, std::size_t index)
{
    return node->children.at(index);
}

// Joins the children's id attributes, not their tag names, into one string that shows their order.
// A child without an id adds nothing, because getAttr answers an empty string for a missing
// attribute.
std::string tags(const HtmlNodePtr& node)
{
    std::string out;
    for (const auto& c : node->children) out += c->getAttr("id");
    return out;
}

} // namespace

TEST(HtmlNode, AttributesFoldAsciiCaseOnly)
{
    // The parsed document is a temporary that ends with this statement; the anchor lives on
    // through the returned pointer.
    const HtmlNodePtr a = child(parseHtml(R"(<a data-Key="v" other>)"), 0);
    EXPECT_EQ(a->getAttr("DATA-KEY"), "v");
    EXPECT_TRUE(a->hasAttr("Other"));
    EXPECT_EQ(a->getAttr("missing"), "");
    EXPECT_TRUE(a->removeAttr("OTHER"));
    // The first removal already took the attribute under its folded name, so a second one in
    // another spelling finds nothing and reports false.
    EXPECT_FALSE(a->removeAttr("other"));
    // Names are written out folded to lower case, and an element without children closes itself.
    EXPECT_EQ(a->toHtml(), R"(<a data-key="v" />)");
}

TEST(HtmlNode, RaisingTheFirstChildRelinksBothDirections)
{
    const HtmlNodePtr document = parseHtml(R"(<div><i id="1"></i><i id="2"></i><i id="3"></i></div>)");
    const HtmlNodePtr div = child(document, 0);
    const HtmlNodePtr first = child(div, 0);
    div->removeChild(first);
    EXPECT_TRUE(first->parent.expired());
    EXPECT_TRUE(first->prevSibling.expired());
    EXPECT_TRUE(first->nextSibling.expired());
    // Node 2 is the first child now, so its link back to the removed node must be gone too.
    EXPECT_TRUE(child(div, 0)->prevSibling.expired());
    // The size is read after the removal, so it is 2, the position just past the last child, which
    // makes this an append.
    div->insertChild(first, div->children.size());
    EXPECT_EQ(tags(div), "231");
    EXPECT_EQ(htmltree::problems(document), std::vector<std::string>{});
    EXPECT_TRUE(first->nextSibling.expired());
}

// Boxes leaving from the front leave empty slots that nodes put back in front fill again.
TEST(HtmlNode, ChildrenLeavingFromTheFrontAndComingBackKeepTheirOrder)
{
    const HtmlNodePtr document =
        parseHtml(R"(<div><i id="1"></i><i id="2"></i><i id="3"></i><i id="4"></i><i id="5"></i><i id="6"></i></div>)");
    const HtmlNodePtr div = child(document, 0);
    // Owning pointers keep the removed nodes alive until they are put back.
    std::vector<HtmlNodePtr> taken;
    for (int i = 0; i < 3; ++i) {
        // Position 0 is taken each time because the rest move up: the loop collects 1, 2 and 3 in
        // that order.
        taken.push_back(child(div, 0));
        div->removeChild(taken.back());
    }
    EXPECT_EQ(tags(div), "456");
    // Element positions count from 1, so node 4 answers 1 once the three before it have left.
    EXPECT_EQ(child(div, 0)->getElementIndex(), 1);
    // Putting 2 and then 1 in front gives 12456; node 3 then goes in at position 2, between 2 and
    // 4, which mixes front inserts with one in the middle.
    div->insertChild(taken[1], 0);
    div->insertChild(taken[0], 0);
    div->insertChild(taken[2], 2);
    EXPECT_EQ(tags(div), "123456");
    std::string reversed;
    // Walking backwards is checked separately, since the reverse iterators must also skip any
    // empty slots at the front.
    for (auto it = div->children.rbegin(); it != div->children.rend(); ++it) reversed += (*it)->getAttr("id");
    EXPECT_EQ(reversed, "654321");
    EXPECT_EQ(child(div, 5)->getElementIndex(), 6);
    EXPECT_EQ(htmltree::problems(document), std::vector<std::string>{});

    while (!div->children.empty()) div->removeChild(div->children.front());
    EXPECT_EQ(tags(div), "");
    // Filling a list that has been emptied completely must start again from position 0 with
    // correct links.
    div->insertChild(taken[0], 0);
    div->insertChild(taken[1], 1);
    EXPECT_EQ(tags(div), "12");
    EXPECT_EQ(htmltree::problems(document), std::vector<std::string>{});
}

TEST(HtmlNode, MovesKeepTheIndicesExact)
{
    const HtmlNodePtr document = parseHtml(R"(<div id="a"><p class="c" id="p"></p></div><div id="b"></div>)");
    const HtmlNodePtr p = child(child(document, 0), 0);
    // The node still has a parent here, so the insert is a move: it must leave the first div
    // without an explicit removal and stay listed once, not twice, in the document's indices.
    child(document, 1)->insertChild(p, 0);
    EXPECT_EQ(document->classIndex["c"].size(), 1u);
    EXPECT_EQ(document->idIndex["p"].lock(), p);
    EXPECT_EQ(htmltree::problems(document), std::vector<std::string>{});

    const HtmlNodePtr other = parseHtml("<section></section>");
    // Moving into a different document must take the node out of the old document's indices as
    // well as enter it in the new ones.
    child(other, 0)->insertChild(p, 0);
    EXPECT_TRUE(document->classIndex["c"].empty());
    // The id entry itself has to go, not just its node, so contains is used; reading with the
    // bracket operator would create the entry.
    EXPECT_FALSE(document->idIndex.contains("p"));
    EXPECT_EQ(document->tagIndex["p"].size(), 0u);
    EXPECT_EQ(other->classIndex["c"].size(), 1u);
    EXPECT_EQ(htmltree::problems(other), std::vector<std::string>{});

    // A move within the same parent clamps the position to the shorter list.
    const HtmlNodePtr list = child(parseHtml(R"(<ul><li id="1"></li><li id="2"></li></ul>)"), 0);
    // Position 2 is valid while the list has two items, but after item 1 is taken out only one is
    // left, so it lands at position 1 and the order becomes 2, 1.
    list->insertChild(child(list, 0), 2);
    EXPECT_EQ(tags(list), "21");
}

TEST(HtmlNode, TagWrittenInCapitalsIsIndexedFolded)
{
    // A node made in code keeps the tag as written; the index folds it like a parsed one.
    const HtmlNodePtr document = parseHtml("<div></div>");
    const HtmlNodePtr span = HtmlNode::create(HtmlNodeType::Element, "SPAN");
    child(document, 0)->insertChild(span, 0);
    EXPECT_EQ(document->tagIndex["span"].size(), 1u);
    // Uses contains because the bracket operator would add the very key whose absence is checked.
    EXPECT_FALSE(document->tagIndex.contains("SPAN"));
    child(document, 0)->removeChild(span);
    EXPECT_TRUE(document->tagIndex["span"].empty());
    EXPECT_EQ(htmltree::problems(document), std::vector<std::string>{});
}

TEST(HtmlNode, InsertAtFrontResetsPositions)
{
    const HtmlNodePtr document = parseHtml(R"(<div><b id="1"></b><b id="2"></b></div>)");
    const HtmlNodePtr div = child(document, 0);
    const HtmlNodePtr second = child(div, 1);
    // Asking before the insert matters: an answer remembered from this call would still be 2
    // afterwards if the insert did not reset it.
    EXPECT_EQ(second->getTypeIndex(), 2);
    const HtmlNodePtr added = HtmlNode::create(HtmlNodeType::Element, "b");
    div->insertChild(added, 0);
    EXPECT_EQ(second->getTypeIndex(), 3);
    EXPECT_EQ(added->getTypeIndex(), 1);
    // The div's own position was not asked for in this test, and its field reads -1.
    EXPECT_EQ(div->typeIndex, -1);
    // A node without a parent has no place among siblings and answers 0, below the first real
    // position of 1.
    EXPECT_EQ(HtmlNode::create()->getTypeIndex(), 0);
}

TEST(HtmlNode, RemovedIdHolderHandsTheIdOn)
{
    const HtmlNodePtr document = parseHtml(R"(<i id="x">1</i><i id="x">2</i><i id="x">3</i>)");
    // When several elements carry the same id, the index points to the last of them.
    EXPECT_EQ(document->idIndex["x"].lock()->textContent(), "3");
    document->removeChild(child(document, 2));
    // This has to be an ASSERT: without the entry, the bracket operator below would create an
    // empty weak pointer and the test would dereference null.
    ASSERT_TRUE(document->idIndex.contains("x"));
    EXPECT_EQ(document->idIndex["x"].lock()->textContent(), "2");
    document->removeChild(child(document, 0)); // not the holder: the entry stays
    EXPECT_EQ(document->idIndex["x"].lock()->textContent(), "2");
    // Clearing removes the remaining carriers together, so there is nobody to hand the id to and
    // the entry disappears.
    document->clearChildren();
    EXPECT_FALSE(document->idIndex.contains("x"));
}

TEST(HtmlNode, SerialisesAndCollectsText)
{
    const HtmlNodePtr document = parseHtml("<p></p>{{ a.b }}<title>A<b>B</b></title>");
    EXPECT_EQ(child(document, 0)->toHtml(), "<p />");
    // The text between the elements is a child of its own, and its binding is written back without
    // the inner spaces.
    EXPECT_EQ(child(document, 1)->toHtml(), "{{a.b}}");
    const HtmlNodePtr title = child(document, 2);
    EXPECT_EQ(title->textContent(), "AB");
    // The serialised form puts the child element ahead of the text, while textContent above gives
    // AB.
    EXPECT_EQ(title->toHtml(), "<title><b>B</b>A</title>");
    EXPECT_EQ(HtmlNode::create(HtmlNodeType::Comment)->textContent(), "");
}

TEST(HtmlNode, ComputedStyleReadsInlineThenUnconditionalRules)
{
    const HtmlNodePtr node = HtmlNode::create();
    node->styles["$hover"]["color"].value = "red";
    // A value that exists only in the hover group does not count as the computed style.
    EXPECT_EQ(node->getStyle("color"), "");
    node->styles["styles"]["color"].value = "blue";
    node->styles["styles"]["width"].value = "10px";
    node->inlineStyle["width"] = "20px";
    EXPECT_EQ(node->getStyle("color"), "blue");
    // Both sources define the width, 20px inline and 10px in the rules, and the inline one wins.
    EXPECT_EQ(node->getStyle("width"), "20px");
    // Unlike attribute names, style names are matched with their case, so the capital letter finds
    // nothing.
    EXPECT_EQ(node->getStyle("Width"), "");
}

TEST(HtmlNode, DetachAndRootFollowLiveParents)
{
    const HtmlNodePtr document = parseHtml("<div><span></span></div>");
    const HtmlNodePtr span = child(child(document, 0), 0);
    EXPECT_EQ(span->getRoot(), document);
    span->detach();
    EXPECT_EQ(span->getRoot(), span);
    // Detaching a node that has no parent has to be harmless; the checks below also show that the
    // first call cleared the old parent and the tag index.
    span->detach();
    EXPECT_TRUE(child(document, 0)->children.empty());
    EXPECT_TRUE(document->tagIndex["span"].empty());
}

// What a node found as its root once stays right when the subtree above it moves: into another
// document, out of it, or when its own document is put under a node.
TEST(HtmlNode, TheRootFollowsMovedSubtrees)
{
    const HtmlNodePtr first = parseHtml("<div><p><b></b></p></div>");
    const HtmlNodePtr second = parseHtml("<div></div>");
    const HtmlNodePtr p = child(child(first, 0), 0);
    const HtmlNodePtr b = child(p, 0);
    // Asking here first gives the node a root to remember; without this call the later checks
    // could not tell a stale answer from a fresh one.
    ASSERT_EQ(b->getRoot(), first);
    child(second, 0)->insertChild(p, 0);
    EXPECT_EQ(b->getRoot(), second) << "a subtree moved to another document";
    p->detach();
    EXPECT_EQ(b->getRoot(), p) << "a subtree taken out";
    const HtmlNodePtr leaf = HtmlNode::create(HtmlNodeType::Element, "i");
    EXPECT_EQ(leaf->getRoot(), leaf);
    // The leaf was asked while it was its own root, so the insert has to replace that answer even
    // though there is no subtree below it to visit.
    b->insertChild(leaf, 0);
    EXPECT_EQ(leaf->getRoot(), p) << "a node without children put in";
    const HtmlNodePtr outer = HtmlNode::create(HtmlNodeType::Element, "section");
    // Here p is itself the root of b and the leaf, so the new answer must reach nodes two levels
    // below the one being inserted.
    outer->insertChild(p, 0);
    EXPECT_EQ(leaf->getRoot(), outer) << "the old root put under a node";
    outer->clearChildren();
    EXPECT_EQ(leaf->getRoot(), p);
}

namespace {

// Sixteen boxes under #page with shared classes and a repeated id, and a section of two more
// among them, so that removals leave holes before, between and after the entries that stay.
HtmlNodePtr boxPage()
{
    std::string html = R"(<div id="page">)";
    for (int i = 0; i < 16; ++i) {
        // Goes in before box 8, so the section sits at position 8 and the page has 17 children in
        // all.
        if (i == 8) html += R"(<section id="s" class="box"><p id="dup" class="box odd"></p><span class="odd"></span></section>)";
        // Boxes 3, 7, 11 and 15 share the id dup, as does the p in the section; the others get
        // their own, such as p4 for box 4.
        const std::string id = i % 4 == 3 ? "dup" : "p" + std::to_string(i);
        // Box 5 names its class twice, which exercises removal of an element that a class list may
        // hold more than once.
        const std::string classes = i == 5 ? "box box" : i % 2 ? "box odd" : "even box";
        html += R"(<p id=")" + id + R"(" class=")" + classes + R"("></p>)";
    }
    return parseHtml(html + "</div>");
}

// The elements left under the document, in document order.
std::vector<HtmlNodePtr> elementsInOrder(const HtmlNodePtr& document)
{
    std::vector<HtmlNodePtr> out;
    // The vector serves as a stack: children go on in reverse, so taking from the back yields the
    // first child first and the walk follows document order without recursion.
    std::vector<HtmlNodePtr> pending(document->children.rbegin(), document->children.rend());
    while (!pending.empty()) {
        HtmlNodePtr node = std::move(pending.back());
        pending.pop_back();
        if (node->type != HtmlNodeType::Element) continue;
        pending.insert(pending.end(), node->children.rbegin(), node->children.rend());
        // Moved only after the children were read on the step before, since the pointer is empty
        // from here on.
        out.push_back(std::move(node));
    }
    return out;
}

void removeAt(const HtmlNodePtr& page, std::size_t position)
{
    page->removeChild(child(page, position));
}

// Gives text such as "p#p4 section#s ", so a failed comparison shows which nodes differ. Nodes
// with the same tag and id look alike in it.
std::string describeNodes(const std::vector<HtmlNodePtr>& nodes)
{
    std::string out;
    for (const auto& node : nodes) out += node->tag + "#" + node->getAttr("id") + " ";
    return out;
}

} // namespace

TEST(HtmlNode, QueriesAnswerTheNodesLeftAfterRemovals)
{
    using Removal = void (*)(const HtmlNodePtr& page);
    // Starting from 17 children, the first two cases leave 4 and the middle one leaves 5. Removing
    // every other child leaves 8: the index grows while the list shrinks, so the original
    // positions 0, 2, 4 up to 16 go.
    const struct
    {
        const char* name;
        Removal remove;
    } cases[] = {
        {"first one by one", [](const HtmlNodePtr& page) { for (int i = 0; i < 13; ++i) removeAt(page, 0); }},
        {"last one by one", [](const HtmlNodePtr& page) { for (int i = 0; i < 13; ++i) child(page, page->children.size() - 1)->detach(); }},
        {"middle outwards",
         [](const HtmlNodePtr& page) { for (int i = 0; i < 12; ++i) removeAt(page, page->children.size() / 2); }},
        {"every other",
         [](const HtmlNodePtr& page) { for (std::size_t i = 0; i < page->children.size(); ++i) removeAt(page, i); }},
        {"a subtree", [](const HtmlNodePtr& page) { child(page, 8)->detach(); }},
        {"the first ones, two moved to the end, then the first ones again",
         [](const HtmlNodePtr& page) {
             // Boxes 0 to 5 leave, boxes 6 and 7 move to the end, then the section and boxes 8 to
             // 11 leave. That keeps 12 to 15 followed by 6 and 7, so the last carrier of dup is
             // box 7, not box 15.
             for (int i = 0; i < 6; ++i) removeAt(page, 0);
             for (int i = 0; i < 2; ++i) page->insertChild(child(page, 0), page->children.size());
             for (int i = 0; i < 5; ++i) removeAt(page, 0);
         }},
        {"all at once", [](const HtmlNodePtr& page) { page->clearChildren(); }},
    };
    const std::vector<std::string> ids = [] {
        std::vector<std::string> out{"dup", "s", "page"};
        // Includes ids that no box has, such as p3, and ids whose box a case removes; for those
        // the query must come back empty.
        for (int i = 0; i < 16; ++i) out.push_back("p" + std::to_string(i));
        return out;
    }();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HtmlNodePtr document = boxPage();
        c.remove(child(document, 0));
        // Taken by walking the children after the change, so the expected values do not depend on
        // the indices under test.
        const std::vector<HtmlNodePtr> left = elementsInOrder(document);
        const auto expect = [&](const std::string& selector, auto keep) {
            std::vector<HtmlNodePtr> expected;
            std::copy_if(left.begin(), left.end(), std::back_inserter(expected), keep);
            EXPECT_EQ(describeNodes(document->querySelectorAll(selector)), describeNodes(expected)) << selector;
        };
        // The lists themselves hold no removed node: a query hides those, as they are out of scope.
        const auto expectListed = [&](const std::vector<HtmlNodeWeakPtr>& list, auto timesListed) {
            std::vector<HtmlNodePtr> listed;
            // Only entries that still lock to a node are compared, in the order in which the list
            // holds them.
            for (const auto& entry : list)
                if (HtmlNodePtr node = entry.lock()) listed.push_back(std::move(node));
            std::vector<HtmlNodePtr> expected;
            // Repeats a node as often as the list should hold it, zero times for one that does not
            // belong there.
            for (const auto& node : left) expected.insert(expected.end(), timesListed(node), node);
            EXPECT_EQ(describeNodes(listed), describeNodes(expected));
        };
        for (const char* tag : {"p", "span", "section"}) {
            expect(tag, [tag](const HtmlNodePtr& node) { return node->tag == tag; });
            expectListed(document->tagIndex[tag], [tag](const HtmlNodePtr& node) { return node->tag == tag ? 1 : 0; });
        }
        for (const char* name : {"box", "odd", "even"}) {
            expect(std::string(".") + name, [name](const HtmlNodePtr& node) {
                return std::find(node->classes.begin(), node->classes.end(), name) != node->classes.end();
            });
            expectListed(document->classIndex[name], [name](const HtmlNodePtr& node) {
                // Counts occurrences in the node's own class list, so a name held there twice is
                // expected twice in the index, while the query above returns the node once.
                return static_cast<int>(std::count(node->classes.begin(), node->classes.end(), name));
            });
        }
        // The id belongs to the last element left that carries it.
        for (const auto& id : ids) {
            // Searches from the back, so the first match is the last carrier in document order.
            // With only boxes 0 to 3 left, dup belongs to box 3.
            const auto holder = std::find_if(left.rbegin(), left.rend(),
                                             [&id](const HtmlNodePtr& node) { return node->getAttr("id") == id; });
            // Compares by identity and tests for no match first, since the end iterator must not
            // be dereferenced; without a holder no node is expected.
            expect("#" + id, [&](const HtmlNodePtr& node) { return holder != left.rend() && node == *holder; });
        }
        EXPECT_EQ(htmltree::problems(document), std::vector<std::string>{});
    }
}

TEST(HtmlNode, RemovalLeavesNoEntryInAnyListItWasIn)
{
    // Counts the entries for one node by identity; expired entries lock to null and so never match
    // it.
    const auto listed = [](const std::vector<HtmlNodeWeakPtr>& list, const HtmlNodePtr& node) {
        return std::count_if(list.begin(), list.end(), [&node](const HtmlNodeWeakPtr& entry) { return entry.lock() == node; });
    };
    const HtmlNodePtr document = parseHtml("<div></div>");
    const HtmlNodePtr section = HtmlNode::create(HtmlNodeType::Element, "section");
    const HtmlNodePtr p = HtmlNode::create(HtmlNodeType::Element, "p");
    // The classes are set before the insert so that the indexing done there already sees them.
    p->classes = {"c"};
    // Built apart, the section's own lists take the p; attached, the document's do as well.
    section->insertChild(p, 0);
    child(document, 0)->insertChild(section, 0);
    // Indexing the p a second time by hand puts it in the document's lists twice, so the removal
    // below has to drop both entries, not just the first one found.
    document->indexSubtree(p);
    EXPECT_EQ(listed(document->tagIndex["p"], p), 2);
    section->removeChild(p);
    EXPECT_EQ(listed(document->tagIndex["p"], p), 0);
    EXPECT_EQ(listed(document->classIndex["c"], p), 0);

    section->insertChild(p, 0);
    section->detach(); // the section is its own document again, with the p listed there still
    EXPECT_EQ(listed(section->tagIndex["p"], p), 1);
    // After the detach the section is the root, so this removal must clean the section's own lists
    // and not those of the former document.
    section->removeChild(p);
    EXPECT_EQ(listed(section->tagIndex["p"], p), 0);
    EXPECT_EQ(listed(section->classIndex["c"], p), 0);
}

TEST(HtmlNode, AnElementListedTwiceLeavesWithoutTakingOthersAlong)
{
    // The removal scans the list: made before and after the p, the others stand on either side
    // of it in memory.
    std::string page = "<div>";
    for (int i = 0; i < 8; ++i) page += R"(<p class="c"></p>)";
    const HtmlNodePtr document = parseHtml(page + "</div>");
    const HtmlNodePtr div = child(document, 0);
    const HtmlNodePtr p = HtmlNode::create(HtmlNodeType::Element, "p");
    p->classes = {"c"};
    // Position 4 leaves four of the parsed elements on each side, so its neighbours in the list
    // are entries that have to stay.
    div->insertChild(p, 4);
    // Adds the second entry for p; the elements appended afterwards follow it in the lists.
    document->indexSubtree(p);
    for (int i = 0; i < 8; ++i) {
        const HtmlNodePtr later = HtmlNode::create(HtmlNodeType::Element, "p");
        later->classes = {"c"};
        div->insertChild(later, div->children.size());
    }
    div->removeChild(p);
    EXPECT_EQ(htmltree::problems(document), std::vector<std::string>{});
    // Eight parsed before and eight appended after remain, which makes 16; fewer would mean that
    // the removal of p took others along.
    EXPECT_EQ(document->querySelectorAll("p.c").size(), 16u);
}

TEST(HtmlNode, ElementOutlivingItsDocumentLeavesOnlyItsNewRootsLists)
{
    // The p was listed by a document that is gone; its div is a document of its own now, whose
    // lists hold another element of the same tag and class.
    const HtmlNodePtr div = child(parseHtml(R"(<div><p class="c"></p></div>)"), 0);
    const HtmlNodePtr p = child(div, 0);
    const HtmlNodePtr other = HtmlNode::create(HtmlNodeType::Element, "p");
    other->classes = {"c"};
    div->insertChild(other, 1);
    div->removeChild(p);
    // Must stop the test on failure, because the next check reads the first entry of the list.
    ASSERT_EQ(div->tagIndex["p"].size(), 1u);
    EXPECT_EQ(div->tagIndex["p"][0].lock(), other);
    ASSERT_EQ(div->classIndex["c"].size(), 1u);
    EXPECT_EQ(div->classIndex["c"][0].lock(), other);
    div->removeChild(other);
    EXPECT_TRUE(div->tagIndex["p"].empty());
    EXPECT_TRUE(div->classIndex["c"].empty());
}

namespace {

// Each child's positions counted afresh, as "elementIndex/typeIndex" per child, against what the
// cached answers say.
std::string positions(const HtmlNodePtr& parent, bool cached)
{
    std::string out;
    int elements = 0;
    // Counts per tag within this one parent, in the order the children come.
    std::map<std::string, int> ofTag;
    for (const auto& c : parent->children) {
        const bool element = c->type == HtmlNodeType::Element;
        if (element) ++elements;
        // A node that is not an element does not advance either count, so it reports the numbers
        // reached before it. For b, i, text, b the last b gives 3/2: third element, second b.
        const int own = element ? ++ofTag[c->tag] : ofTag[c->tag];
        // Asking the nodes also fills their caches, which is why the test below calls this and
        // drops the result.
        out += cached ? std::to_string(c->getElementIndex()) + "/" + std::to_string(c->getTypeIndex())
                      : std::to_string(elements) + "/" + std::to_string(own);
        out += " ";
    }
    return out;
}

} // namespace

// The positions are asked for before each change (of both parents, or only of the one a node
// leaves), so that a cache left standing where the siblings before it moved answers the old place.
TEST(HtmlNode, CachedPositionsFollowEveryChangeOfTheSiblings)
{
    using Change = void (*)(const HtmlNodePtr& list, const HtmlNodePtr& other);
    const Change takeFromOther = [](const HtmlNodePtr& list, const HtmlNodePtr& other) {
        // Takes the middle child, at positions 1, 1 and 0 as the other list shrinks from 3 to
        // nothing. Position 99 lies past the end and is clamped, so it means append.
        list->insertChild(child(other, other->children.size() / 2), 99);
    };
    const struct
    {
        const char* name;
        Change change;
        // When false, the receiving list is not asked before the first change; the check after
        // that change asks it, so later changes meet filled caches.
        bool askList;
    } cases[] = {
        {"insert first", [](const HtmlNodePtr& list, const HtmlNodePtr&) { list->insertChild(HtmlNode::create(HtmlNodeType::Element, "b"), 0); }, true},
        {"insert in the middle", [](const HtmlNodePtr& list, const HtmlNodePtr&) { list->insertChild(HtmlNode::create(HtmlNodeType::Element, "i"), 3); }, true},
        {"append", [](const HtmlNodePtr& list, const HtmlNodePtr&) { list->insertChild(HtmlNode::create(HtmlNodeType::Element, "b"), 99); }, true},
        {"remove the first", [](const HtmlNodePtr& list, const HtmlNodePtr&) { list->removeChild(child(list, 0)); }, true},
        {"remove in the middle", [](const HtmlNodePtr& list, const HtmlNodePtr&) { list->removeChild(child(list, 2)); }, true},
        {"move the last to the front", [](const HtmlNodePtr& list, const HtmlNodePtr&) { list->insertChild(child(list, list->children.size() - 1), 0); }, true},
        {"move the first to the end", [](const HtmlNodePtr& list, const HtmlNodePtr&) { list->insertChild(child(list, 0), 99); }, true},
        {"take one from another parent", takeFromOther, true},
        {"take one from another parent into one not asked", takeFromOther, false},
        {"clear and refill", [](const HtmlNodePtr& list, const HtmlNodePtr& other) {
             list->clearChildren();
             list->insertChild(child(other, 0), 0);
         }, true},
    };
    for (const auto& c : cases) {
        const HtmlNodePtr list = child(parseHtml("<ul><b></b><i></i>text<b></b><i></i><b></b><i></i></ul>"), 0);
        const HtmlNodePtr other = child(parseHtml("<ol><b></b><i></i><b></b></ol>"), 0);
        // Three rounds are the most the cases allow, since some take a child from the other list
        // each time and it starts with three.
        for (int step = 0; step < 3; ++step) {
            if (c.askList) positions(list, true);
            positions(other, true);
            c.change(list, other);
            // The first argument asks the nodes and the second counts afresh, so a position left
            // over from before the change shows up as a difference.
            EXPECT_EQ(positions(list, true), positions(list, false)) << c.name << ", change " << step;
            EXPECT_EQ(positions(other, true), positions(other, false)) << c.name << ", change " << step;
        }
    }
}
