/*
 * Checks how widgets are looked up by index, position, id and selector, using small trees with
 * known coordinates. SetUp defines Lua helpers that build the trees and turn results into id
 * strings, and most tests compare those strings with expected ones. Widgets made without a parent
 * are kept in a Lua list, which TearDown destroys before the UI manager terminates. The last two
 * tests cover DOM-style calls, first on widgets without HTML nodes and then on widgets bound to a
 * parsed document.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/html/htmlparser.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uitestfixture.h"

namespace {

// Scripts build trees with make(id, x, y, width, height, parent) and read
// widget lists as ids joined by spaces.
class UIWidgetQueriesTest : public UITest
{
protected:
    // The shared tree is p, covering 0 to 99 on both axes, with children along its diagonal: a
    // covers 10 to 19, b 20 to 29 and c 30 to 39. Since make stores each widget in a global named
    // after its id, reusing an id replaces the global but not the earlier widget.
    void SetUp() override
    {
        UITest::SetUp();
        luafunctions::registerUIManager();
        luafunctions::registerUIWidgetProperties();
        luafunctions::registerUIWidgetQueries();
        g_ui.init();
        run("loose = {} "
            "function make(id, x, y, w, h, parent) "
            "  local c = UIWidget.create() c:setId(id) c:setRect({x = x, y = y, width = w, height = h}) "
            "  if parent then parent:addChild(c) else table.insert(loose, c) end _G[id] = c return c end "
            "function id(w) return w and w:getId() or 'none' end "
            "function ids(list) local out = {} for _, w in ipairs(list) do out[#out + 1] = w:getId() end "
            "  return table.concat(out, ' ') end "
            "p = make('p', 0, 0, 100, 100) "
            "for i, name in ipairs({'a', 'b', 'c'}) do make(name, 10 * i, 10 * i, 10, 10, p) end");
    }
    // A listed widget may already have been destroyed by its test or with a parent it was added to
    // later, hence the isDestroyed check.
    void TearDown() override
    {
        // A widget and its layout hold each other until the widget is destroyed.
        run("for _, w in ipairs(loose) do if not w:isDestroyed() then w:destroy() end end");
        g_ui.terminate();
        UITest::TearDown();
    }
};

TEST_F(UIWidgetQueriesTest, ChildrenByRelationIndexAndPosition)
{
    // Indexes are one-based, and -1 counts back from the end. Zero, an index past the last child
    // and a widget that is not a child all give none.
    const struct
    {
        const char* query;
        const char* expected;
    } cases[] = {
        {"id(p:getChildByIndex(1))", "a"},
        {"id(p:getChildByIndex(0))", "none"},
        {"id(p:getChildByIndex(-1))", "c"},
        {"id(p:getChildByIndex(4))", "none"},
        {"id(p:getChildBefore(a))", "none"},
        {"id(p:getChildBefore(b))", "a"},
        {"id(p:getChildAfter(c))", "none"},
        {"id(p:getChildAfter(a))", "b"},
        {"id(p:getChildAfter(p))", "none"},
        {"id(p:getChildByPos({x = 19, y = 19}))", "a"}, // the right and bottom border pixels hit
        {"id(p:getChildByPos({x = 20, y = 29}))", "b"},
        {"id(p:getChildByPos({x = 41, y = 41}))", "none"},
        {"id(p:getNearestChild({x = 19, y = 19}))", "a"}, // a and b are equally near: the first wins
        {"id(p:getNearestChild({x = 33, y = 33}))", "c"},
        {"id(a:getRootParent())", "p"},
        {"id(p:getChildByState(256))", "b"},
    };
    g_dispatcher.poll();
    for (const auto& c : cases) EXPECT_EQ(runString(std::string("return ") + c.query), c.expected) << c.query;
}

TEST_F(UIWidgetQueriesTest, PositionSearchesClipSkipPhantomsAndListTopmostDeepestFirst)
{
    // The child out covers 40 to 69 while box ends at 49, so 60,60 lies in the child but outside
    // its parent. The label and button share one rectangle, and the button, added later, is on
    // top.
    run("box = make('box', 0, 0, 50, 50, p) out = make('out', 40, 40, 30, 30, box) "
        "label = make('label', 60, 0, 20, 20, p) button = make('button', 60, 0, 20, 20, p) "
        "button:setPhantom(true) icon = make('icon', 70, 10, 5, 5, button)");
    // The cases run in order and share the tree: clipping stays on after the second one. It hides
    // out at 60,60 but not at 45,45, which is inside box too. The boolean argument decides whether
    // a phantom widget may be the answer; its child icon is found even when it is false. The list
    // query includes the phantom button.
    const struct
    {
        const char* query;
        const char* expected;
    } cases[] = {
        {"id(p:recursiveGetChildByPos({x = 60, y = 60}, false))", "out"},
        {"box:setClipping(true) return id(p:recursiveGetChildByPos({x = 60, y = 60}, false))", "none"},
        {"id(p:recursiveGetChildByPos({x = 45, y = 45}, false))", "out"},
        {"id(p:recursiveGetChildByPos({x = 61, y = 1}, false))", "label"},
        {"id(p:recursiveGetChildByPos({x = 61, y = 1}, true))", "button"},
        {"id(p:recursiveGetChildByPos({x = 71, y = 11}, false))", "icon"},
        {"ids(p:recursiveGetChildrenByPos({x = 71, y = 11}))", "icon button label"},
        {"ids(p:recursiveGetChildrenByPos({x = 45, y = 45}))", "out box"},
    };
    for (const auto& c : cases) {
        const std::string code = c.query;
        // A case that runs a statement first carries its own return; a plain expression gets one
        // added.
        const std::string chunk = code.find("return") == std::string::npos ? "return " + code : code;
        EXPECT_EQ(runString(chunk), c.expected) << c.query;
    }
}

TEST_F(UIWidgetQueriesTest, ChildrenRectIsThePaddingRectOrTheChildrenWidenedToIt)
{
    // A 60x40 widget at 100,100 with padding 5 leaves 50x30 at 105,105.
    run("q = make('q', 100, 100, 60, 40)");
    global("q")->setPadding(5);
    EXPECT_EQ(global("q")->getChildrenRect(), Rect(105, 105, 50, 30));
    // Less its margins, the child starts at 106 - 1 = 105 and 107 - 2 = 105, the padding corner
    // itself, so the result does not change.
    run("s = make('s', 106, 107, 4, 3, q)");
    global("s")->setMarginLeft(1);
    global("s")->setMarginTop(2);
    EXPECT_EQ(global("q")->getChildrenRect(), Rect(105, 105, 50, 30));
    // The corner is now 120 - 1 = 119 and 120 - 2 = 118. The small child is widened to the padding
    // size of 50x30 from there, so the result reaches beyond the padding rectangle.
    run("s:setRect({x = 120, y = 120, width = 4, height = 3})");
    EXPECT_EQ(global("q")->getChildrenRect(), Rect(119, 118, 50, 30)) << "the margin corner stays";
    run("s:setVisible(false)");
    EXPECT_EQ(global("q")->getChildrenRect(), Rect(105, 105, 50, 30));
}

TEST_F(UIWidgetQueriesTest, IdSearchesPreferDirectChildrenAndTheHoveredChildGoesById)
{
    // The arguments are evaluated first, so the nested dup sits under first, ahead of the direct
    // one in child order. The marker shows which of the two was found. The global dup ends up as
    // the direct child.
    run("holder = make('holder', 0, 0, 5, 5) make('dup', 0, 0, 1, 1, make('first', 0, 0, 1, 1, holder)) "
        "direct = make('dup', 0, 0, 1, 1, holder) direct.marker = true");
    EXPECT_TRUE(runBool("return holder:recursiveGetChildById('dup').marker == true"));
    EXPECT_EQ(runString("return id(first:backwardsGetWidgetById('first'))"), "first");
    // The upward search begins with the widget itself, as the line above shows, and p is not an
    // ancestor of dup.
    EXPECT_EQ(runString("return id(dup:backwardsGetWidgetById('p'))"), "none");

    // A widget elsewhere under the pointer, with the id of one of p's children.
    run("g_ui.getRootWidget():setRect({x = 0, y = 0, width = 500, height = 500}) "
        "g_ui.getRootWidget():addChild(make('b', 300, 300, 10, 10))");
    g_ui.setPointerSource([] { return Point(305, 305); });
    g_ui.updateHoveredWidget(true);
    // The hovered widget was worked out by the update above and stays set after the pointer source
    // is cleared.
    g_ui.setPointerSource(nullptr);
    EXPECT_NE(g_ui.getHoveredWidget()->getParent(), global("p"));
    // The lookup takes the hovered widget's id and returns p's own child of that id, even though
    // the pointer is over another widget.
    EXPECT_EQ(runString("return tostring(p:getHoveredChild() == p:getChildById('b'))"), "true");
    EXPECT_EQ(runString("return tostring(p:getHoveredChild() == g_ui.getRootWidget():getChildById('b'))"), "false");
}

TEST_F(UIWidgetQueriesTest, DomOperationsOffHtmlAnswerEmptyButHtmlStillEmptiesTheWidget)
{
    EXPECT_EQ(runString("return tostring(p:remove('i'))"), "0");
    EXPECT_EQ(runString("return ids(p:querySelectorAll('*'))"), "");
    EXPECT_EQ(runString("return id(p:querySelector('*'))"), "none");
    EXPECT_EQ(runString("return id(p:append('<i></i>'))"), "none");
    // The failed append leaves a, b and c in place, whereas html removes them before it, too,
    // answers none.
    EXPECT_EQ(global("p")->getChildCount(), 3);
    EXPECT_EQ(runString("return id(p:html('<i></i>'))"), "none");
    EXPECT_EQ(global("p")->getChildCount(), 0);
    // The Lua global still refers to a, so its destroyed state can be read after p has dropped it.
    EXPECT_TRUE(global("a")->isDestroyed());
}

TEST_F(UIWidgetQueriesTest, SelectorsOnHtmlGoThroughTheBoundNodes)
{
    const HtmlNodePtr document =
        parseHtml(R"(<div id="root"><i id="x" class="k"></i><b id="y"></b><i id="z"></i></div>)");
    UIWidgetPtr root;
    // Each widget and node are linked in both directions, as selectors match nodes but must return
    // widgets. The id root has to come first, because the first widget becomes the parent of the
    // rest.
    for (const char* id : {"root", "x", "y", "z"}) {
        const HtmlNodePtr node = document->idIndex[id].lock();
        const UIWidgetPtr widget = UIWidget::create();
        widget->setId(id);
        widget->setHtmlNode(node);
        node->widget = widget;
        if (root)
            root->addChild(widget);
        else
            root = widget;
    }
    push_luavalue(root);
    g_lua.setGlobal("doc");
    EXPECT_EQ(runString("return ids(doc:querySelectorAll('i'))"), "x z");
    EXPECT_EQ(runString("return id(doc:querySelector('.k'))"), "x");
    EXPECT_EQ(runString("return id(doc:querySelector('span'))"), "none");
    EXPECT_EQ(runString("return tostring(doc:remove('i'))"), "2");
    EXPECT_EQ(childIds(root), "y");
    // The index does not keep nodes alive, so an id whose node is gone after the removal yields
    // null and is skipped.
    for (const char* id : {"root", "x", "y", "z"})
        if (const HtmlNodePtr node = document->idIndex[id].lock()) node->widget.reset();
    // This tree was not built with make, so TearDown does not know of it and it has to be
    // destroyed here.
    root->destroy();
}

} // namespace
