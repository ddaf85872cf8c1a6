/*
 * Checks the CSS reader and the selector compiler by turning their results into short strings and
 * comparing those with tables. One overload of printed flattens a parsed sheet, the other a
 * compiled selector, so a table row can state a whole result in one line. The parse tests feed
 * text to css::parse and parseInlineDeclarations, and the selector tests cover splitting,
 * compiling, nth expressions and the shared cache of compiled selectors. That cache is global, so
 * its two tests depend on how locking and emptying work, not on a fresh start.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/html/css.h"
#include "framework/html/cssselector.h"
#include "framework/html/htmlparser.h"

namespace {

// rules as "selector{states}|…=>name:value!,…" lines
std::string printed(const css::StyleSheet& sheet)
{
    std::string out;
    for (const auto& rule : sheet.rules) {
        // Each printed rule holds at least "=>", so a non-empty string means that a rule came
        // before and needs the line break.
        if (!out.empty()) out += "\n";
        for (std::size_t i = 0; i < rule.selectors.size(); ++i) {
            if (i) out += "|";
            out += rule.selectors[i];
            // The states are a list parallel to the selectors: entry i belongs to selector i, so
            // both must have the same length. Selectors without states print no braces.
            if (rule.states[i].empty()) continue;
            out += "{";
            for (const auto& state : rule.states[i]) out += (state.negated ? "!" : "") + state.state + ";";
            out += "}";
        }
        out += "=>";
        // A comma follows each declaration, the last one too, so "x: 1" prints as "x:1," and an
        // empty value still shows as "x:,".
        for (const auto& d : rule.declarations) out += d.name + ":" + d.value + (d.important ? "!" : "") + ",";
    }
    return out;
}

struct SheetCase
{
    // Shown by SCOPED_TRACE when a row fails; it plays no part in the comparison.
    const char* name;
    std::string text;
    std::string rules;
};

const SheetCase sheetCases[] = {
    {"empty", "", ""},
    {"blanks and comments only", " /* a */ \n /* b */ ", ""},
    {"unclosed comment swallows the rest", "a { x: 1 } /* b { y: 2 }", "a=>x:1,"},
    {"comment opens inside quotes", R"(a { content: "/*"; x: 1 } */ b { y: 2 })", R"(a=>content:" b { y: 2 },)"},
    {"missing closing brace takes the rest", "a { x: 1; y: 2", "a=>x:1,y:2,"},
    {"braces in quotes stay in the value", R"(a { content: "}{"; x: 1 })", R"(a=>content:"}{",x:1,)"},
    {"rule inside media stands in place", "a{x:1} @media (w) { b{y:2} } c{z:3}", "a=>x:1,\nb=>y:2,\nc=>z:3,"},
    {"statement at-rule dropped", "@import 'x'; a{x:1}", "a=>x:1,"},
    {"at-rule without brace or semicolon ends reading", "a{x:1} @bogus b{y:2", "a=>x:1,"},
    {"at-rule holding only declarations", "@font-face { src: x }", ""},
    {"empty prelude and comma prelude", "{x:1} , , {y:2} a{z:3}", "a=>z:3,"},
    {"bare state", ":hover { x: 1 }", "*{hover;}=>x:1,"},
    {"negated state leaves the structure", "a:not(:hover) { x: 1 }", "a{!hover;}=>x:1,"},
    {"structural not kept", "a:not(.x) { x: 1 }", "a:not(.x)=>x:1,"},
    {"double not stays negated", "a:not(:not(:focus)) {}", "a{!focus;}=>"},
    {"states inside is and has", "a:is(:hover, b:checked):has(:pressed) {}", "a:is(b){hover;checked;pressed;}=>"},
    {"pseudo-element glued", "p::before { x: 1 }", "pbefore=>x:1,"},
    {"unsupported pseudo-class dropped", "li:first:nth-child(2n+1):LAST-CHILD {}", "li:nth-child(2n+1):last-child=>"},
    {"selector list split outside nesting", R"(a, b:is(c, d), [e=","], "f,g" {})", R"(a|b:is(c,d)|[e=","]|"f,g"=>)"},
    {"unbalanced closer blocks cutting", "a), b {}", "a), b=>"},
    {"important in any case", "a { x: red !IMPORTANT; y: red ! important }", "a=>x:red!,y:red ! important,"},
    {"custom property loses its dashes", "a { --Main-Color: Blue }", "a=>main-color:Blue,"},
    {"empty value and duplicates kept", "a { x: ; x: 1; x: 2 }", "a=>x:,x:1,x:2,"},
    {"malformed declarations skipped", "a { ; : 1; y; z: 2; }", "a=>z:2,"},
    {"value keeps nested semicolons", "a { x: url(a;b) [c;d]; y: 1 }", "a=>x:url(a;b) [c;d],y:1,"},
    // Keys that would run code in a widget style never come from a sheet.
    {"unsafe names dropped", "a { @onClick: f(); &x: 1; !text: 1+1; *text: ok; **y: 1; a.b: 1 }", "a=>*text:ok,"},
    {"stray closer blocks the selector list", "} ; a { x: 1 } }", "} ; a=>x:1,"},
};

TEST(CssParse, ReadsRulesAndDeclarations)
{
    for (const auto& row : sheetCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(printed(css::parse(row.text)), row.rules);
    }
}

// Input nested far beyond real use must end in a normal result instead of exhausting the stack.
TEST(CssParse, DeepNestingIsSkipped)
{
    std::string media;
    for (int i = 0; i < 100000; ++i) media += "@media{";
    media += "a{x:1}";
    // The rule sits below 100000 open media blocks, so it is given up without an error and the
    // sheet comes back empty.
    EXPECT_TRUE(css::parse(media).rules.empty());

    // Five levels are still read, although none of the blocks is closed; this keeps the depth
    // limit from catching ordinary sheets.
    std::string shallow;
    for (int i = 0; i < 5; ++i) shallow += "@media{";
    EXPECT_EQ(printed(css::parse(shallow + "a{x:1}")), "a=>x:1,");

    std::string nots = "a";
    for (int i = 0; i < 100000; ++i) nots += ":not(";
    nots += ".x {}";
    const auto sheet = css::parse(nots);
    // An assertion that ends the test, since the next line reads element 0.
    ASSERT_EQ(sheet.rules.size(), 1u);
    // The unreadable tail of nested :not is dropped and the plain part before it stays, so the
    // rule then applies to each a element.
    EXPECT_EQ(sheet.rules[0].selectors[0], "a");
}

TEST(CssParse, InlineDeclarations)
{
    // The entry put in beforehand shows that parsing adds to the map it is given and does not
    // clear it.
    std::map<std::string, std::string> style{{"kept", "yes"}};
    parseInlineDeclarations("Width: 1px; width: 2px; height; :3; x: ; top: a:b; color: red !important; @on: f; &x: 1",
                            style);
    // Names keep their case, so Width and width are two entries. A part without a colon, name or
    // value is left out, unlike in a sheet, where "x: ;" is kept. The value ends at a second
    // colon, which makes "a:b" into "a", and "!important" stays part of the text.
    const std::map<std::string, std::string> expected{
        {"kept", "yes"}, {"Width", "1px"}, {"width", "2px"}, {"top", "a"}, {"color", "red !important"}};
    EXPECT_EQ(style, expected);
}

std::string printed(const CompiledSelector& selector)
{
    std::string out;
    // Steps are stored from right to left, the order in which matching goes. "div>p" gives
    // "[p]1[div]0": first p, whose 1 says that the next step must be its parent, then div with 0.
    for (const auto& step : selector) {
        const auto& c = step.compound;
        // The parts print in a fixed order of tag, id, classes, attributes and pseudo-classes,
        // whatever order the selector had: "DIV.Foo#Bar" becomes "[div#Bar.Foo]". The operator and
        // the combinator print as enum numbers, so reordering either enum changes the expected
        // strings.
        out += "[" + c.tagName;
        if (!c.idName.empty()) out += "#" + c.idName;
        for (const auto& name : c.classNames) out += "." + name;
        for (const auto& test : c.attributeTests)
            out += "@" + test.attribute + std::to_string(static_cast<int>(test.op)) + "'" + test.expected + "'";
        for (const auto& pseudo : c.pseudoClasses) out += ":" + pseudo;
        out += "]" + std::to_string(static_cast<int>(step.combinator));
    }
    return out;
}

TEST(CssSelector, SplitsGroupsWithoutTrimming)
{
    // Commas within parentheses, brackets or quotes do not split. The empty piece between two
    // commas is dropped, and the blanks around the others are kept for the compiler to deal with.
    EXPECT_EQ(splitSelectorGroup("a:not(b, c), [d=\"e,f\"] ,, g"),
              (std::vector<std::string>{"a:not(b, c)", " [d=\"e,f\"] ", " g"}));
    EXPECT_EQ(splitSelectorGroup(",a"), (std::vector<std::string>{"a"}));
}

TEST(CssSelector, Compiles)
{
    // Broken selectors have fixed results too: a trailing ">" is ignored, "#a#" ends as a step
    // without conditions, and text without any compound gives no steps at all.
    const std::pair<const char*, const char*> cases[] = {
        {"div>p", "[p]1[div]0"},
        {"ul li a", "[a]0[li]0[ul]0"},
        {"DIV.Foo#Bar", "[div#Bar.Foo]0"},
        {"a + b ~ c", "[c]3[b]2[a]0"},
        {"> a >", "[a]1"},
        {"[Data-X='a b'][y = c  ][z~]", "[@data-x1'a b'@y1'c'@z0'~']0"},
        {"[a~=b][a^=b][a$=b][a*=b][a|=b][a==b]", "[@a2'b'@a3'b'@a4'b'@a5'b'@a6'b'@a0'b']0"},
        {"li:first-child.active", "[li.active:first-child]0"},
        {"li:not(:first-child)", "[li:not(:first-child)]0"},
        {"a:hover:focus", "[a:hover:focus]0"},
        {"p::Before", "[p::Before]0"},
        {"#a#", "[]0"},
        {"*.x", "[.x]0"},
        {"", ""},
        {">", ""},
    };
    for (const auto& [text, steps] : cases) EXPECT_EQ(printed(compileSelector(text)), steps) << text;
}

// Position 0 is tried as well, though CSS counts children from 1; it shows that the plain
// arithmetic is used, as "even" and "-n+3" both accept it.
TEST(CssSelector, NthExpressions)
{
    const struct
    {
        const char* expression;
        std::vector<int> matching; // among positions 0..8
    } cases[] = {
        {" 2N + 1 ", {1, 3, 5, 7}},
        {"-n+3", {0, 1, 2, 3}},
        {"0n+4", {4}},
        {"n", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"x", {}},
        {"99999999999", {}},
        {"odd", {1, 3, 5, 7}},
        {"even", {0, 2, 4, 6, 8}},
        {"3", {3}},
        {"3px", {3}},
        {"-2n+6", {0, 2, 4, 6}},
        {"2147483647n-2147483648", {}},
        {"+n-2", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"n+3", {3, 4, 5, 6, 7, 8}},
    };
    // Extreme numbers must neither overflow nor match by accident. "2147483647n-2147483648" gives
    // -1 for n = 1 and 2147483646 for n = 2, so nothing from 0 to 8 fits, and a number too large
    // for an int matches nothing.
    for (const auto& row : cases) {
        std::vector<int> matched;
        for (int n = 0; n <= 8; ++n)
            if (matchNth(n, row.expression)) matched.push_back(n);
        EXPECT_EQ(matched, row.matching) << row.expression;
    }
}

TEST(CssSelector, CacheKeepsEntriesAndIsBounded)
{
    // Held as a reference, so the checks below compare addresses: the same text must give back the
    // same entry.
    const CompiledSelector& first = getCompiledSelector("ul  li");
    EXPECT_EQ(&getCompiledSelector("ul  li"), &first);
    // The key is the raw text. Two blanks instead of one make a separate entry, even though both
    // mean the same steps.
    EXPECT_NE(&getCompiledSelector("ul li"), &first);
    {
        // While this lock lives the cache may grow past its bound, since a running query holds
        // references into it.
        SelectorCacheLock running;
        for (std::size_t i = 0; i < kMaxCachedSelectors + 10; ++i) getCompiledSelector("x" + std::to_string(i));
        EXPECT_EQ(printed(first), "[li]0[ul]0"); // never emptied under a running query
        EXPECT_GT(compiledSelectorCacheSize(), kMaxCachedSelectors);
    }
    // With the lock gone, the next new selector empties the cache before it is stored, hence the
    // size of 1. The reference named first points to a dropped entry from here on and must not be
    // read.
    getCompiledSelector("after");
    EXPECT_EQ(compiledSelectorCacheSize(), 1u);
}

TEST(CssSelector, RealQueriesKeepTheCacheWithinItsBound)
{
    const HtmlNodePtr document = parseHtml("<div class=\"c1\"></div>");
    // Each number makes a new selector text, so the queries themselves, without a lock taken by
    // the test, have to keep the cache in check.
    for (int i = 0; i < 5000; ++i) document->querySelectorAll(".c" + std::to_string(i));
    EXPECT_LE(compiledSelectorCacheSize(), kMaxCachedSelectors);
    EXPECT_EQ(document->querySelectorAll(".c1").size(), 1u) << "a selector compiled again still matches";
}

} // namespace
