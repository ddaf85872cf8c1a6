/*
 * Fills the style tables of a node tree from sheet rules, from values passed down by parents, and
 * from attributes such as bgcolor. Rules are taken in the order the sheet holds them, and a
 * declaration must pass mayWrite against the value its group already holds. A written value of an
 * inherited property then goes down the tree through handDown, which also records it for fragments
 * that inheritFromParent joins to the tree later. applyPresentationalAttributes judges against the
 * table the rules filled, so it has to run after them, and it writes to inlineStyle instead.
 */
#include <algorithm>
#include <array>
#include <cctype>

#include "framework/html/cssmatch.h"
#include "framework/html/htmlmanager.h"
#include "framework/stdext/string.h"
#include "framework/ui/uiwidget.h"

namespace {

// Ranks who is writing. A stored value keeps no Writer: its rank is read back from its universal
// flag and from whether its source is empty.
enum class Writer
{
    Universal,
    Rule,
    Weak, // presentational attributes and inherited values
};

// Whether a new value may replace what the table already holds.
bool mayWrite(const StyleValue* existing, Writer writer, bool important)
{
    if (!existing) return true;
    switch (writer) {
    case Writer::Universal:
        // A plain "*" value never displaces a more specific or inherited one, wherever its rule
        // stands: after "p {color: blue}", "* {color: red}" leaves p blue. With !important it wins
        // unless the held value is important too.
        if (!existing->universal) return important && !existing->important;
        return !existing->important || important;
    // A later plain rule replaces an earlier plain one. "* {color: red !important}" gives way to
    // "p {color: blue !important}" but not to a plain "p {color: blue}".
    case Writer::Rule:
        return !existing->important || (existing->universal && important);
    case Writer::Weak:
        // A non-empty source marks a value that was handed down, which a newer one may replace. A
        // rule's own value has an empty source and stays.
        return !existing->important && (existing->universal || !existing->source.empty());
    }
    return false;
}

// Looks up without creating the group. The pointer leads into the node's table, so use it before
// the next write there.
const StyleValue* findValue(HtmlNode& node, const std::string& group, const std::string& property)
{
    const auto* values = node.styles.find(group);
    if (!values) return nullptr;
    const auto it = values->find(property);
    return it == values->end() ? nullptr : &it->second;
}

// Returns whether the value was taken, which tells the caller whether to go on to the node's
// children.
bool offerWeak(const std::string& source, HtmlNode& node, const std::string& group, const std::string& property,
               const std::string& value)
{
    // The check comes before operator[] so that a refused value adds no empty group.
    if (!mayWrite(findValue(node, group, property), Writer::Weak, false)) return false;
    node.styles[group][property] = StyleValue{value, source, false, false};
    return true;
}

// Adds the unit to bare digits: " 120 " gives "120px". "50%", "1.5" and an empty string contain no
// digits-only text and come back just trimmed.
std::string lengthValue(std::string value)
{
    stdext::trim(value);
    if (!value.empty() && std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); }))
        value += "px";
    return value;
}

} // namespace

bool HtmlManager::isInherited(std::string_view property)
{
    static constexpr std::array<std::string_view, 21> inheritedProperties = {
        "color",          "cursor",       "direction",   "font",           "font-family",  "font-scale", "font-size",
        "font-style",     "font-variant", "font-weight", "letter-spacing", "line-height",  "text-align", "text-indent",
        "text-transform", "unicode-bidi", "white-space", "word-spacing",   "writing-mode", "hyphens",    "text-lang"};
    // A leading '*' does not count, so "*color" is inherited as "color" is.
    if (property.starts_with('*')) property.remove_prefix(1);
    // Asked for every declaration the cascade writes: the length and the first letter turn
    // nearly every other name away before a compare.
    return !property.empty() &&
           std::any_of(inheritedProperties.begin(), inheritedProperties.end(), [property](std::string_view name) {
               // Equal sizes and the non-empty check above make both front() calls valid.
               return name.size() == property.size() && name.front() == property.front() && name == property;
           });
}

// Records the value on this element and offers it to each child, going deeper only where it was
// taken. With a red body and a p that has its own blue, p refuses the red, so a span inside p
// keeps the blue it got from p.
void HtmlManager::handDown(const std::string& source, HtmlNode& node, const std::string& group,
                           const std::string& property, const std::string& value)
{
    if (node.type == HtmlNodeType::Element) node.inheritableStyles[group][property] = value;
    for (const HtmlNodePtr& child : node.children)
        if (offerWeak(source, *child, group, property, value)) handDown(source, *child, group, property, value);
}

void HtmlManager::applyStyleSheet(const HtmlNodePtr& root, const css::StyleSheet& sheet)
{
    const QueryBudget budget(kMaxCascadeVisits, "The style cascade of a sheet");
    applyStyleSheet(root, sheet, budget);
}

void HtmlManager::applyStyleSheet(const HtmlNodePtr& root, const css::StyleSheet& sheet, const QueryBudget& budget,
                                  const std::vector<HtmlNodePtr>* among)
{
    static const std::vector<std::string> unconditional{"styles"};
    // Most rules have one selector: its text is matched as it stands, with no joined copy.
    const auto textOf = [](const css::Rule& rule, std::string& joined) -> std::string_view {
        // The result points into the rule or into joined, so joined must start empty and outlive
        // it.
        if (rule.selectors.size() == 1) return rule.selectors[0];
        for (const std::string& selector : rule.selectors) {
            if (!joined.empty()) joined += ',';
            joined += selector;
        }
        return joined;
    };
    // A fragment's few nodes turn most rules away by the names their rightmost steps need.
    if (among && !sheet.rightmostNamesMade) {
        // Entry i belongs to rule i. The lists are kept with the sheet, so its rules must not be
        // added to or reordered once they are made.
        sheet.rightmostNames.clear();
        for (const css::Rule& rule : sheet.rules) {
            std::string joined;
            sheet.rightmostNames.push_back(rightmostNames(textOf(rule, joined)));
        }
        // Set last, so that a pass cut short by an exception is started afresh.
        sheet.rightmostNamesMade = true;
    }
    const NamesAmong names = among ? namesAmong(*root, *among) : NamesAmong{};
    // One list for every rule's matches: a rule's writes run no script, which could query.
    std::vector<HtmlNodePtr> matched;
    for (std::size_t index = 0; index < sheet.rules.size(); ++index) {
        const css::Rule& rule = sheet.rules[index];
        if (budget.spent()) return;
        if (among && !mayMatchAmong(sheet.rightmostNames[index], names)) continue;
        std::string joined;
        const std::string_view selectorText = textOf(rule, joined);
        // Compares the whole selector text: "*" is universal, while "*, p" joins to "*,p" and
        // writes as an ordinary rule.
        const bool universal = selectorText == "*";
        if (among)
            matchAmong(*root, selectorText, *among, matched);
        else
            matched = root->querySelectorAll(selectorText);
        // Most rules match none of an append's nodes: their state groups are never needed.
        if (matched.empty()) continue;
        // A rule with a state anywhere writes only under its states: in "p, a:hover" the
        // p elements take the value while hovered, as the links do.
        // Once each: "a:hover, b:hover" would otherwise write and hand down every value twice.
        std::vector<std::string> stateGroups;
        for (const auto& conditions : rule.states)
            for (const css::StateCondition& condition : conditions)
                if (std::string group = "$" + std::string(condition.negated ? "!" : "") + condition.state;
                    std::find(stateGroups.begin(), stateGroups.end(), group) == stateGroups.end())
                    stateGroups.push_back(std::move(group));
        // A rule without states writes to "styles". One with the state hover writes to "$hover",
        // or to "$!hover" when it is negated.
        const std::vector<std::string>& groups = stateGroups.empty() ? unconditional : stateGroups;

        const Writer writer = universal ? Writer::Universal : Writer::Rule;
        for (const HtmlNodePtr& node : matched) {
            // The widget's id is needed as the source when values are handed down, so nodes
            // without a widget are passed over.
            if (!node->widget || node->processed) continue;
            for (const std::string& group : groups) {
                // Made by the first write: a rule without declarations adds no group.
                auto* values = node->styles.find(group);
                for (const css::Declaration& declaration : rule.declarations) {
                    // Finds both the held entry and the place for a new one in a single search.
                    // Without a group the iterator is empty, and held keeps it from being read.
                    auto at = values ? values->lower_bound(declaration.name) : decltype(values->begin()){};
                    const bool held = values && at != values->end() && at->first == declaration.name;
                    // A refused declaration is not handed down either, so children never inherit a
                    // value their parent did not take.
                    if (!mayWrite(held ? &at->second : nullptr, writer, declaration.important)) continue;
                    // The empty source marks the value as the node's own, which inherited values
                    // and attributes cannot replace unless it came from "*".
                    StyleValue value{declaration.value, {}, declaration.important, universal};
                    if (held) {
                        at->second = std::move(value);
                    } else {
                        if (!values) {
                            values = &node->styles[group];
                            // Room for the rule's declarations at once: most groups take one rule.
                            values->reserve(rule.declarations.size());
                            // Taken after reserve, which could invalidate an earlier iterator. The
                            // group is new and empty, so its end is the right hint.
                            at = values->end();
                        }
                        values->emplace_hint(at, declaration.name, std::move(value));
                    }
                    // "*" matches the descendants itself. Left in place as universal, its values
                    // still give way to what a parent hands down: with "* {color: red}" and "p
                    // {color: blue}", a span in p turns blue. The importance of a declaration is
                    // not passed on.
                    if (!universal && isInherited(declaration.name))
                        handDown(node->widget->getId(), *node, group, declaration.name, declaration.value);
                }
            }
        }
    }
}

// Gives a fragment's node what its new parent passes on, before the fragment's own rules are
// matched. The parent must have an HTML node.
void HtmlManager::inheritFromParent(const UIWidgetPtr& parent, HtmlNode& node)
{
    node.inheritableStyles = parent->getHtmlNode()->inheritableStyles;
    // handDown writes into the table walked here, but only to a key it already holds, so nothing
    // is inserted under the loop.
    for (const auto& [group, values] : node.inheritableStyles)
        for (const auto& [property, value] : values)
            if (offerWeak(parent->getId(), node, group, property, value))
                handDown(parent->getId(), node, group, property, value);
}

// Turns layout attributes into style properties and returns the names of those it read, including
// ones whose value was empty or unusable.
std::set<std::string> HtmlManager::applyPresentationalAttributes(const UIWidgetPtr& widget, HtmlNode& node)
{
    std::set<std::string> consumed;
    const std::string& tag = node.tag;
    // Accepts h1 to h6; "hr" fails on its second character.
    const bool heading = tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6';
    const bool table = tag == "table", cell = tag == "td" || tag == "th", row = tag == "tr", img = tag == "img";
    if (node.type != HtmlNodeType::Element || !(table || cell || row || img || heading || tag == "p" || tag == "div"))
        return consumed;

    std::vector<std::pair<std::string, std::string>> pairs;
    const auto emit = [&pairs](std::string property, std::string value) {
        pairs.emplace_back(std::move(property), std::move(value));
    };
    // Reads without marking the attribute as consumed; " Left " gives "left".
    const auto peek = [&node](std::string_view name) {
        std::string value = node.getAttr(name);
        stdext::trim(value);
        stdext::tolower(value);
        return value;
    };
    const auto read = [&](std::string_view name) -> std::optional<std::string> {
        if (!node.hasAttr(name)) return std::nullopt;
        consumed.emplace(name);
        return peek(name);
    };

    if (table || cell)
        if (const auto v = read("width"); v && !v->empty()) emit("width", lengthValue(*v));
    if (table || cell || row) {
        if (const auto v = read("height"); v && !v->empty()) emit("height", lengthValue(*v));
        if (const auto v = read("bgcolor"); v && !v->empty()) emit("background-color", *v);
    }
    // On an image or table, align places the box itself, by float, margins or vertical-align. On
    // the other tags it aligns the text inside.
    if (img || table) {
        if (const auto v = read("align")) {
            if (*v == "left" || *v == "right") {
                emit("float", *v);
            } else if (table && *v == "center") {
                emit("margin-left", "auto");
                emit("margin-right", "auto");
            } else if (img && (*v == "middle" || *v == "top" || *v == "bottom")) {
                emit("vertical-align", *v);
            }
        }
    } else if (const auto v = read("align");
               v && (*v == "left" || *v == "right" || *v == "center" || *v == "justify")) {
        emit("text-align", *v);
    }
    if (cell || row)
        if (const auto v = read("valign"); v && !v->empty()) emit("vertical-align", *v);
    if (img) {
        // Uses peek, so an image's width and height stay out of the returned set. Zero or a
        // non-number emits nothing.
        for (const char* name : {"width", "height"})
            if (const std::string v = peek(name); stdext::to_rounded_int(v) > 0) emit(name, lengthValue(v));
        if (const auto v = read("hspace"); v && !v->empty()) {
            emit("margin-left", lengthValue(*v));
            emit("margin-right", lengthValue(*v));
        }
        if (const auto v = read("vspace"); v && !v->empty()) {
            emit("margin-top", lengthValue(*v));
            emit("margin-bottom", lengthValue(*v));
        }
    }
    if (table) {
        // Read just to mark them as consumed; cells fetch cellpadding from their table below.
        read("cellpadding");
        read("cellspacing");
        if (const auto v = read("border"); v && stdext::to_rounded_int(*v) > 0) {
            emit("border-width", lengthValue(*v));
            emit("border-color", "#808080");
        }
    }
    if (cell) {
        // Climbs to the nearest table, so a cell of a nested table takes the inner table's
        // settings.
        HtmlNodePtr ancestor = node.parent.lock();
        while (ancestor && !(ancestor->type == HtmlNodeType::Element && ancestor->tag == "table"))
            ancestor = ancestor->parent.lock();
        if (ancestor) {
            if (const std::string padding = lengthValue(ancestor->getAttr("cellpadding")); !padding.empty())
                emit("padding", padding);
            // The cell border is 1px however thick the table's is: border="5" gives the table 5px
            // and its cells 1px.
            if (stdext::to_rounded_int(ancestor->getAttr("border")) > 0) {
                emit("border-width", "1px");
                emit("border-color", "#808080");
            }
        }
    }

    // This reference stays good through the loop, as handDown changes the styles of descendants
    // and not of this node.
    auto& unconditional = node.styles["styles"];
    for (const auto& [property, value] : pairs) {
        // Inline style wins over the attribute, and so does a rule's own value: "td {width: 50px}"
        // beats width="100". Inherited and plain "*" values give way.
        if (node.inlineStyle.contains(property)) continue;
        const auto it = unconditional.find(property);
        if (!mayWrite(it == unconditional.end() ? nullptr : &it->second, Writer::Weak, false)) continue;
        node.inlineStyle[property] = value;
        // For example, align="center" on a cell reaches its children as text-align, while bgcolor
        // stays on the cell.
        if (isInherited(property)) handDown(widget->getId(), node, "styles", property, value);
    }
    return consumed;
}
