/*
 * Checks a configuration document from single values up to its file: setting, merging and removing
 * entries, then saving and loading them again. Each test works on its own Config, inside the
 * temporary directory of the fixture. A path such as "/order.klml" given to Config names the same
 * file as "order.klml" given to the fixture's readFile and writeFile. Entries can be edited
 * without a file, but saving needs a name from load and a document that parsed.
 */
#include "framework/core/config.h"

#include "configfixture.h"
#include "framework/klml/klmldocument.h"

using ConfigTest = ConfigFixture;
using Strings = std::vector<std::string>;

namespace {

// Keeps the order of the candidates, not that of the document, and reports only the names it is
// asked about.
std::vector<std::string> keys(Config& config, const Strings& candidates)
{
    Strings present;
    for (const auto& key : candidates)
        if (config.exists(key)) present.push_back(key);
    return present;
}

// Builds a node from text, for the calls that take a whole subtree. The second argument, the
// source name, stays empty as there is no file.
KLMLNodePtr tree(const std::string& text)
{
    std::istringstream in(text);
    return KLMLDocument::parse(in, "");
}

} // namespace

// Setting a name again replaces its value instead of adding a second entry. An empty value or an
// empty list removes the entry, so reading it gives the same result as a name that was never set.
TEST_F(ConfigTest, ValuesListsAndRemoval)
{
    Config config;
    config.setValue("b", "1");
    config.setValue("a", "old");
    config.setValue("a", "x");
    EXPECT_EQ(config.getValue("a"), "x");
    config.setValue("b", "2");
    EXPECT_EQ(config.getNode("b")->rawValue(), "2");

    config.setValue("a", "");
    EXPECT_FALSE(config.exists("a"));
    EXPECT_EQ(config.getValue("a"), "");

    config.setList("l", {"p", "q"});
    EXPECT_EQ(config.getList("l"), (Strings{"p", "q"}));
    EXPECT_EQ(config.getNodeSize("l"), 2);
    config.setList("l", {});
    EXPECT_FALSE(config.exists("l"));
    EXPECT_TRUE(config.getList("missing").empty());
    EXPECT_EQ(config.getNodeSize("missing"), 0);

    config.clear();
    EXPECT_TRUE(keys(config, {"a", "b", "l"}).empty());
}

// The changed entry sits between two others, so removing it and appending it again would show up
// in the saved order.
TEST_F(ConfigTest, SetValueKeepsTheEntryInPlace)
{
    writeFile("order.klml", "b: 1\na: 2\nc: 3\n");
    Config config;
    ASSERT_TRUE(config.load("/order.klml"));
    config.setValue("a", "x");
    ASSERT_TRUE(config.save());
    EXPECT_EQ(readFile("order.klml"), "b: 1\na: x\nc: 3\n");
}

TEST_F(ConfigTest, QuotedValuesReadWithoutQuotes)
{
    writeFile("quoted.klml", "name: \"Knight\"\nlist: [\"a\", b]\n");
    Config config;
    ASSERT_TRUE(config.load("/quoted.klml"));
    EXPECT_EQ(config.getValue("name"), "Knight");
    EXPECT_EQ(config.getList("list"), (Strings{"a", "b"}));
}

// Merging keeps x, replaces y with 3 and adds z, while setNode drops whatever the old node held.
// The emitted text includes the node's own name and has no final line break.
TEST_F(ConfigTest, MergeCombinesSetNodeReplaces)
{
    Config config;
    config.setNode("n", tree("x: 1\ny: 2\n"));
    config.mergeNode("n", tree("y: 3\nz: 4\n"));
    EXPECT_EQ(config.getNode("n")->emit(), "n:\n  x: 1\n  y: 3\n  z: 4");

    config.setNode("n", tree("only: 1\n"));
    EXPECT_EQ(config.getNode("n")->emit(), "n:\n  only: 1");
}

// The failed load still gives the config its file name, which the write needs. Without a default
// nothing is created and the result is null.
TEST_F(ConfigTest, GetOrCreateNodeWritesTheFileAtOnce)
{
    Config config;
    config.load("/created.klml");
    EXPECT_EQ(readFile("created.klml"), "<missing>");
    EXPECT_FALSE(config.getOrCreateNode("n"));

    const auto def = tree("k: v\n");
    const auto first = config.getOrCreateNode("n", def);
    EXPECT_EQ(first, def) << "the caller's node comes back";
    EXPECT_EQ(readFile("created.klml"), "n:\n  k: v\n");

    // The node exists by now, so this default is ignored and "k" keeps its value.
    const auto second = config.getOrCreateNode("n", tree("other: 1\n"));
    EXPECT_NE(second, def) << "later calls return the stored copy";
    EXPECT_EQ(second->at("k")->rawValue(), "v");
}

TEST_F(ConfigTest, EditSaveReload)
{
    Config config;
    EXPECT_FALSE(config.load("/settings.klml")) << "missing file";
    EXPECT_EQ(config.getFileName(), "/settings.klml");
    EXPECT_TRUE(errors().empty()) << "a missing file is no error";

    // Values that plain text could lose or misread on the way back: outer spaces, a lone "~", and
    // list items with a colon or brackets.
    config.setValue("volume", "80");
    config.setValue("greeting", "  hello  ");
    config.setValue("special", "~");
    config.setList("servers", {"a.org:7171", "[b]"});
    config.setNode("window", tree("size: 800 600\npos: 10 20\n"));
    ASSERT_TRUE(config.save());

    // A second object, so the values must come from the file and not from memory.
    Config reloaded;
    ASSERT_TRUE(reloaded.load("/settings.klml"));
    EXPECT_EQ(reloaded.getValue("volume"), "80");
    EXPECT_EQ(reloaded.getValue("greeting"), "  hello  ");
    EXPECT_EQ(reloaded.getValue("special"), "~");
    EXPECT_TRUE(reloaded.exists("special"));
    EXPECT_EQ(reloaded.getList("servers"), (Strings{"a.org:7171", "[b]"}));
    EXPECT_EQ(reloaded.getNode("window")->at("size")->rawValue(), "800 600");
}

TEST_F(ConfigTest, BrokenFileIsNeverSavedOver)
{
    const std::string broken = "a: 1\n   b: 2\n";
    writeFile("broken.klml", broken);
    Config config;
    EXPECT_FALSE(config.load("/broken.klml"));
    EXPECT_TRUE(config.hasParseError());
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], "Unable to parse configuration file '/broken.klml': KLML error in '/broken.klml' at line 2: "
                           "must indent every 2 spaces");

    config.setValue("c", "3");
    EXPECT_FALSE(config.save());
    EXPECT_EQ(readFile("broken.klml"), broken);
}

// Unloading clears the name and the document together. A later setValue has no effect until
// something is loaded, and save fails for want of a name.
TEST_F(ConfigTest, UnloadDropsTheDocument)
{
    Config config;
    EXPECT_FALSE(config.unload()) << "no file name";
    config.load("/u.klml");
    config.setValue("a", "1");
    EXPECT_TRUE(config.unload());
    EXPECT_EQ(config.getFileName(), "");
    EXPECT_FALSE(config.unload());
    config.setValue("a", "2");
    EXPECT_EQ(config.getValue("a"), "");
    EXPECT_FALSE(config.save());
}

TEST_F(ConfigTest, IsAScriptObjectNamedConfig)
{
    const auto config = std::make_shared<Config>();
    EXPECT_EQ(config->getClassName(), "Config");
    // Compares addresses: scripts get this very object, not a copy.
    EXPECT_EQ(config->asLuaObject(), std::static_pointer_cast<LuaObject>(config));
}
