#include <gtest/gtest.h>

#include <string>

#include "framework/html/htmlparser.h"
#include "support/htmltree.h"

namespace {

HtmlNodePtr child(const HtmlNodePtr& node, std::size_t index)
{
    return node->children.at(index);
}

std::string tags(const HtmlNodePtr& node)
{
    std::string out;
    for (const auto& c : node->children) out += c->getAttr("id");
    return out;
}

} // namespace

TEST(HtmlNode, AttributesFoldAsciiCaseOnly)
{
    const HtmlNodePtr a = child(parseHtml(R"(<a data-Key="v" other>)"), 0);
    EXPECT_EQ(a->getAttr("DATA-KEY"), "v");
    EXPECT_TRUE(a->hasAttr("Other"));
    EXPECT_EQ(a->getAttr("missing"), "");
    EXPECT_TRUE(a->removeAttr("OTHER"));
    EXPECT_FALSE(a->removeAttr("other"));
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
    EXPECT_TRUE(child(div, 0)->prevSibling.expired());
    div->insertChild(first, div->children.size());
    EXPECT_EQ(tags(div), "231");
    EXPECT_EQ(htmltree::problems(document), std::vector<std::string>{});
    EXPECT_TRUE(first->nextSibling.expired());
}

TEST(HtmlNode, MovesKeepTheIndicesExact)
{
    const HtmlNodePtr document = parseHtml(R"(<div id="a"><p class="c" id="p"></p></div><div id="b"></div>)");
    const HtmlNodePtr p = child(child(document, 0), 0);
    child(document, 1)->insertChild(p, 0);
    EXPECT_EQ(document->classIndex["c"].size(), 1u);
    EXPECT_EQ(document->idIndex["p"].lock(), p);
    EXPECT_EQ(htmltree::problems(document), std::vector<std::string>{});

    const HtmlNodePtr other = parseHtml("<section></section>");
    child(other, 0)->insertChild(p, 0);
    EXPECT_TRUE(document->classIndex["c"].empty());
    EXPECT_FALSE(document->idIndex.contains("p"));
    EXPECT_EQ(document->tagIndex["p"].size(), 0u);
    EXPECT_EQ(other->classIndex["c"].size(), 1u);
    EXPECT_EQ(htmltree::problems(other), std::vector<std::string>{});

    // A move within the same parent clamps the position to the shorter list.
    const HtmlNodePtr list = child(parseHtml(R"(<ul><li id="1"></li><li id="2"></li></ul>)"), 0);
    list->insertChild(child(list, 0), 2);
    EXPECT_EQ(tags(list), "21");
}

TEST(HtmlNode, InsertAtFrontResetsPositions)
{
    const HtmlNodePtr document = parseHtml(R"(<div><b id="1"></b><b id="2"></b></div>)");
    const HtmlNodePtr div = child(document, 0);
    const HtmlNodePtr second = child(div, 1);
    EXPECT_EQ(second->getTypeIndex(), 2);
    const HtmlNodePtr added = HtmlNode::create(HtmlNodeType::Element, "b");
    div->insertChild(added, 0);
    EXPECT_EQ(second->getTypeIndex(), 3);
    EXPECT_EQ(added->getTypeIndex(), 1);
    EXPECT_EQ(div->typeIndex, -1);
    EXPECT_EQ(HtmlNode::create()->getTypeIndex(), 0);
}

TEST(HtmlNode, RemovedIdHolderHandsTheIdOn)
{
    const HtmlNodePtr document = parseHtml(R"(<i id="x">1</i><i id="x">2</i><i id="x">3</i>)");
    EXPECT_EQ(document->idIndex["x"].lock()->textContent(), "3");
    document->removeChild(child(document, 2));
    ASSERT_TRUE(document->idIndex.contains("x"));
    EXPECT_EQ(document->idIndex["x"].lock()->textContent(), "2");
    document->removeChild(child(document, 0)); // not the holder: the entry stays
    EXPECT_EQ(document->idIndex["x"].lock()->textContent(), "2");
    document->clearChildren();
    EXPECT_FALSE(document->idIndex.contains("x"));
}

TEST(HtmlNode, SerialisesAndCollectsText)
{
    const HtmlNodePtr document = parseHtml("<p></p>{{ a.b }}<title>A<b>B</b></title>");
    EXPECT_EQ(child(document, 0)->toHtml(), "<p />");
    EXPECT_EQ(child(document, 1)->toHtml(), "{{a.b}}");
    const HtmlNodePtr title = child(document, 2);
    EXPECT_EQ(title->textContent(), "AB");
    EXPECT_EQ(title->toHtml(), "<title><b>B</b>A</title>");
    EXPECT_EQ(HtmlNode::create(HtmlNodeType::Comment)->textContent(), "");
}

TEST(HtmlNode, ComputedStyleReadsInlineThenUnconditionalRules)
{
    const HtmlNodePtr node = HtmlNode::create();
    node->styles["$hover"]["color"].value = "red";
    EXPECT_EQ(node->getStyle("color"), "");
    node->styles["styles"]["color"].value = "blue";
    node->styles["styles"]["width"].value = "10px";
    node->inlineStyle["width"] = "20px";
    EXPECT_EQ(node->getStyle("color"), "blue");
    EXPECT_EQ(node->getStyle("width"), "20px");
    EXPECT_EQ(node->getStyle("Width"), "");
}

TEST(HtmlNode, DetachAndRootFollowLiveParents)
{
    const HtmlNodePtr document = parseHtml("<div><span></span></div>");
    const HtmlNodePtr span = child(child(document, 0), 0);
    EXPECT_EQ(span->getRoot(), document);
    span->detach();
    EXPECT_EQ(span->getRoot(), span);
    span->detach();
    EXPECT_TRUE(child(document, 0)->children.empty());
    EXPECT_TRUE(document->tagIndex["span"].empty());
}
