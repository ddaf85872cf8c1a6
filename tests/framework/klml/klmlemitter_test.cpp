/*
 * Checks the text that emit() produces from a KLML tree, and that parsing this text gives the same
 * tree again. The first tests compare exact output for documents and for nodes built by hand, with
 * most care for values that would read differently if written bare. The later ones send many
 * texts, and the files of a seed directory, through expectRoundTrip(), which parses, emits, parses
 * again and compares both the trees and the emitted texts.
 */
#include "framework/klml/klmlemitter.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "klmltesting.h"

TEST(KLMLEmitter, WritesTheExampleDocument)
{
    const auto doc = parseText(exampleText);
    EXPECT_EQ(doc->emit(), "Panel\n"
                           "  size: 10 20\n"
                           "  &pad: 4\n"
                           "  margin: 4\n"
                           "  colors:\n"
                           "    - red\n"
                           "    - green\n"
                           "  title: Main\n"
                           "  note: |\n"
                           "    first line\n"
                           "    second line\n"
                           "  hidden: ~\n"
                           "item\n"
                           "item\n");
}

TEST(KLMLEmitter, NodeFormsAndBlocks)
{
    EXPECT_EQ(KLMLDocument::create()->emit(), "\n");

    auto node = KLMLNode::create();
    node->setTag("note");
    // The end of the value picks the block sign: a final line feed gives "|", none gives "|-" as
    // for "a\nb" below. The empty first line is still written with its indent, and a node's own
    // text ends without a line feed.
    node->setValue("\na\n");
    EXPECT_EQ(node->emit(), "note: |\n  \n  a");
    node->setValue("a\nb");
    EXPECT_EQ(node->emit(), "note: |-\n  a\n  b");

    auto plain = KLMLNode::create();
    plain->setTag("flag");
    EXPECT_EQ(plain->emit(), "flag");
    // With no value, the unique flag alone decides about the colon. Null then outranks both: "~"
    // is written even though a value is set afterwards.
    plain->setUnique(true);
    EXPECT_EQ(plain->emit(), "flag:");
    plain->setNull(true);
    plain->setValue("ignored");
    EXPECT_EQ(plain->emit(), "flag: ~");

    auto list = KLMLNode::create();
    // Items without a tag get a dash, and an empty one gets no blank after it. The child from
    // writeAt has a tag and is written as a pair beside them.
    list->setTag("l");
    list->writeIn("x");
    list->writeIn("");
    list->writeAt("k", "v");
    EXPECT_EQ(list->emit(), "l\n  - x\n  -\n  k: v");
}

TEST(KLMLEmitter, QuotesValuesThatWouldChangeMeaningBare)
{
    // Raw values as stored; the emitter writes their string value.
    struct Case
    {
        std::string value;
        std::string line;
    };
    // Quotes are needed where the whole value is a sign of the syntax, is enclosed in brackets, or
    // has blanks at its ends that would be lost. A lone "[" is no list and stays bare. A stored
    // "$name" in quotes keeps them, since bare it would read as a reference. Two final line feeds,
    // or an inner line of blanks only, are written as escapes in quotes instead of as a block.
    const std::vector<Case> cases{
        {"~", "v: \"~\""},
        {"|", "v: \"|\""},
        {"|-", "v: \"|-\""},
        {"|+", "v: \"|+\""},
        {"[a, b]", "v: \"[a, b]\""},
        {"[", "v: ["},
        {" lead", "v: \" lead\""},
        {"trail\t", "v: \"trail\\t\""},
        {"\"\\\"in quotes\\\"\"", "v: \"\\\"in quotes\\\"\""},
        {"\"\\\"\"", "v: \"\\\"\""},
        {"\"$name\"", "v: \"$name\""},
        {"$unresolved", "v: $unresolved"},
        {"a \"b\" c", "v: a \"b\" c"},
        {"back\\slash", "v: back\\slash"},
        {"C:\\temp", "v: C:\\temp"},
        {"ends\n\n", "v: \"ends\\n\\n\""},
        {"a\n  \nb", "v: \"a\\n  \\nb\""},
    };
    for (const auto& [value, line] : cases) {
        auto node = KLMLNode::create();
        node->setTag("v");
        node->setUnique(true);
        node->setValue(value);
        EXPECT_EQ(node->emit(), line) << value;
    }
}

// Parse, emit, parse again: the same tags, flags, string values and order.
static void expectRoundTrip(const std::string& name, const std::string& text)
{
    const auto first = parseText(text);
    const std::string emitted = first->emit();
    // Declared outside the try block because it is compared below. After a failed parse it is
    // still null, hence the early return.
    KLMLDocumentPtr second;
    try {
        second = parseText(emitted);
    } catch (const KLMLException& e) {
        ADD_FAILURE() << name << ": emitted text does not parse: " << e.what() << "\n" << emitted;
        return;
    }
    // The trees are compared by string value, so the emitter may choose other quotes or another
    // list form than the input had.
    EXPECT_EQ(describe(second), describe(first)) << name << ", emitted:\n" << emitted;
    EXPECT_EQ(second->emit(), emitted) << name << ": emitting is stable";
}

TEST(KLMLEmitter, RoundTripsKeepTheTree)
{
    // Found by the fuzz target: the emitted block value ends in a colon after a URL tag.
    static const char fuzzFound[] = "https://exaroep.mlg/a> v\nhttp://: a> v\nhttp://: v\nhttp://h:8b: |-\n"
                                    "  khQ\xe1'k\xfd\x7f\0\0:8/p:\n- x: y\n:z\nb: |+\n  k\n\nc\n: |-\n  \tx\n";
    struct Case
    {
        const char* name;
        std::string text;
    };
    // The last case needs its length spelled out: its bytes include zeros, at which a conversion
    // from a plain char pointer would stop. The "- 1" leaves out the literal's own terminator.
    const std::vector<Case> cases{
        {"example", "Panel\n  size: 10 20\n  &pad: 4\n  margin: $pad\n  colors: [red, green]\n  title: \"Main\"\n  "
                    "note: |\n    first line\n    second line\n  hidden: ~\nitem\nitem\n"},
        {"plain and unique tags", "a\nb:\nc: 1\na\n"},
        {"list items", "l\n  - one\n  -\n  - x: y\n  :z\n"},
        {"null with children", "n: ~\n  c: 1\n"},
        {"quoted specials", "a: \"~\"\nb: \"|\"\nc: \"|-\"\nd: \"|+\"\ne: \"[x]\"\nf: \"  padded  \"\n"},
        {"quotes inside", "q: \"\\\"x\\\"\"\nr: \"\\\"\"\ns: a\"b\"\nt: 'single'\n"},
        {"escapes", "e: \"tab\\there\"\nf: \"two\\nlines\"\ng: \"back\\\\slash\"\n"},
        {"blocks", "a: |\n  x\n  y\nb: |-\n  x\n\n  y\nc: |+\n  k\n\n\nd: 1\ne: |\n    indented\n"},
        {"keep block at the end", "c: |+\n  k\n\n"},
        {"block with blank-only line", "c: \"a\\n   \\nb\"\n"},
        {"value and children", "p: \"one\\ntwo\"\n  c: 1\n"},
        {"urls", "https://a.org/x: v\nhttp://b.org/y:\nhttp://c.org:8/z\n"},
        {"deep", "a\n  b\n    c\n      d: 1\n    e: 2\n  f\n"},
        {"variable left unresolved", "v: $missing\n"},
        {"dollar text", "v: \"$notref\"\n&w: 1\nx: $w\n"},
        {"carriage returns", "a: 1\r\nb: |-\r\n  x\r\n  y\r\n"},
        {"empty quoted", "e: \"\"\n"},
        {"block between quotes", "c: |-\n  \"\"\"a\n  b\"\"\n"},
        {"block between brackets", "c: \"[a\\nb]\"\n"},
        {"url tags with values ending in a colon", "http://h:8b: |-\n  path:\nhttps://a.org/x: \"v:\"\nhttp://: v\n"},
        {"url tag after bytes past 0x7f and nul", std::string(fuzzFound, sizeof(fuzzFound) - 1)},
    };
    for (const auto& c : cases) expectRoundTrip(c.name, c.text);
}

// The fuzz target's kept inputs, the ones that once failed it among them.
TEST(KLMLEmitter, FuzzSeedsRoundTrip)
{
    std::vector<std::filesystem::path> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(KLML_FUZZ_SEEDS)) seeds.push_back(entry.path());
    // Without this an empty directory would pass with nothing tested.
    ASSERT_GE(seeds.size(), 4u);
    for (const auto& seed : seeds) {
        // Binary mode keeps carriage returns and other bytes as they are on platforms that
        // translate line ends.
        std::ifstream in(seed, std::ios::binary);
        expectRoundTrip(seed.filename().string(), std::string(std::istreambuf_iterator<char>(in), {}));
    }
}
