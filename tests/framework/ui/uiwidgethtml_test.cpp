/*
 * Checks that the element tree follows the widget tree when children are added, raised, lowered,
 * moved, reordered, removed or destroyed. The fixture parses a flat document and ties each widget
 * to its element in both directions; adding the widgets to the parent then moves their elements
 * under the parent's element. Tests compare two id lists, one read from the widgets and one from
 * the elements.
 */
#include "framework/html/htmlparser.h"
#include "framework/ui/uitestfixture.h"

namespace {

// A parent widget and three children, each bound to an element of one parsed
// document, as the HTML manager binds them.
class UIWidgetHtmlTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        document = parseHtml(R"(<div id="p"></div><i id="a"></i><i id="b"></i><i id="c"></i><i id="d"></i>)");
        parent = bound("p");
        for (const char* id : {"a", "b", "c"}) parent->addChild(bound(id));
    }

    UIWidgetPtr bound(const std::string& id)
    {
        // The index holds weak references, so the document member must stay alive for this lock to
        // succeed.
        const HtmlNodePtr node = document->idIndex[id].lock();
        const UIWidgetPtr widget = UIWidget::create();
        widget->setId(id);
        widget->setHtmlNode(node);
        node->widget = widget;
        return widget;
    }

    std::string nodeIds() const
    {
        std::string ids;
        for (const auto& node : parent->getHtmlNode()->children) ids += (ids.empty() ? "" : " ") + node->getAttr("id");
        return ids;
    }

    void expectMirrored(const char* order)
    {
        EXPECT_EQ(childIds(parent), order);
        EXPECT_EQ(nodeIds(), order);
    }

    HtmlNodePtr document;
    UIWidgetPtr parent;
};

UIWidgetPtr childById(const UIWidgetPtr& parent, const std::string& id)
{
    for (const auto& child : parent->getChildren())
        if (child->getId() == id) return child;
    return nullptr;
}

} // namespace

TEST_F(UIWidgetHtmlTest, NodesFollowTheWidgetOrder)
{
    expectMirrored("a b c");
    parent->raiseChild(childById(parent, "a"));
    expectMirrored("b c a");
    parent->lowerChild(childById(parent, "a"));
    expectMirrored("a b c");
    // Indices count from 1: position 3 is the end of three children, and position 1 below is the
    // front.
    parent->moveChildToIndex(childById(parent, "a"), 3);
    expectMirrored("b c a");
    parent->moveChildToIndex(childById(parent, "a"), 2);
    expectMirrored("b a c");
    parent->insertChild(1, bound("d"));
    expectMirrored("d b a c");
    parent->reorderChildren(
        {childById(parent, "c"), childById(parent, "a"), childById(parent, "b"), childById(parent, "d")});
    expectMirrored("c a b d");
    parent->removeChild(childById(parent, "a"));
    expectMirrored("c b d");
    const UIWidgetPtr b = childById(parent, "b");
    // Keeps the element alive past the destroy, so that its cut link to the parent can be checked.
    const HtmlNodePtr node = b->getHtmlNode();
    b->destroy();
    expectMirrored("c d");
    EXPECT_TRUE(node->parent.expired());
    EXPECT_EQ(b->getHtmlNode(), nullptr);
    // The document no longer finds the destroyed widget's element.
    EXPECT_FALSE(document->idIndex.contains("b"));
}

TEST_F(UIWidgetHtmlTest, UnboundWidgetsLeaveTheNodesAlone)
{
    const UIWidgetPtr plain = UIWidget::create();
    plain->setId("x");
    parent->addChild(plain);
    EXPECT_EQ(childIds(parent), "a b c x");
    EXPECT_EQ(nodeIds(), "a b c");
    // The raise takes "a" behind "x" among the widgets. "x" has no element, so the element order
    // must be worked out from the bound siblings alone.
    parent->raiseChild(childById(parent, "a"));
    EXPECT_EQ(nodeIds(), "b c a");
}
