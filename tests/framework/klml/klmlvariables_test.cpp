/*
 * Checks how parsing replaces $name references with the values of &name definitions. Six cases
 * parse a short text and then read the resolved raw values, the definitions the document exports
 * as global variables, or the logged messages; the last builds a node tree by hand and runs the
 * substitution directly. Where messages matter, the LogCapture has to exist before the parse,
 * because they are logged while the text is being resolved.
 */
#include "klmltesting.h"

using Strings = std::vector<std::string>;

TEST(KLMLVariables, DefinitionsAreVisibleToSiblingsAndSubtrees)
{
    LogCapture log;
    const auto doc = parseText("&top: 1\n"
                               "early: $later\n"
                               "&later: \"quoted\"\n"
                               "box\n"
                               "  &inner: 'in'\n"
                               "  v: $top\n"
                               "  w: $inner\n"
                               "  deep\n"
                               "    x: $&inner\n"
                               "other: $inner\n");
    EXPECT_EQ(doc->at("early")->rawValue(), "quoted");
    EXPECT_EQ(doc->at("box")->at("v")->rawValue(), "1");
    EXPECT_EQ(doc->at("box")->at("w")->rawValue(), "in");
    EXPECT_EQ(doc->at("box")->at("deep")->at("x")->rawValue(), "in");
    EXPECT_EQ(doc->at("other")->rawValue(), "$inner") << "a subtree's definition stays local";
    EXPECT_EQ(log.messages(Fw::LogError), (Strings{"Undefined KLML variable: inner"}));
    // Top-level definitions are exported with their quotes already removed; inner sits under box
    // and must not appear.
    EXPECT_EQ(doc->globalVariables(), (KLMLVariables{{"top", "1"}, {"later", "quoted"}}));
}

TEST(KLMLVariables, CallerScopeIsReadButNotChanged)
{
    const KLMLVariables scope{{"base", "blue"}};
    const auto doc = parseText("a: $base\n&own: $base\n", "/s", scope);
    EXPECT_EQ(doc->at("a")->rawValue(), "blue");
    EXPECT_EQ(doc->globalVariables(), (KLMLVariables{{"own", "blue"}}));
    EXPECT_EQ(scope.size(), 1u);
}

TEST(KLMLVariables, ChainsResolveThroughLaterDefinitions)
{
    LogCapture log;
    const auto doc = parseText("&color: $base\n&base: red\ntext: $color\n");
    // color is stored as $base, since base is unknown when it is defined. When text is resolved
    // base is red, so $color leads to $base and then to red; the one error comes from the
    // definition.
    EXPECT_EQ(doc->at("text")->rawValue(), "red");
    EXPECT_EQ(log.messages(Fw::LogError), (Strings{"Undefined KLML variable: base"}));
    EXPECT_EQ(doc->globalVariables().at("base"), "red");
    EXPECT_FALSE(doc->globalVariables().contains("color")) << "an unresolved definition stays local";
}

TEST(KLMLVariables, CyclesAreReportedAndLeftAsWritten)
{
    LogCapture log;
    const auto doc = parseText("&a: $b\n&b: $a\nv: $a\nself\n  &s: $s\n  w: $s\n");
    EXPECT_EQ(doc->at("v")->rawValue(), "$a");
    EXPECT_EQ(doc->at("self")->at("w")->rawValue(), "$s");
    // In order: &a finds no b yet; &b goes through a to the same missing b; v goes a, b, a and
    // closes the loop. Under self, &s finds no s, and w then finds s naming itself.
    EXPECT_EQ(log.messages(Fw::LogError), (Strings{"Undefined KLML variable: b", "Undefined KLML variable: b",
                                                   "Circular KLML variable reference: a", "Undefined KLML variable: s",
                                                   "Circular KLML variable reference: s"}));
}

TEST(KLMLVariables, RepeatedDefinitions)
{
    {
        LogCapture log;
        const auto doc = parseText("&x: 1\n&x: 2\n");
        EXPECT_EQ(doc->globalVariables().at("x"), "2");
        EXPECT_TRUE(log.empty());
    }
    {
        LogCapture log;
        // Without values both nodes stay in the tree, so the second definition overrides the first
        // and warns.
        const auto doc = parseText("&x\n&x\n");
        EXPECT_EQ(doc->size(), 2);
        EXPECT_TRUE(doc->atIndex(0)->isUnique()) << "definitions are marked unique";
        EXPECT_EQ(doc->globalVariables().at("x"), "");
        EXPECT_EQ(log.messages(Fw::LogWarning), (Strings{"Overriding global KLML variable: x"}));
    }
}

TEST(KLMLVariables, NonReferencesAndMalformedNames)
{
    LogCapture log;
    const auto doc = parseText("a: $\nb: $&\nc: x$y\n&: 1\n& : 2\n");
    EXPECT_EQ(doc->at("a")->rawValue(), "$");
    EXPECT_EQ(doc->at("b")->rawValue(), "$&");
    EXPECT_EQ(doc->at("c")->rawValue(), "x$y");
    EXPECT_EQ(log.messages(Fw::LogError), (Strings{"Malformed KLML variable: &"}))
        << "'&: 1' and '& : 2' share the tag '&', so the second replaced the first";
}

TEST(KLMLVariables, HtmlTreesUseTheirOwnScopeWithoutDocument)
{
    auto root = KLMLNode::create();
    root->writeAt("&gap", "3");
    root->writeAt("margin", "$gap");
    auto rule = KLMLNode::create();
    rule->setTag("rule");
    rule->writeAt("padding", " $outer ");
    root->addChild(rule);
    KLMLNode::processVariables(root, {{"outer", "\"7\""}}, nullptr);
    EXPECT_EQ(root->at("margin")->rawValue(), "3");
    EXPECT_EQ(rule->at("padding")->rawValue(), "7");
}
