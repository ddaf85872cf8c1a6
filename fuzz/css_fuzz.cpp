// Reads arbitrary text as a style sheet and as a style attribute, then queries
// a fixed document with every selector the sheet produced and with the raw
// text itself. Rules must never hold an empty selector, and their state lists
// must stand parallel to their selectors.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "framework/html/css.h"
#include "framework/html/htmlparser.h"

namespace {

const HtmlNodePtr& document()
{
    static const HtmlNodePtr page = parseHtml(
        R"(<div id="a" class="x y" title="t"><ul><li class="x">1</li><!--c--><li id="b">2<a href="h">l</a></li></ul>)"
        R"(<p>t</p><table><tr><td disabled>3</td></tr></table><input checked></div><p id="z"></p>)");
    return page;
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const css::StyleSheet sheet = css::parse(text);
    for (const auto& rule : sheet.rules) {
        if (rule.selectors.empty()) fail("rule without selectors");
        if (rule.states.size() != rule.selectors.size()) fail("states not parallel to selectors");
        for (const auto& selector : rule.selectors) {
            if (selector.empty()) fail("empty selector");
            (void)document()->querySelectorAll(selector);
        }
        for (const auto& declaration : rule.declarations)
            if (!css::isAllowedPropertyName(declaration.name)) fail("unsafe property name kept");
    }
    std::map<std::string, std::string> inlineStyle;
    parseInlineDeclarations(text, inlineStyle);
    for (const auto& [name, value] : inlineStyle)
        if (!css::isAllowedPropertyName(name)) fail("unsafe inline property name kept");
    (void)document()->querySelectorAll(text);
    (void)document()->querySelector(text);
    return 0;
}
