#include "framework/klml/klmlparser.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <streambuf>

#include "klmltesting.h"

TEST(KLMLParser, ReadsTheExampleDocument)
{
    const auto doc = parseText(exampleText, "/ui/example.klui");
    EXPECT_EQ(doc->source(), "/ui/example.klui");
    EXPECT_EQ(describe(doc), "[] <>\n"
                             "  [Panel] <>\n"
                             "    [size] unique <10 20>\n"
                             "    [&pad] unique <4>\n"
                             "    [margin] unique <4>\n"
                             "    [colors] unique <>\n"
                             "      [] <red>\n"
                             "      [] <green>\n"
                             "    [title] unique <Main>\n"
                             "    [note] unique <first line\nsecond line\n>\n"
                             "    [hidden] unique null <>\n"
                             "  [item] <>\n"
                             "  [item] <>\n");
    const auto panel = doc->at("Panel");
    EXPECT_EQ(panel->at("title")->rawValue(), "\"Main\"");
    EXPECT_EQ(panel->at("size")->source(), "/ui/example.klui:2");
    EXPECT_EQ(panel->at("note")->source(), "/ui/example.klui:8");
    EXPECT_EQ(doc->atIndex(2)->source(), "/ui/example.klui:13");
    EXPECT_FALSE(panel->get("hidden")) << "null nodes are skipped by lookups";
    EXPECT_TRUE(doc->globalVariables().empty()) << "&pad is local to Panel";
}

TEST(KLMLParser, SyntaxErrorsCarrySourceAndLine)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases{
        {"indented first line", "  a: 1\n",
         "KLML error in '/test.klml' at line 1: orphaned node detected (indentation error?): 'a'"},
        {"indented after comments", "// c\n# d\n  b\n",
         "KLML error in '/test.klml' at line 3: orphaned node detected (indentation error?): 'b'"},
        {"odd indentation", "a\n   b\n", "KLML error in '/test.klml' at line 2: must indent every 2 spaces"},
        {"odd comment indentation", "a\n   // note\n",
         "KLML error in '/test.klml' at line 2: must indent every 2 spaces"},
        {"tab indentation", "a\n  \tb\n",
         "KLML error in '/test.klml' at line 2: indentation with tabs are not allowed"},
        {"leading tab", "\tb\n", "KLML error in '/test.klml' at line 1: indentation with tabs are not allowed"},
        {"two levels deeper", "a\n  b\n      c\n",
         "KLML error in '/test.klml' at line 3: invalid indentation depth, are you indenting correctly?"},
        {"orphan block", "x: 1\n  \n  \n    y: |\n      t\n",
         "KLML error in '/test.klml' at line 4: invalid indentation depth, are you indenting correctly?"},
        {"line after block", "a: |\n  t\n b\n", "KLML error in '/test.klml' at line 3: must indent every 2 spaces"},
        {"orphan holding a block", "  a: |\n    t\n    u\nb\n",
         "KLML error in '/test.klml' at line 3: orphaned node detected (indentation error?): 'a'"},
    };
    for (const auto& c : cases) EXPECT_EQ(parseError(c.text), c.error) << c.name;

    EXPECT_EQ(parseError("  a\n", ""), "KLML error: orphaned node detected (indentation error?): 'a'")
        << "without a source the line is not shown";
}

TEST(KLMLParser, UnreadableStreamIsAnError)
{
    std::istringstream in("a: 1");
    in.setstate(std::ios::failbit);
    try {
        KLMLDocument::parse(in, "/broken.klml");
        FAIL() << "a failed stream must not parse";
    } catch (const KLMLException& e) {
        EXPECT_STREQ(e.what(), "KLML error in '/broken.klml': cannot read from input stream");
    }
}

TEST(KLMLParser, CommentsMayIndentToAnyEvenDepth)
{
    const auto doc = parseText("a\n      // deep comment\n  b\n# top\n  c\n");
    EXPECT_EQ(describe(doc), "[] <>\n  [a] <>\n    [b] <>\n    [c] <>\n");
}

TEST(KLMLParser, SeparatorsTagsAndValues)
{
    struct Case
    {
        std::string line;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"a:b", "[a] unique <b>"},
        {"a : b", "[a] unique <b>"},
        {"a:", "[a] unique <>"},
        {"a", "[a] <>"},
        {":x", "[] <x>"},
        {"a: b: c", "[a] unique <b: c>"},
        {"a: x // not a comment", "[a] unique <x // not a comment>"},
        {"k: v \t\r", "[k] unique <v>"},
        {"- x: y", "[] <x: y>"},
        {"-plain", "[] <plain>"},
        {"https://example.org/path: v", "[https://example.org/path] unique <v>"},
        {"https://example.org/path:", "[https://example.org/path] unique <>"},
        {"http://host:8080/p", "[http://host:8080/p] <>"},
        {"http://host:8080/p:\tv", "[http://host:8080/p] unique <v>"},
        {"https://", "[https://] <>"},
        {"hidden: ~", "[hidden] unique null <>"},
        {"raw: \"q\\n\"", "[raw] unique <q\n>"},
    };
    for (const auto& [line, expected] : cases) {
        const auto doc = parseText(line + "\n");
        ASSERT_EQ(doc->size(), 1) << line;
        EXPECT_EQ(describe(doc->atIndex(0)), expected + "\n") << line;
    }

    const auto items = parseText("- x: y\n- x: y\n");
    EXPECT_EQ(items->size(), 2);
    EXPECT_TRUE(items->atIndex(0)->isUnique());
}

// Line feeds and colons are looked for many bytes at a time: one that lies past the end of a
// line, in the lines after it or past the end of the text, is not that line's, whatever the
// lengths of the lines and wherever the text ends.
TEST(KLMLParser, LinesAndSeparatorsAtAnyLength)
{
    std::string text;
    std::string expected = "[] <>\n";
    for (std::size_t n = 1; n <= 40; ++n) {
        const std::string plain(n, 'p');
        const std::string tag(n, 't');
        const std::string value(41 - n, 'v');
        const std::string pair = plain + "\n" + tag + ":" + value + "\n" + tag + "x:  " + value + "\n";
        const std::string pairExpected =
            "  [" + plain + "] <>\n  [" + tag + "] unique <" + value + ">\n  [" + tag + "x] unique <" + value + ">\n";
        text += pair;
        expected += pairExpected;
        // Alone the text ends soon after the line, with its last line feed or without it.
        EXPECT_EQ(describe(parseText(pair)), "[] <>\n" + pairExpected) << n;
        EXPECT_EQ(describe(parseText(pair.substr(0, pair.size() - 1))), "[] <>\n" + pairExpected) << n;
        EXPECT_EQ(describe(parseText(plain)), "[] <>\n  [" + plain + "] <>\n") << n;
    }
    EXPECT_EQ(describe(parseText(text)), expected);
}

// Indentation is counted many bytes at a time too: deep levels, their errors, blank lines of
// spaces and deep blocks read as shallow ones do, up to the end of the text.
TEST(KLMLParser, IndentationAtAnyDepth)
{
    constexpr int Depth = 20;
    std::string text;
    std::string expected = "[] <>\n";
    for (int depth = 0; depth <= Depth; ++depth) {
        const std::string indent(2 * static_cast<std::size_t>(depth), ' ');
        text += indent + fmt::format("n{}\n", depth) + std::string(2 * static_cast<std::size_t>(depth) + 1, ' ') + "\n";
        expected += indent + fmt::format("  [n{}] <>\n", depth);
    }
    const std::string deep(2 * Depth, ' ');
    text += deep + "note: |-\n" + deep + "    a\n" + deep + "  \tb\n" + deep;
    expected += deep + "  [note] unique <  a\n\tb>\n";
    EXPECT_EQ(describe(parseText(text)), expected);
    EXPECT_EQ(describe(parseText(text + "\nback: 1")), expected + "  [back] unique <1>\n");

    struct Case
    {
        std::string text;
        std::string error;
    };
    const auto chain = [](int levels) {
        std::string out;
        for (int depth = 0; depth < levels; ++depth)
            out += std::string(2 * static_cast<std::size_t>(depth), ' ') + fmt::format("n{}\n", depth);
        return out;
    };
    const std::string at = "KLML error in '/test.klml' at line ";
    const std::vector<Case> cases{
        {chain(9) + std::string(17, ' ') + "x\n", at + "10: must indent every 2 spaces"},
        {chain(9) + std::string(16, ' ') + "\tx\n", at + "10: indentation with tabs are not allowed"},
        {chain(9) + std::string(33, ' ') + "x\n", at + "10: must indent every 2 spaces"},
        {chain(9) + std::string(20, ' ') + "x\n" + std::string(64, '-'), at + "10: invalid indentation depth, are you indenting correctly?"},
        {chain(9) + std::string(17, ' ') + "x", at + "10: must indent every 2 spaces"},
    };
    for (const auto& [text, error] : cases) EXPECT_EQ(parseError(text), error) << text;
}

TEST(KLMLParser, InlineLists)
{
    struct Case
    {
        std::string line;
        std::vector<std::string> items;
    };
    const std::vector<Case> cases{
        {"tags: []", {}},
        {"tags: [a,,b]", {"a", "b"}},
        {"tags: [ a , b ]", {"a", "b"}},
        {"tags: [a, ,b]", {"a", "", "b"}},
        {"tags: [\"x\"]", {"\"x\""}},
    };
    for (const auto& [line, items] : cases) {
        const auto node = parseText(line)->at("tags");
        EXPECT_TRUE(node->isUnique());
        EXPECT_EQ(node->rawValue(), "") << line;
        std::vector<std::string> values;
        for (const auto& child : node->children()) {
            EXPECT_EQ(child->tag(), "");
            values.push_back(child->rawValue());
        }
        EXPECT_EQ(values, items) << line;
    }
}

TEST(KLMLParser, BlockValues)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string value;
    };
    const std::vector<Case> cases{
        {"clip", "b: |\n  x\n\n\nnext\n", "x\n"},
        {"keep", "b: |+\n  x\n\n\nnext\n", "x\n\n\n"},
        {"strip", "b: |-\n  x\n\n\nnext\n", "x"},
        {"empty clip", "b: |\nnext\n", "\n"},
        {"empty strip", "b: |-\nnext\n", ""},
        {"extra spaces kept", "b: |\n     x\n", "   x\n"},
        {"tabs after the indent", "b: |-\n  \tx\n  y  \n", "\tx\ny  "},
        {"carriage returns kept", "b: |-\r\n  x\r\n  y\r\n", "x\r\ny\r"},
        {"inner blank lines", "b: |-\n  x\n\n  y\n", "x\n\ny"},
        {"keep at end of file", "b: |+\n  x\n", "x\n\n"},
        {"keep without final line feed", "b: |+\n  x", "x\n"},
        {"deeper lines are text", "b: |-\n  c: 1\n    d\n", "c: 1\n  d"},
        {"a line feed keeps special text plain", "b: |\n  ~\n", "~\n"},
    };
    for (const auto& c : cases) {
        const auto doc = parseText(c.text);
        const auto block = doc->get("b");
        ASSERT_TRUE(block) << c.name;
        EXPECT_EQ(block->rawValue(), c.value) << c.name;
        EXPECT_EQ(block->size(), 0) << c.name;
    }

    // The block's text is the value, read like any other: "~" is null, brackets a list.
    const auto special = parseText("n: |-\n  ~\nl: |-\n  [a, b]\nt: |+\n  [a]\n");
    EXPECT_EQ(describe(special), "[] <>\n  [n] unique null <>\n  [l] unique <>\n    [] <a>\n    [] <b>\n"
                                 "  [t] unique <[a]\n\n>\n");

    const auto nested = parseText("a\n  b: |\n    one\n    two\n  c: 3\nd\n");
    EXPECT_EQ(describe(nested), "[] <>\n  [a] <>\n    [b] unique <one\ntwo\n>\n    [c] unique <3>\n  [d] <>\n");
    EXPECT_EQ(nested->at("a")->at("c")->source(), "/test.klml:5") << "line count goes on after a block";
}

TEST(KLMLParser, RepeatedUniqueTagReplacesEarlierEntryEntirely)
{
    const auto doc = parseText("a: 1\n  x: 1\nb\na: 2\n  y: 2\n");
    EXPECT_EQ(describe(doc), "[] <>\n  [a] unique <2>\n    [y] unique <2>\n  [b] <>\n");
    EXPECT_EQ(doc->at("a")->source(), "/test.klml:4");
}

TEST(KLMLParser, EmptyInputGivesEmptyDocument)
{
    for (const std::string text : {"", "\n", "\n\n  \n", "// only a comment"}) {
        const auto doc = parseText(text);
        EXPECT_EQ(doc->size(), 0) << text;
    }
}

// Long sibling lists take a faster path in the parser; it must give what addChild gives.
TEST(KLMLParser, ManySiblingsFollowTheAddChildRules)
{
    std::string text = "wide\n";
    auto expected = KLMLNode::create();
    expected->setTag("wide");
    for (int i = 0; i < 400; ++i) {
        // Plain repeats, unique repeats, plain after unique, unique after plain, list items.
        const int kind = (i * 7) % 5;
        const std::string tag = fmt::format("t{}", (i * 13) % 37);
        auto node = KLMLNode::create();
        if (kind == 4) {
            text += fmt::format("  - {}\n", i);
            node->setValue(std::to_string(i));
        } else if (kind % 2 == 0) {
            text += fmt::format("  {}\n", tag);
            node->setTag(tag);
        } else {
            text += fmt::format("  {}: {}\n", tag, i);
            node->setTag(tag);
            node->setValue(std::to_string(i));
            node->setUnique(true);
        }
        expected->addChild(node);
    }
    const auto parsed = parseText(text)->at("wide");
    EXPECT_EQ(describe(parsed), describe(expected));
}

// A long list's siblings are checked against each other in one pass once the parser has
// left the list; the tree must be what the rules give when every node is added as read.
TEST(KLMLParser, LongListsFollowTheAddChildRulesAtAnyDistance)
{
    std::mt19937 random(20251218);
    const auto pick = [&random](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
    std::string text;
    PlainNode expected;
    int keys = 0;
    const auto children = [&](std::size_t parent, int count, int tags) {
        for (int i = 0; i < count; ++i) {
            PlainNode child{fmt::format("c{}", pick(tags)), std::to_string(i), pick(3) != 0, {}};
            text += child.unique ? fmt::format("  {}: {}\n", child.tag, child.value) : fmt::format("  {}\n", child.tag);
            if (!child.unique) child.value.clear();
            plainAdd(expected.children[parent].children, child);
        }
    };
    for (int line = 0; line < 12000; ++line) {
        const int kind = pick(100);
        const std::string key = fmt::format("key{}", kind < 85 ? keys++ : pick(keys + 1));
        const std::string value = fmt::format("v{}", line);
        std::size_t at = 0;
        if (kind < 90) {
            // A new key, or one from anywhere before with a value.
            text += fmt::format("{}: {}\n", key, value);
            at = plainAdd(expected.children, {key, value, true, {}});
        } else if (kind < 93) {
            text += key + "\n";
            at = plainAdd(expected.children, {key, "", false, {}});
        } else if (kind < 95) {
            // Plain repeats, which stay side by side.
            text += "item\n";
            at = plainAdd(expected.children, {"item", "", false, {}});
        } else if (kind < 97) {
            // Children before the node is added: it combines with the one it replaces.
            text += fmt::format("{}: [a{}, b]\n", key, line);
            at = plainAdd(expected.children, {key, "", true, {{"", "a" + std::to_string(line)}, {"", "b"}}});
        } else if (kind < 98) {
            text += fmt::format("- {}\n", value);
            at = plainAdd(expected.children, {"", value, false, {}});
            continue;
        } else {
            text += fmt::format("{}: {}\n", key, value);
            at = plainAdd(expected.children, {key, value, true, {}});
        }
        // Some nodes get children of their own, a few a list long enough to be indexed too.
        if (pick(8) == 0) children(at, pick(10) == 0 ? 60 : 1 + pick(3), pick(10) == 0 ? 80 : 4);
    }
    const auto doc = parseText(text);
    ASSERT_GT(doc->size(), 9000);
    EXPECT_EQ(describe(doc), describePlain(expected));
}

TEST(KLMLParser, RepeatsFarBackAmongTensOfThousandsOfKeys)
{
    constexpr int Keys = 30000;
    std::string text;
    for (int i = 0; i < Keys; ++i) {
        text += fmt::format("key{}: v{}\n", i, i);
        if (i == 0) text += "  a: 1\n";
        if (i == 7) text += "  b: 2\n";
    }
    // A value replaces the first key whole, its child too, a plain tag the sixth, and a list
    // combines with the eighth's child.
    text += "key0: last\n  z: 9\nkey5\nkey7: [x]\n";
    const auto doc = parseText(text);

    ASSERT_EQ(doc->size(), Keys);
    EXPECT_EQ(describe(doc->atIndex(0)), "[key0] unique <last>\n  [z] unique <9>\n");
    EXPECT_EQ(describe(doc->atIndex(5)), "[key5] unique <>\n");
    EXPECT_EQ(describe(doc->atIndex(7)), "[key7] unique <v7>\n  [b] unique <2>\n  [] <x>\n");
    EXPECT_EQ(doc->atIndex(Keys - 1)->tag(), fmt::format("key{}", Keys - 1));
    EXPECT_EQ(doc->at("key0")->source(), fmt::format("/test.klml:{}", Keys + 3));

    // The parsed list goes on following the rules when it is changed afterwards.
    doc->writeAt("key9", "again");
    doc->writeAt("new", "n");
    ASSERT_EQ(doc->size(), Keys + 1);
    EXPECT_EQ(describe(doc->atIndex(9)), "[key9] unique <again>\n");
    EXPECT_EQ(doc->atIndex(Keys)->tag(), "new");
}

namespace {

// Takes and writes over the memory just freed, so that a node still pointing
// into it reads the pattern instead of its own text.
void overwriteFreedMemory()
{
    std::vector<std::unique_ptr<char[]>> blocks;
    for (const std::size_t size : {24, 48, 64, 96, 160, 4096, 16384, 65536}) {
        for (int i = 0; i < 64; ++i) {
            blocks.emplace_back(new char[size]);
            std::memset(blocks.back().get(), 0x5a, size);
        }
    }
}

// Hands its text out a few bytes at a time, as a socket or a file read in parts does.
class TrickleBuffer : public std::streambuf
{
public:
    explicit TrickleBuffer(std::string text) : m_text(std::move(text)) {}

protected:
    int_type underflow() override
    {
        if (m_next >= m_text.size()) return traits_type::eof();
        const std::size_t piece = std::min<std::size_t>(3, m_text.size() - m_next);
        char* const start = m_text.data() + m_next;
        setg(start, start, start + piece);
        m_next += piece;
        return traits_type::to_int_type(*start);
    }

private:
    std::string m_text;
    std::size_t m_next{0};
};

} // namespace

// A parse's nodes share their memory and file name; any one of them, and any
// copy made from them, must stay whole after the document and the text are gone.
TEST(KLMLParser, NodesOutliveTheirDocumentAndText)
{
    KLMLNodePtr window;
    KLMLNodePtr label;
    KLMLNodePtr list;
    KLMLNodePtr clone;
    {
        // "a" is replaced while the text is read, with a child: nodes die before the parse ends.
        std::string text = "Window\n  a: 1\n    x: 1\n  a: 2\n    y: 2\n  Label\n"
                           "    text: \"a value longer than a short string\"\n  list: [one, two]\n";
        std::istringstream in(text);
        auto doc = KLMLDocument::parse(in, "/ui/kept.klui");
        std::fill(text.begin(), text.end(), '#');
        window = doc->at("Window");
        label = window->at("Label");
        list = window->at("list");
        clone = window->clone();
    }
    window.reset();
    overwriteFreedMemory();

    EXPECT_EQ(describe(label), "[Label] <>\n  [text] unique <a value longer than a short string>\n");
    EXPECT_EQ(label->at("text")->source(), "/ui/kept.klui:7");
    EXPECT_EQ(describe(list), "[list] unique <>\n  [] <one>\n  [] <two>\n");
    EXPECT_EQ(list->atIndex(0)->source(), "") << "list items are written in without a source";
    EXPECT_EQ(describe(clone), "[Window] <>\n  [a] unique <2>\n    [y] unique <2>\n  [Label] <>\n"
                               "    [text] unique <a value longer than a short string>\n"
                               "  [list] unique <>\n    [] <one>\n    [] <two>\n");
    EXPECT_EQ(clone->at("a")->at("y")->source(), "/ui/kept.klui:5");

    // A parsed node given another source holds that one itself.
    {
        auto other = KLMLNode::create();
        other->setTag("other");
        other->setSource("/elsewhere.klml");
        label->copy(other);
    }
    overwriteFreedMemory();
    EXPECT_EQ(label->source(), "/elsewhere.klml");
    EXPECT_EQ(clone->source(), "/ui/kept.klui:1");
}

// Long texts and child lists of parsed nodes lie in their parse's memory, which later
// allocations take once every node of the parse is gone: copies hold texts of their own.
TEST(KLMLParser, CopiesOfParsedNodesHoldTheirOwnText)
{
    const auto boxText = [](char fill) {
        std::string text = "Box\n";
        for (int i = 0; i < 80; ++i) text += fmt::format("  key{}: {}\n", i, std::string(14 + i % 4, fill));
        return text + "  items: [" + std::string(18, fill) + ", b]\n";
    };
    const auto clone = [&] { return parseText(boxText('a'))->at("Box")->clone(); }();
    const auto copied = KLMLNode::create();
    copied->copy(parseText(boxText('a'))->at("Box"));
    overwriteFreedMemory();
    const auto second = parseText(boxText('z'));

    for (const auto& node : {clone, copied}) {
        ASSERT_EQ(node->size(), 81);
        for (int i = 0; i < 80; ++i) {
            EXPECT_EQ(node->atIndex(i)->tag(), fmt::format("key{}", i));
            EXPECT_EQ(node->atIndex(i)->rawValue(), std::string(14 + i % 4, 'a')) << i;
        }
        EXPECT_EQ(node->at("items")->atIndex(0)->rawValue(), std::string(18, 'a'));
    }
}

// A parsed node's list and texts stay whole when it changes after the parse, alone or not.
TEST(KLMLParser, ParsedNodesChangeAfterTheParse)
{
    KLMLNodePtr box;
    {
        const auto doc = parseText("Box\n  a: 1\n  b: a value longer than fifteen\n  list: [x, y]\n");
        box = doc->at("Box");
    }
    for (int i = 0; i < 70; ++i) box->writeAt(fmt::format("k{}", i), std::to_string(i));
    box->writeAt("a", "replaced");
    // From a view of its own text, in the parse's memory and then in its own.
    box->at("b")->setValue(box->at("b")->rawValue().substr(1));
    box->at("b")->setValue(box->at("b")->rawValue().substr(1));
    box->at("list")->writeIn("z");
    box->removeChild(box->at("k0"));
    overwriteFreedMemory();

    ASSERT_EQ(box->size(), 72);
    EXPECT_EQ(box->atIndex(0)->rawValue(), "replaced");
    EXPECT_EQ(box->at("b")->rawValue(), "value longer than fifteen");
    EXPECT_EQ(describe(box->at("list")), "[list] unique <>\n  [] <x>\n  [] <y>\n  [] <z>\n");
    EXPECT_EQ(box->atIndex(3)->tag(), "k1");
    EXPECT_EQ(box->atIndex(71)->rawValue(), "69");
}

// A stream is read from where it stands to its end, whether its text lies in
// memory or comes a few bytes at a time, and is left at its end.
TEST(KLMLParser, StreamsAreReadFromTheirPositionToTheEnd)
{
    const std::string rest = exampleText + "tail: |-\n  last\n  lines";
    const std::string text = "skipped: 1\n" + rest;
    const auto expected = describe(parseText(rest));

    TrickleBuffer trickle(text);
    std::istream pieces(&trickle);
    std::istringstream held(text);
    std::stringstream written;
    written << text;
    for (std::istream* in : {&pieces, static_cast<std::istream*>(&held), static_cast<std::istream*>(&written)}) {
        std::string first;
        std::getline(*in, first);
        ASSERT_EQ(first, "skipped: 1");
        const auto doc = KLMLDocument::parse(*in, "/test.klml");
        EXPECT_EQ(describe(doc), expected);
        EXPECT_EQ(doc->at("tail")->rawValue(), "last\nlines");
        EXPECT_EQ(doc->at("Panel")->at("size")->source(), "/test.klml:2") << "lines count from the position";
        EXPECT_TRUE(in->eof() && in->fail()) << "the stream is left read to its end";
    }
}
