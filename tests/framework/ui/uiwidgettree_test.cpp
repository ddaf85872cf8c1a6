/*
 * Exercises the widget tree through Lua scripts and direct C++ calls: inserting, removing, moving,
 * reordering, reparenting, destroying and releasing children. A common fixture builds a small
 * family of widgets as Lua globals, and the tests compare the children's ids as one string, then
 * check that the stored positions match the real places. A recording layout counts what the tree
 * reports to it, and log captures check the messages of refused calls. Tests that loop over cases
 * often rebuild the family, because a script changes the shared globals for good.
 */
#include <functional>

#include "framework/luaengine/luaexception.h"
#include "framework/ui/layouts/uilayout.h"
#include "framework/ui/uitestfixture.h"

namespace {

// Counts what the tree tells its layout.
class RecordingLayout : public UILayout
{
public:
    using UILayout::UILayout;
    // The widget itself is ignored: the tests compare the number of calls, which shows a child
    // reported twice or not at all.
    void addWidget(const UIWidgetPtr&) override { ++added; }
    void removeWidget(const UIWidgetPtr&) override { ++removed; }
    int added{0};
    int removed{0};

protected:
    // Places nothing and reports no change, so the recording layout never moves the children under
    // test.
    bool internalUpdate() override { return false; }
};

// A parent "p" with the children "a", "b" and "c", each with its id set, and a
// stranger "s" that belongs to no one.
class UIWidgetTreeTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        buildParent();
    }
    // May be called again within a test: the globals then name new widgets and parent is replaced,
    // so handles taken earlier belong to the former family.
    void buildParent()
    {
        // The id is set before addChild, so each child enters the parent under its final name and
        // not under a generated one.
        run("p = UIWidget.create() p:setId('p') "
            "for _, id in ipairs({'a', 'b', 'c'}) do "
            "  local c = UIWidget.create() c:setId(id) p:addChild(c) _G[id] = c "
            "end "
            "s = UIWidget.create() s:setId('s')");
        parent = global("p");
    }

    UIWidgetPtr parent;
};

// One insertion into "a b c": the index given to insertChild and the expected ids in order,
// separated by spaces, with "w" as the newcomer.
struct IndexCase
{
    const char* name;
    int index;
    const char* order;
};

TEST_F(UIWidgetTreeTest, InsertChildCountsFromTheStartOrTheEndAndClamps)
{
    // Positive indexes count from 1 and negative ones from the end, so -1 lands before "c", while
    // 0 appends. Values of 100 and -100 are clamped to the nearest end and not refused.
    const IndexCase cases[] = {
        {"one inserts first", 1, "w a b c"},
        {"zero appends", 0, "a b c w"},
        {"minus one goes before the last", -1, "a b w c"},
        {"far past the end appends", 100, "a b c w"},
        {"far before the start inserts first", -100, "w a b c"},
    };
    for (const auto& c : cases) {
        // A new parent for every case, since the widget inserted by the last one would shift the
        // expected order.
        buildParent();
        run(fmt::format("w = UIWidget.create() w:setId('w') p:insertChild({}, w)", c.index));
        EXPECT_EQ(childIds(parent), c.order) << c.name;
        EXPECT_TRUE(indexesMatchPositions(parent)) << c.name;
        EXPECT_EQ(parent->getChildByIdEntry("w"), global("w")) << c.name;
    }
}

TEST_F(UIWidgetTreeTest, RemoveChildByIndexCountsFromTheEnd)
{
    // Index 0 names no child here, although insertChild takes it as the end, and 4 is one past the
    // three children. Both leave the list as it was.
    run("p:removeChildByIndex(0)");
    EXPECT_EQ(childIds(parent), "a b c");
    run("p:removeChildByIndex(4)");
    EXPECT_EQ(childIds(parent), "a b c");
    // Here -1 is the last child itself, "c", whereas inserting at -1 goes in front of it.
    run("p:removeChildByIndex(-1)");
    EXPECT_EQ(childIds(parent), "a b");
    EXPECT_EQ(global("c")->getParent(), nullptr);
    // An index of -1 marks a widget without a parent, so a removed child keeps no stale position.
    EXPECT_EQ(global("c")->getChildIndexInParent(), -1);
    run("p:removeChildByIndex(1)");
    EXPECT_EQ(childIds(parent), "b");
    EXPECT_TRUE(indexesMatchPositions(parent));
}

TEST_F(UIWidgetTreeTest, AChildWithItsOwnIdIsAFieldOfItsParent)
{
    // The parent exposes its children as script fields, and removing a child has to clear its
    // field, or scripts would keep reaching a widget that has left.
    EXPECT_TRUE(runBool("return p.a == a and p.b == b"));
    run("p:removeChild(a)");
    EXPECT_TRUE(runBool("return p.a == nil"));

    // setId on a child renames the field and the id entry.
    run("b:setId('bee')");
    EXPECT_TRUE(runBool("return p.b == nil and p.bee == b"));
    EXPECT_EQ(parent->getChildByIdEntry("bee"), global("b"));
    EXPECT_EQ(parent->getChildByIdEntry("b"), nullptr);

    // A value the script keeps under that name is neither replaced nor cleared.
    run("p.title = 'mine' t = UIWidget.create() t:setId('title') p:addChild(t)");
    EXPECT_TRUE(runBool("return p.title == 'mine'"));
    run("p:removeChild(t)");
    EXPECT_TRUE(runBool("return p.title == 'mine'"));

    // A widget with its generated id is not published.
    run("g = UIWidget.create() p:addChild(g)");
    EXPECT_TRUE(runBool("return p[g:getId()] == nil"));
}

TEST_F(UIWidgetTreeTest, TwoChildrenWithOneIdLoseTheEntryWhenEitherLeaves)
{
    // Both orders of leaving are tried: the entry goes even when the child that leaves is "a",
    // which the twin had already displaced.
    for (const char* leaving : {"a", "twin"}) {
        buildParent();
        run("twin = UIWidget.create() twin:setId('a') p:addChild(twin)");
        EXPECT_EQ(parent->getChildByIdEntry("a"), global("twin")) << "the child entered last wins";
        run(fmt::format("p:removeChild({})", leaving));
        EXPECT_EQ(parent->getChildByIdEntry("a"), nullptr) << leaving << " left";
    }

    // A new id takes the old one out of the parent's entries, whichever child it was entered for.
    buildParent();
    // The entry "b" pointed to the twin at this moment. Renaming the other child still erases it,
    // so the twin keeps its id but can't be found by it.
    run("twin = UIWidget.create() twin:setId('b') p:addChild(twin) b:setId('bee')");
    EXPECT_EQ(parent->getChildByIdEntry("b"), nullptr);
    EXPECT_EQ(parent->getChildByIdEntry("bee"), global("b"));
}

// A child's position is kept against its parent's base: arrivals and departures at either
// end, in the middle and by moves leave every child numbered by its place.
TEST_F(UIWidgetTreeTest, EveryChildKeepsItsPositionThroughArrivalsAndDepartures)
{
    // Six more children give nine in all, enough for steps in the middle. The global helper fresh
    // returns a new widget with the given id and no parent.
    run("for i = 1, 6 do local c = UIWidget.create() c:setId('n' .. i) p:addChild(c) _G['n' .. i] = c end "
        "fresh = function(id) local w = UIWidget.create() w:setId(id) return w end");
    // The first four steps leave "f1 a f3 b c n1 n2 n3 n4 n5 f4 n6 f2". The removals and the
    // destroy then take f1, f2, c, n5 and n4, leaving "a f3 b n1 n2 n3 f4 n6". Lowering n3,
    // raising a and moving b give "n3 b f3 n1 n2 f4 n6 a", and the last two steps add f5 in second
    // place and drop n6.
    const char* steps[] = {
        "p:insertChild(1, fresh('f1'))",  "p:insertChild(0, fresh('f2'))", "p:insertChild(3, fresh('f3'))",
        "p:insertChild(-2, fresh('f4'))", "p:removeChildByIndex(1)",       "p:removeChildByIndex(-1)",
        "p:removeChildByIndex(4)",        "p:removeChildByIndex(-3)",      "n4:destroy()",
        "p:lowerChild(n3)",               "p:raiseChild(a)",               "p:moveChildToIndex(b, 2)",
        "p:insertChild(2, fresh('f5'))",  "p:removeChildByIndex(-2)",
    };
    // Checked after every step and not only at the end, as a later renumbering could hide an
    // earlier wrong position.
    for (const char* step : steps) {
        run(step);
        EXPECT_TRUE(indexesMatchPositions(parent)) << step << ": " << childIds(parent);
        int position = 0;
        for (const UIWidgetPtr& child : parent->getChildren()) {
            EXPECT_TRUE(parent->hasChild(child)) << step << ": " << child->getId();
            // getChildIndex counts from 1, so the counter is raised before it is compared.
            EXPECT_EQ(parent->getChildIndex(child), ++position) << step << ": " << child->getId();
        }
    }
    EXPECT_EQ(childIds(parent), "n3 f5 b f3 n1 n2 f4 a");
    // n1 leaves the middle of one parent and enters at the front of another in a single call, so
    // both lists have to be renumbered.
    run("q = UIWidget.create() q:addChild(fresh('x')) q:insertChild(1, n1)");
    EXPECT_TRUE(indexesMatchPositions(parent)) << childIds(parent);
    EXPECT_TRUE(indexesMatchPositions(global("q")));
    EXPECT_EQ(global("n1")->getChildIndexInParent(), 1);

    run("p:destroyChildren()");
    EXPECT_EQ(global("b")->getChildIndexInParent(), -1);
}

// Unlike addChild, insertChild takes a destroyed widget in, and publishes no child.
TEST_F(UIWidgetTreeTest, InsertChildTakesADestroyedWidgetIn)
{
    // Destroyed while it has no parent, so the insertion below is the first time it enters a tree.
    run("dead = UIWidget.create() dead:setId('dead') dead:destroy()");
    LogCapture log;
    run("p:insertChild(2, dead)");
    EXPECT_TRUE(log.empty()) << log.all();
    EXPECT_EQ(childIds(parent), "a dead b c");
    EXPECT_EQ(global("dead")->getParent(), parent);
    EXPECT_TRUE(indexesMatchPositions(parent));
    EXPECT_EQ(parent->getChildByIdEntry("dead"), global("dead"));
    EXPECT_TRUE(runBool("return p.dead == nil"));
}

TEST_F(UIWidgetTreeTest, MoveChildToIndexOutsideTheChildrenIsLogged)
{
    // With three children the valid targets are 1 to 3, so 0 and 4 are the nearest values outside
    // on either side.
    for (const int index : {0, 4}) {
        // A capture per round keeps the count at one error for each call.
        LogCapture log;
        run(fmt::format("p:moveChildToIndex(c, {})", index));
        const auto errors = log.errors();
        ASSERT_EQ(errors.size(), 1u) << log.all();
        EXPECT_TRUE(errors[0].starts_with(fmt::format("moving c to index {} on p", index))) << errors[0];
        EXPECT_NE(errors[0].find("stack traceback"), std::string::npos) << errors[0];
        EXPECT_EQ(childIds(parent), "a b c");
    }

    LogCapture log;
    // Moving "c" to the place it already has is valid and must not log.
    run("p:moveChildToIndex(c, 3)");
    EXPECT_TRUE(log.empty()) << log.all();
    run("p:moveChildToIndex(c, 1)");
    EXPECT_EQ(childIds(parent), "c a b");
    EXPECT_TRUE(indexesMatchPositions(parent));
}

TEST_F(UIWidgetTreeTest, LowerRaiseAndReorderRenumberTheChildren)
{
    // Raising puts a child last and lowering puts it first: "a b c" becomes "b c a", then "c b a".
    run("p:raiseChild(a)");
    EXPECT_EQ(childIds(parent), "b c a");
    run("c:lower()");
    EXPECT_EQ(childIds(parent), "c b a");
    // The table lists every child exactly once, which reorderChildren requires; the refused
    // variants are among the refusal cases further down.
    run("p:reorderChildren({a, b, c})");
    EXPECT_EQ(childIds(parent), "a b c");
    EXPECT_TRUE(indexesMatchPositions(parent));
}

// Positions past 32,767 once wrapped to negatives: the widgets there lost their neighbours,
// their first/last states and their place in scripts.
TEST_F(UIWidgetTreeTest, ChildrenPastASixteenBitCountKeepTheirPositions)
{
    // Three more than 32,767, the largest signed 16 bit value, so there are children on both sides
    // of the limit.
    constexpr int count = 32770;
    const UIWidgetPtr wide = UIWidget::create();
    for (int i = 0; i < count; ++i) wide->addChild(UIWidget::create());
    const UIWidgetPtr last = wide->getLastChild();
    // Indexes count from 1, so this is the first child whose position no longer fits into 16
    // signed bits.
    const UIWidgetPtr past = wide->getChildByIndex(32768);

    EXPECT_TRUE(indexesMatchPositions(wide));
    EXPECT_EQ(wide->getChildIndex(last), count);
    // The neighbours are looked up across the limit in both directions, from 32,767 forward and
    // from 32,768 back.
    EXPECT_EQ(wide->getChildByIndex(32767)->getNextWidget(), past);
    EXPECT_EQ(past->getPrevWidget(), wide->getChildByIndex(32767));
    EXPECT_TRUE(last->hasState(Fw::LastState));
    EXPECT_TRUE(wide->hasChild(past));

    // Removing the child just past the limit shifts the ones behind it down by one, so the last
    // goes from 32,770 to 32,769.
    wide->removeChild(past);
    EXPECT_FALSE(wide->hasChild(past));
    EXPECT_EQ(wide->getChildIndex(last), count - 1);
    EXPECT_TRUE(indexesMatchPositions(wide));
    wide->destroy();
}

TEST_F(UIWidgetTreeTest, AWidgetMovesBetweenParents)
{
    // "x" gets no id of its own, which is why the expected order below asks it for the generated
    // one.
    run("q = UIWidget.create() q:setId('q') x = UIWidget.create() q:addChild(x)");
    const UIWidgetPtr other = global("q");

    // No removal comes first: addChild itself takes the widget out of its former parent, along
    // with the field there.
    run("q:addChild(a)");
    EXPECT_EQ(childIds(parent), "b c");
    EXPECT_EQ(childIds(other), fmt::format("{} a", global("x")->getId()));
    EXPECT_EQ(global("a")->getParent(), other);
    EXPECT_EQ(global("a")->getChildIndexInParent(), 2);
    EXPECT_TRUE(indexesMatchPositions(parent));
    EXPECT_TRUE(runBool("return p.a == nil and q.a == a"));

    run("q:insertChild(1, c)");
    EXPECT_EQ(childIds(parent), "b");
    EXPECT_EQ(global("c")->getChildIndexInParent(), 1);
    EXPECT_TRUE(indexesMatchPositions(other));

    // setParent ends in the same state as adding the child to the new parent, and nil only
    // detaches it.
    run("b:setParent(q)");
    EXPECT_EQ(childIds(parent), "");
    EXPECT_EQ(global("b")->getParent(), other);
    EXPECT_TRUE(indexesMatchPositions(other));
    run("b:setParent(nil)");
    EXPECT_EQ(global("b")->getParent(), nullptr);
    EXPECT_FALSE(other->hasChild(global("b")));
}

TEST_F(UIWidgetTreeTest, AFirstChildGivesTheWidgetAnAnchorLayout)
{
    ASSERT_NE(parent->getLayout(), nullptr);
    EXPECT_TRUE(parent->getLayout()->isUIAnchorLayout());
    EXPECT_EQ(parent->getLayout()->getParentWidget(), parent);
    // The stranger never had a child, so it has no layout: one is made on demand and not with the
    // widget.
    EXPECT_EQ(global("s")->getLayout(), nullptr);
}

TEST_F(UIWidgetTreeTest, DestroyTearsTheSubtreeDownAndRemovesItOnce)
{
    const auto layout = std::make_shared<RecordingLayout>(nullptr);
    parent->setLayout(layout);
    // Each handler appends its letter to a shared string, so the string shows the order of
    // teardown and any repeated call. The note is a plain script field that has to vanish with the
    // widget.
    run("g = UIWidget.create() g:setId('g') a:addChild(g) "
        "order = '' "
        "a.onDestroy = function(self) order = order .. 'a' end "
        "g.onDestroy = function(self) order = order .. 'g' end "
        "a.note = 'kept'");
    const UIWidgetPtr child = global("a");
    const UIWidgetPtr grandchild = global("g");
    // Taken after setLayout has handed over the existing children, so the comparison below covers
    // the destroy alone.
    const int addedBefore = layout->added;

    run("a:destroy()");
    // One removal only: the grandchild leaves its own parent "a", which doesn't report to this
    // layout.
    EXPECT_EQ(layout->removed, 1);
    EXPECT_EQ(layout->added, addedBefore);
    EXPECT_EQ(childIds(parent), "b c");
    EXPECT_TRUE(indexesMatchPositions(parent));
    EXPECT_EQ(parent->getChildByIdEntry("a"), nullptr);
    EXPECT_TRUE(runBool("return p.a == nil"));
    // The grandchild's handler runs before the child's, so children are still announced ahead of
    // their parent.
    EXPECT_EQ(runString("return order"), "ga");

    // The handles taken before the destroy keep both objects alive, so their final state can be
    // read.
    for (const auto& widget : {child, grandchild}) {
        EXPECT_TRUE(widget->isDestroyed());
        EXPECT_FALSE(widget->isExplicitlyEnabled());
        EXPECT_FALSE(widget->isExplicitlyVisible());
        EXPECT_FALSE(widget->hasFieldsTable());
        EXPECT_EQ(widget->getParent(), nullptr);
    }
    EXPECT_FALSE(child->hasChildren());
    EXPECT_EQ(child->getLayout(), nullptr);
    // The handler itself was a script field too, so it is gone with the fields table and a second
    // destroy has nothing to call.
    EXPECT_TRUE(runBool("return a.note == nil and a.onDestroy == nil"));

    // Opened after the first destroy, so the single warning expected here belongs to the second.
    LogCapture log;
    run("a:destroy()");
    const auto warnings = log.messages(Fw::LogWarning);
    ASSERT_EQ(warnings.size(), 1u) << log.all();
    EXPECT_EQ(warnings[0], fmt::format("Attempt to destroy widget 'a' ({}) two times", child->getSource()));
    EXPECT_EQ(runString("return order"), "ga");
    EXPECT_EQ(layout->removed, 1);
}

// A widget destroyed again from its own "onDestroy" is torn down once: the second call logs.
TEST_F(UIWidgetTreeTest, DestroyFromItsOwnOnDestroyOnlyLogs)
{
    // The pcall keeps any error from the nested call out of the handler, and the counter shows
    // that the handler isn't entered again.
    LogCapture log;
    run("calls = 0 w = UIWidget.create() w:setId('w') "
        "w.onDestroy = function(self) calls = calls + 1 pcall(self.destroy, self) end "
        "w:destroy()");
    EXPECT_EQ(runString("return tostring(calls)"), "1");
    const auto warnings = log.messages(Fw::LogWarning);
    ASSERT_EQ(warnings.size(), 1u) << log.all();
    EXPECT_TRUE(warnings[0].starts_with("Attempt to destroy widget 'w' (")) << warnings[0];
}

// Trees as deep as a module may build: a chain of 100,000 widgets is built in linear time,
// destroyed, and another one dropped without destroy, without recursing once per level.
TEST_F(UIWidgetTreeTest, DeepChainsAreTornDownAndReleased)
{
    constexpr int Depth = 100000;
    for (const bool destroyed : {true, false}) {
        SCOPED_TRACE(destroyed ? "destroy" : "dropped");
        UIWidgetPtr root = UIWidget::create();
        std::weak_ptr<UIWidget> deepest;
        {
            // This handle and the loop's own go out of scope with the block, leaving the chain
            // held from the root down. A handle left over would keep the deepest widget alive and
            // spoil the checks below.
            UIWidgetPtr previous = root;
            for (int i = 0; i < Depth; ++i) {
                auto widget = UIWidget::create();
                widget->setParent(previous);
                previous = widget;
            }
            deepest = previous;
        }
        // Proves that the chain was really linked: otherwise the deepest widget would be gone
        // already and the later checks would mean nothing.
        ASSERT_FALSE(deepest.expired());
        if (destroyed) {
            root->destroy();
            // Polled while root is still held, so the chain has to come apart through destroy and
            // not through the release of its top.
            g_dispatcher.poll();
            EXPECT_TRUE(deepest.expired()) << "the deepest widget outlived the destroyed chain";
        }
        std::weak_ptr<UIWidget> top = root;
        root.reset();
        g_dispatcher.poll();
        // Lua frees an object with a finalizer in a cycle after the one that finalizes it, hence
        // two collections.
        run("collectgarbage() collectgarbage()");
        EXPECT_TRUE(top.expired());
        EXPECT_TRUE(deepest.expired());
    }
}

// A layout points back at its widget weakly: a widget with children, dropped without
// destroy, is released with them.
TEST_F(UIWidgetTreeTest, AWidgetWithALayoutDroppedWithoutDestroyIsReleased)
{
    auto widget = UIWidget::create();
    auto child = UIWidget::create();
    widget->addChild(child);
    // The anchor ties the child to its parent through the layout, so a strong link among the three
    // would show up as a leak.
    child->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    ASSERT_NE(widget->getLayout(), nullptr);
    const std::weak_ptr<UIWidget> weakWidget = widget;
    const std::weak_ptr<UIWidget> weakChild = child;
    const std::weak_ptr<UILayout> weakLayout = widget->getLayout();
    // Lets the events queued by the building run first, while the local handles still exist.
    g_dispatcher.poll();
    // The parent still holds the child after this, so both are released through the parent on the
    // next line.
    child.reset();
    widget.reset();
    g_dispatcher.poll();
    // Scripts saw the widget through its layout's event: their handles go with the collection.
    run("collectgarbage() collectgarbage()");
    EXPECT_TRUE(weakWidget.expired());
    EXPECT_TRUE(weakChild.expired());
    EXPECT_TRUE(weakLayout.expired());
}

TEST_F(UIWidgetTreeTest, DestroyChildrenAndRemoveChildrenEmptyTheWidget)
{
    const auto layout = std::make_shared<RecordingLayout>(nullptr);
    parent->setLayout(layout);
    run("p:removeChildren()");
    EXPECT_EQ(childIds(parent), "");
    EXPECT_EQ(layout->removed, 3);
    // Updates may be held back during a bulk removal, but they have to be enabled again
    // afterwards.
    EXPECT_FALSE(layout->isUpdateDisabled());
    for (const char* id : {"a", "b", "c"}) {
        // Removing only detaches: the widgets stay usable, and two of them are added again below.
        EXPECT_EQ(global(id)->getParent(), nullptr) << id;
        EXPECT_FALSE(global(id)->isDestroyed()) << id;
    }

    run("p:addChild(a) p:addChild(b)");
    run("p:destroyChildren()");
    EXPECT_EQ(childIds(parent), "");
    // The counter runs on from the first part: 3 removed plus 2 destroyed.
    EXPECT_EQ(layout->removed, 5);
    EXPECT_FALSE(layout->isUpdateDisabled());
    EXPECT_TRUE(global("a")->isDestroyed());
    EXPECT_EQ(global("a")->getChildIndexInParent(), -1);
    EXPECT_EQ(parent->getChildByIdEntry("b"), nullptr);
    EXPECT_TRUE(runBool("return p.a == nil and p.b == nil"));
}

// One refused script call with the start of its message, the level it is logged at, and whether a
// Lua stack traceback follows the message.
struct RefusalCase
{
    const char* call;
    const char* message;
    Fw::LogLevel level;
    bool traced;
};

TEST_F(UIWidgetTreeTest, RefusedCallsLogTheirMessageAndChangeNothing)
{
    // The grandchild "g" gives the cycle cases a depth of two: "p" can be refused by its child and
    // by a widget further down.
    run("dead = UIWidget.create() dead:destroy() g = UIWidget.create() g:setId('g') a:addChild(g)");
    // The three reorderChildren cases each break one rule: too few entries, the right number with
    // "a" twice and "c" absent, and the right number with a widget that isn't a child. The rest
    // cover null, destroyed, repeated and unknown children, and cycles through addChild,
    // insertChild and setParent.
    const RefusalCase cases[] = {
        {"p:addChild(nil)", "attempt to add a null child into a UIWidget", Fw::LogWarning, true},
        {"p:addChild(dead)", "attempt to add a destroyed child into a UIWidget", Fw::LogWarning, true},
        {"p:addChild(b)", "attempt to add a child again into a UIWidget", Fw::LogWarning, true},
        {"p:insertChild(1, nil)", "attempt to insert a null child into a UIWidget", Fw::LogWarning, true},
        {"p:insertChild(1, b)", "attempt to insert a child again into a UIWidget", Fw::LogWarning, true},
        // A parent cycle would make every walk up the tree run until the stack overflows.
        {"p:addChild(p)", "attempt to add the UIWidget 'p' into itself", Fw::LogWarning, true},
        {"a:addChild(p)", "attempt to add the UIWidget 'p' into 'a', which lies inside it", Fw::LogWarning, true},
        {"g:insertChild(1, p)", "attempt to insert the UIWidget 'p' into 'g', which lies inside it", Fw::LogWarning,
         true},
        {"g:insertChild(0, g)", "attempt to insert the UIWidget 'g' into itself", Fw::LogWarning, true},
        {"p:setParent(g)", "attempt to add the UIWidget 'p' into 'g', which lies inside it", Fw::LogWarning, true},
        {"a:setParent(a)", "attempt to add the UIWidget 'a' into itself", Fw::LogWarning, true},
        {"p:removeChild(s)", "attempt to remove an unknown child from a UIWidget", Fw::LogError, true},
        {"p:lowerChild(s)", "cannot find child", Fw::LogError, true},
        {"p:raiseChild(s)", "cannot find child", Fw::LogError, true},
        {"p:moveChildToIndex(s, 2)", "cannot find child", Fw::LogError, true},
        {"p:reorderChildren({a, b})", "Invalid parameter for reorderChildren", Fw::LogError, false},
        {"p:reorderChildren({a, a, b})", "Invalid parameter for reorderChildren", Fw::LogError, false},
        {"p:reorderChildren({a, b, s})", "Invalid parameter for reorderChildren", Fw::LogError, false},
    };
    // The family isn't rebuilt between cases, since a refused call must leave it as it was. A call
    // that did change something fails its own checks below.
    for (const auto& c : cases) {
        LogCapture log;
        run(c.call);
        // Only lines of the expected level are counted, so a message logged at another level fails
        // the size check.
        const auto lines = log.messages(c.level);
        ASSERT_EQ(lines.size(), 1u) << c.call << "\n" << log.all();
        EXPECT_TRUE(lines[0].starts_with(c.message)) << c.call << ": " << lines[0];
        EXPECT_EQ(lines[0].find("stack traceback") != std::string::npos, c.traced) << c.call << ": " << lines[0];
        EXPECT_EQ(childIds(parent), "a b c") << c.call;
        EXPECT_TRUE(indexesMatchPositions(parent)) << c.call;
        EXPECT_EQ(global("s")->getParent(), nullptr) << c.call;
        EXPECT_EQ(childIds(global("a")), "g") << c.call;
        // After an accepted cycle this walk would not end; here it climbs from "g" through "a" to
        // "p".
        EXPECT_EQ(global("g")->getRootParent(), parent) << c.call << ": a walk up the tree ends at the root";
    }

    // Empty handles and a destroyed parent are silent.
    LogCapture log;
    // The index 9 lies outside the children, yet a nil child is dropped before the index is
    // judged, so no error is logged.
    run("p:lowerChild(nil) p:raiseChild(nil) p:moveChildToIndex(nil, 9) dead:lowerChild(s) dead:raiseChild(s)");
    EXPECT_TRUE(log.empty()) << log.all();
}

TEST_F(UIWidgetTreeTest, RemovingTheFocusedChildHandsTheFocusOnByThePolicy)
{
    run("p:focusChild(b, 1)");
    ASSERT_EQ(parent->getFocusedChild(), global("b"));
    // The focus is cleared first, so the backward scan starts from the last child.
    run("p:removeChild(b)");
    // After "b" has gone, "a" and "c" remain and the scan from the end meets "c" first.
    EXPECT_EQ(parent->getFocusedChild(), global("c"));
    run("p:removeChild(c)");
    EXPECT_EQ(parent->getFocusedChild(), global("a"));

    run("p:setAutoFocusPolicy(0) p:removeChild(a)");
    EXPECT_EQ(parent->getFocusedChild(), nullptr);
}

TEST_F(UIWidgetTreeTest, SetLayoutMovesTheChildrenAndRefusesNil)
{
    const auto layout = std::make_shared<RecordingLayout>(nullptr);
    // Held here so that the replaced layout can still be examined after the widget lets go of it.
    const UILayoutPtr old = parent->getLayout();
    // The class has to be known to Lua before an object of it is pushed; it is registered as
    // derived from UILayout, the type setLayout works with.
    g_lua.registerClass<RecordingLayout, UILayout>();
    push_luavalue(UILayoutPtr(layout));
    g_lua.setGlobal("recording");
    run("p:setLayout(recording)");
    // All three children are handed to the new layout, and the old one loses its link to the
    // widget.
    EXPECT_EQ(layout->added, 3);
    EXPECT_EQ(layout->getParentWidget(), parent);
    EXPECT_EQ(old->getParentWidget(), nullptr);
    EXPECT_EQ(parent->getLayout(), layout);
    // Both layouts have to accept updates again after the exchange, the old one included.
    EXPECT_FALSE(layout->isUpdateDisabled());
    EXPECT_FALSE(old->isUpdateDisabled());

    // A nil layout raises a script error and isn't merely logged, so run throws. Reaching the line
    // after it counts as a failure.
    try {
        run("p:setLayout(nil)");
        ADD_FAILURE() << "setLayout(nil) raised no script error";
    } catch (const LuaException& e) {
        EXPECT_NE(std::string(e.what()).find("attempt to set a nil layout to a widget"), std::string::npos) << e.what();
    }
    // The refused call leaves the recording layout in place.
    EXPECT_EQ(parent->getLayout(), layout);
}

} // namespace
