/*
 * Tests KLMLNode on trees built in code, without the parser. One group covers the tree itself:
 * lookup by tag and index, how addChild() replaces or keeps siblings of the same tag, and how
 * merge, copy, clone and removal act on children. A randomized test runs the same operations on a
 * node and on a simple PlainNode model and compares them after each step. The other group covers
 * value<T>(), which converts a node's text and throws a KLMLException with the node's source when
 * the text does not fit.
 */
#include "framework/klml/klmlnode.h"

#include <algorithm>
#include <functional>
#include <random>

#include "framework/core/color.h"
#include "framework/stdext/point.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/size.h"
#include "klmltesting.h"

namespace {

// The source stays empty, which is why errors from these nodes read "KLML error: ..." with no
// place named.
KLMLNodePtr makeNode(const std::string& tag, const std::string& value = {}, bool unique = false, bool null = false)
{
    auto node = KLMLNode::create();
    node->setTag(tag);
    node->setValue(value);
    node->setUnique(unique);
    node->setNull(null);
    return node;
}

// Walks by index instead of through children(), so null nodes are listed too. Values are raw:
// quotes would show.
std::vector<std::string> tagsAndValues(const KLMLNodePtr& node)
{
    std::vector<std::string> out;
    for (int i = 0; i < node->size(); ++i) out.push_back(node->atIndex(i)->tag() + "=" + node->atIndex(i)->rawValue());
    return out;
}

using Strings = std::vector<std::string>;

} // namespace

// A null child does not hide a later one: the first "x" is null, so get() goes on to the one with
// "2". Null nodes still count in size() and can be reached by index, but children() and
// hasChildren() act as if they were not there.
TEST(KLMLNode, LookupSkipsNullChildren)
{
    auto parent = KLMLNode::create();
    parent->addChild(makeNode("x", "1", false, true));
    parent->addChild(makeNode("x", "2"));
    ASSERT_TRUE(parent->get("x"));
    EXPECT_EQ(parent->get("x")->rawValue(), "2");
    EXPECT_FALSE(parent->get("X")) << "tags compare with case";

    auto onlyNull = KLMLNode::create();
    onlyNull->addChild(makeNode("a", "", false, true));
    onlyNull->addChild(makeNode("b", "", false, true));
    EXPECT_EQ(onlyNull->size(), 2);
    EXPECT_TRUE(onlyNull->children().empty());
    EXPECT_FALSE(onlyNull->hasChildren());
}

TEST(KLMLNode, LookupErrorsNameTheNodeSource)
{
    auto node = makeNode("module");
    node->setSource("/modules/client/client.klmod:2");
    try {
        node->at("name");
        FAIL() << "at() of a missing tag must throw";
    } catch (const KLMLException& e) {
        EXPECT_STREQ(e.what(), "KLML error in '/modules/client/client.klmod:2': child node with tag 'name' not found");
    }

    auto anonymous = KLMLNode::create();
    anonymous->addChild(makeNode("a"));
    EXPECT_EQ(anonymous->atIndex(0)->tag(), "a");
    // One child makes 0 the only valid index, so these are the nearest misses on both sides.
    for (const int index : {-1, 1}) {
        try {
            anonymous->atIndex(index);
            FAIL() << "atIndex(" << index << ") must throw";
        } catch (const KLMLException& e) {
            EXPECT_EQ(std::string(e.what()), fmt::format("KLML error: child node with index '{}' not found", index));
        }
    }
}

// The line is shown only if the document has a source and the line is not negative: 0 is printed,
// -1 leaves it out. A null document is accepted and reads like one without a source.
TEST(KLMLException, DocumentFormShowsSourceAndLine)
{
    auto document = KLMLDocument::create();
    document->setSource("/data/setup");
    EXPECT_STREQ(KLMLException(document, "must indent every 2 spaces", 7).what(),
                 "KLML error in '/data/setup' at line 7: must indent every 2 spaces");
    EXPECT_STREQ(KLMLException(document, "x", 0).what(), "KLML error in '/data/setup' at line 0: x");
    EXPECT_STREQ(KLMLException(document, "x", -1).what(), "KLML error in '/data/setup': x");
    EXPECT_STREQ(KLMLException(KLMLDocument::create(), "x", 3).what(), "KLML error: x");
    EXPECT_STREQ(KLMLException(KLMLDocumentPtr(), "x", 3).what(), "KLML error: x");
}

TEST(KLMLNode, UniqueChildReplacesInPlaceAndDropsSameTagSiblings)
{
    auto list = KLMLNode::create();
    list->addChild(makeNode("first"));
    list->addChild(makeNode("b", "1"));
    list->addChild(makeNode("b", "2"));
    EXPECT_EQ(tagsAndValues(list), (Strings{"first=", "b=1", "b=2"})) << "non-unique same-tag nodes coexist";
    list->addChild(makeNode("last"));
    // The unique newcomer takes the place of "b=1" at index 1 and removes "b=2", so "last" moves
    // from index 3 to 2.
    list->addChild(makeNode("b", "3", true));
    EXPECT_EQ(tagsAndValues(list), (Strings{"first=", "b=3", "last="}));
    list->addChild(makeNode("b", "4"));
    EXPECT_EQ(tagsAndValues(list), (Strings{"first=", "b=4", "last="}))
        << "a unique sibling is replaced by any same tag";
    // The node with "4" was added as a plain one: replacing a unique node makes the newcomer
    // unique as well.
    EXPECT_TRUE(list->atIndex(1)->isUnique());

    // Plain, unique, plain: the new unique node takes the first one's place.
    auto parent = KLMLNode::create();
    parent->addChild(makeNode("first"));
    for (const char* value : {"plain1", "unique", "plain2"}) parent->addChild(makeNode("a", value));
    // The flag is set only after adding. Had the node been unique from the start, addChild() would
    // have replaced "plain1" with it and this order could not arise. Index 2 is the second "a",
    // after "first" and "plain1".
    parent->atIndex(2)->setUnique(true);
    parent->addChild(makeNode("tail"));
    auto replacement = makeNode("a", "new", true);
    parent->addChild(replacement);
    EXPECT_EQ(tagsAndValues(parent), (Strings{"first=", "a=new", "tail="}));
    EXPECT_EQ(parent->atIndex(1), replacement);

    auto items = KLMLNode::create();
    items->addChild(makeNode("", "x", true));
    items->addChild(makeNode("", "x", true));
    EXPECT_EQ(items->size(), 2) << "list items are always appended";
}

// When both nodes have children, the old ones come first and the incoming ones are added to them
// by the usual rules: "over" is replaced in place, the two plain "item" nodes stand side by side,
// "added" goes to the end. The incoming node itself stays in the tree, with its own source and
// value.
TEST(KLMLNode, UniqueReplacementOfSubtreesCombinesChildren)
{
    auto parent = KLMLNode::create();
    auto old = makeNode("n", "old", true);
    old->addChild(makeNode("keep", "1", true));
    old->addChild(makeNode("over", "old", true));
    old->addChild(makeNode("item", "o"));
    parent->addChild(makeNode("before"));
    parent->addChild(old);

    auto incoming = makeNode("n", "new", false);
    incoming->setSource("/new:1");
    incoming->addChild(makeNode("over", "new", true));
    incoming->addChild(makeNode("item", "n"));
    incoming->addChild(makeNode("added", "2", true));
    parent->addChild(incoming);

    ASSERT_EQ(parent->size(), 2);
    const auto combined = parent->atIndex(1);
    EXPECT_EQ(combined, incoming);
    EXPECT_EQ(combined->source(), "/new:1");
    EXPECT_EQ(tagsAndValues(combined), (Strings{"keep=1", "over=new", "item=o", "item=n", "added=2"}));

    // Without children on both sides the new node keeps only its own content.
    auto leaf = makeNode("n", "leaf", true);
    parent->addChild(leaf);
    EXPECT_EQ(parent->atIndex(1)->size(), 0);
    EXPECT_EQ(parent->atIndex(1)->rawValue(), "leaf");
}

namespace {

// Children go in through addChild(), so the list must already follow its rules, as one built by
// plainAdd() does; otherwise siblings would be replaced here. The null flag is not carried over.
KLMLNodePtr toNode(const PlainNode& plain)
{
    auto node = makeNode(plain.tag, plain.value, plain.unique);
    for (const PlainNode& child : plain.children) node->addChild(toNode(child));
    return node;
}

} // namespace

// Long child lists find their siblings by tag through an index: every way of adding,
// removing and changing children must leave the same tree as the plain rules do.
TEST(KLMLNode, LongChildListsFollowTheAddChildRules)
{
    // The fixed seed repeats the same steps in each run. The engine's numbers are used directly
    // because the standard library's distributions may differ between platforms.
    std::mt19937 random(20240611);
    const auto pick = [&random](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
    // The serial becomes the value, so a comparison shows which of several nodes with one tag
    // survived. About one node in twenty is a list item without a tag. One in four gets one to
    // three children, whose four possible tags make repeats among them likely.
    const auto freshNode = [&](int serial) {
        PlainNode plain{pick(20) == 0 ? "" : fmt::format("t{}", pick(150)), std::to_string(serial), pick(2) == 0, {}};
        if (pick(4) == 0) {
            for (int i = pick(3); i >= 0; --i)
                plainAdd(plain.children, PlainNode{fmt::format("c{}", pick(4)), std::to_string(i), pick(2) == 0, {}});
        }
        return plain;
    };

    PlainNode expected;
    const auto parent = KLMLNode::create();
    std::size_t largest = 0;
    for (int step = 0; step < 3000; ++step) {
        const int op = pick(20);
        const int size = parent->size();
        // Draws 0 to 13 add, 14 and 15 change a tag, 16 and 17 flip the unique flag, 18 removes
        // and 19 merges. An empty list can only be added to: the branches that pick a child would
        // take a remainder by zero.
        if (op < 14 || size == 0) {
            const PlainNode plain = freshNode(step);
            plainAdd(expected.children, plain);
            parent->addChild(toNode(plain));
        } else if (op < 16) {
            const int at = pick(size);
            // A tag changed in place replaces no sibling, so the list can come to hold pairs that
            // addChild() would not leave, such as two unique nodes with one tag. Later additions
            // must handle those too.
            expected.children[static_cast<std::size_t>(at)].tag = fmt::format("t{}", pick(150));
            parent->atIndex(at)->setTag(expected.children[static_cast<std::size_t>(at)].tag);
        } else if (op < 18) {
            const int at = pick(size);
            expected.children[static_cast<std::size_t>(at)].unique ^= true;
            parent->atIndex(at)->setUnique(expected.children[static_cast<std::size_t>(at)].unique);
        } else if (op < 19) {
            const int at = pick(size);
            expected.children.erase(expected.children.begin() + at);
            parent->removeChild(parent->atIndex(at));
        } else {
            // A whole subtree merged in: the same rules, child by child.
            PlainNode other;
            // The factor of 100 keeps the 40 serials of one merge apart from those of any other
            // merge.
            for (int i = 0; i < 40; ++i) plainAdd(other.children, freshNode(step * 100 + i));
            for (const PlainNode& child : other.children) plainAdd(expected.children, child);
            // merge() also takes over the tag of its argument; here both tags are empty, so only
            // the children matter.
            parent->merge(toNode(other));
        }
        largest = std::max(largest, expected.children.size());
        // Comparing after each step names the operation that broke the tree. Going on would only
        // repeat the difference, so the test stops there.
        ASSERT_EQ(describe(parent), describePlain(expected)) << "step " << step << ", operation " << op;
    }
    EXPECT_GT(largest, 100u) << "the lists grew long enough to be indexed";
}

// merge() takes the other node's tag and source but keeps its own value and flags, and adds copies
// of the children. copy() drops what was there before, so "gone" disappears. Changing a child of a
// clone must leave the original's child alone.
TEST(KLMLNode, MergeCopyAndCloneDoNotShareNodes)
{
    auto other = makeNode("other", "v2", false, false);
    other->setSource("/b:9");
    other->addChild(makeNode("c", "1", true));
    other->addChild(makeNode("z", "", false, true));

    auto target = makeNode("target", "v1", true, true);
    target->setSource("/a:1");
    target->merge(other);
    EXPECT_EQ(target->tag(), "other");
    EXPECT_EQ(target->source(), "/b:9");
    EXPECT_EQ(target->rawValue(), "v1");
    EXPECT_TRUE(target->isUnique());
    EXPECT_TRUE(target->isNull());
    EXPECT_EQ(target->size(), 2) << "null children are merged too";
    EXPECT_NE(target->atIndex(0), other->atIndex(0));

    auto copied = KLMLNode::create();
    copied->addChild(makeNode("gone"));
    copied->copy(other);
    EXPECT_EQ(describe(copied), describe(other));
    EXPECT_EQ(copied->source(), "/b:9");

    const auto cloned = other->clone();
    EXPECT_EQ(describe(cloned), describe(other));
    cloned->atIndex(0)->setValue("changed");
    EXPECT_EQ(other->atIndex(0)->rawValue(), "1");
}

TEST(KLMLNode, WriteInAppendsWriteAtReplaces)
{
    auto node = KLMLNode::create();
    node->writeAt("k", "1");
    node->writeIn("a");
    node->writeAt("k", "2");
    node->writeIn("a");
    EXPECT_EQ(tagsAndValues(node), (Strings{"k=2", "=a", "=a"}));
    node->removeChild(node->atIndex(1));
    // Removal goes by identity, not content: this node looks like the child "k" but is a different
    // object, so nothing is removed.
    node->removeChild(makeNode("k", "2"));
    EXPECT_EQ(tagsAndValues(node), (Strings{"k=2", "=a"}));
}

// An int is an optional minus followed by digits only, and no digits at all count as 0. Blanks, a
// plus sign and quotes are refused, since the conversion reads the raw text and does not strip
// anything.
TEST(KLMLNode, IntegerAndNumberValues)
{
    struct Case
    {
        std::string text;
        bool ok;
        int value;
    };
    for (const auto& [text, ok, value] : std::vector<Case>{{"12", true, 12},
                                                           {"-17", true, -17},
                                                           {"-", true, 0},
                                                           {"", true, 0},
                                                           {"1-2", false, 0},
                                                           {" 12", false, 0},
                                                           {"12 ", false, 0},
                                                           {"\"12\"", false, 0},
                                                           {"+1", false, 0}}) {
        auto node = makeNode("n", text);
        if (ok) {
            EXPECT_EQ(node->value<int>(), value) << text;
            continue;
        }
        try {
            node->value<int>();
            // Records the failure without leaving the test, so the remaining texts are still
            // tried.
            ADD_FAILURE() << "'" << text << "' must not convert to int";
        } catch (const KLMLException& e) {
            EXPECT_EQ(std::string(e.what()),
                      fmt::format("KLML error: failed to cast node value '{}' to type 'int'", text));
        }
    }

    EXPECT_DOUBLE_EQ(makeNode("d", "1.5")->value<double>(), 1.5);
    EXPECT_DOUBLE_EQ(makeNode("d", "-.5")->value<double>(), -0.5);
    EXPECT_FLOAT_EQ(makeNode("d", "2.25")->value<float>(), 2.25f);
    // A number may not start or end with its dot, although "-.5" above is accepted. Exponents are
    // refused too.
    for (const std::string bad : {".5", "5.", "1.2.3", "1e3"})
        EXPECT_THROW(makeNode("d", bad)->value<double>(), KLMLException) << bad;
}

// Only the two lowercase words convert; "True" and "1" throw instead of counting as true or false.
TEST(KLMLNode, BoolValuesAreExact)
{
    EXPECT_TRUE(makeNode("b", "true")->value<bool>());
    EXPECT_FALSE(makeNode("b", "false")->value<bool>());
    auto node = makeNode("b", "True");
    node->setSource("/x:4");
    try {
        node->value<bool>();
        FAIL();
    } catch (const KLMLException& e) {
        EXPECT_STREQ(e.what(), "KLML error in '/x:4': failed to cast node value 'True' to type 'bool'");
    }
    EXPECT_THROW(makeNode("b", "1")->value<bool>(), KLMLException);
}

TEST(KLMLNode, StringValueUnquotesAndResolvesEscapes)
{
    struct Case
    {
        std::string raw;
        std::string expected;
    };
    // Escapes are resolved only within double quotes: a bare a\tb keeps its backslash, and single
    // quotes are ordinary characters. In the case with two backslashes and an n, the first pass
    // leaves one backslash, which then forms a line feed with the n.
    for (const auto& [raw, expected] : std::vector<Case>{
             {"\"a\\tb\"", "a\tb"},
             {"a\\tb", "a\\tb"},
             {"'quoted'", "'quoted'"},
             {"\"", ""},
             {"\"\"", ""},
             {"\"Main\"", "Main"},
             {"\"x\\\\y\"", "x\\y"},
             {"\"say \\\"hi\\\"\"", "say \"hi\""},
             {"\"l1\\nl2\"", "l1\nl2"},
             {"\"it\\'s\"", "it's"},
             {"\"\\\\n\"", "\n"}, // the passes run one after another
             {"plain", "plain"},
         })
        EXPECT_EQ(makeNode("s", raw)->value<std::string>(), expected) << raw;
}

// A null child counts as missing, so "gone" gives the default and not its 7. A child that exists
// but does not convert throws; the default does not cover up a bad value.
TEST(KLMLNode, ValueAtFallsBackOnlyWhenMissing)
{
    auto node = KLMLNode::create();
    node->addChild(makeNode("n", "5", true));
    node->addChild(makeNode("gone", "7", true, true));
    node->addChild(makeNode("bad", "x", true));
    EXPECT_EQ(node->valueAt<int>("n", 1), 5);
    EXPECT_EQ(node->valueAt<int>("missing", 1), 1);
    EXPECT_EQ(node->valueAt<int>("gone", 1), 1);
    EXPECT_EQ(node->valueAt<std::string>("n", "d"), "5");
    EXPECT_TRUE(node->valueAt<bool>("missing", true));
    EXPECT_THROW(node->valueAt<int>("bad", 1), KLMLException);
}

TEST(KLMLNode, GeometryAndColourValues)
{
    const Size size = makeNode("s", "10 20")->value<Size>();
    EXPECT_EQ(size.width(), 10);
    EXPECT_EQ(size.height(), 20);

    // The text holds x, y, width and height. The right and bottom edges are inclusive: 10 + 30 - 1
    // = 39 and 20 + 40 - 1 = 59.
    const Rect rect = makeNode("r", "10 20 30 40")->value<Rect>();
    EXPECT_EQ(rect.left(), 10);
    EXPECT_EQ(rect.top(), 20);
    EXPECT_EQ(rect.right(), 39);
    EXPECT_EQ(rect.bottom(), 59);

    const PointF point = makeNode("p", "1.5 -2")->value<PointF>();
    EXPECT_FLOAT_EQ(point.x, 1.5f);
    EXPECT_FLOAT_EQ(point.y, -2.0f);
    EXPECT_EQ(makeNode("p", "3 4")->value<Point>(), Point(3, 4));

    EXPECT_EQ(makeNode("c", "#ff0000")->value<Color>(), Color(255, 0, 0));

    // The calls return different types, so each is wrapped in a function that drops its result.
    // They cover a number too few, a part that is no number, a blank at the end and a colour with
    // five digits.
    for (const auto& [text, bad] : std::vector<std::pair<std::string, std::function<void(KLMLNodePtr)>>>{
             {"10 20 30", [](KLMLNodePtr n) { n->value<Rect>(); }},
             {"10 20 x", [](KLMLNodePtr n) { n->value<Size>(); }},
             {"1 2 ", [](KLMLNodePtr n) { n->value<Point>(); }},
             {"#12345", [](KLMLNodePtr n) { n->value<Color>(); }},
         })
        EXPECT_THROW(bad(makeNode("v", text)), KLMLException) << text;

    try {
        makeNode("r", "10 20 30")->value<Rect>();
    } catch (const KLMLException& e) {
        // The message names the template type behind Rect, not the short name used in the call.
        EXPECT_STREQ(e.what(), "KLML error: failed to cast node value '10 20 30' to type 'TRect<int>'");
    }
}
