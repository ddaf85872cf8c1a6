/*
 * Turns parsed HTML nodes into widgets in two steps. createWidgetForNode walks the tree from
 * parent to child, picks a style for each tag, links node and widget both ways and appends the
 * widget to a shared list. applyNodeAttributes then needs such a linked pair: it merges sheet and
 * inline values into one style node, and after that passes the remaining attributes to Lua one by
 * one. Lua can run in both steps, so the code works on copies of lists and checks whether the
 * widget has been destroyed.
 */
#include <map>
#include <string>
#include <string_view>

#include <absl/container/inlined_vector.h>

#include "framework/const.h"
#include "framework/html/htmlmanager.h"
#include "framework/klml/klmlnode.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/ui/layouts/uihtmllayout.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

namespace {

// Matched against the whole name, so a bound form needs its own entry: on an img, "*src" becomes
// "*image-source", while "*width" keeps its name.
const std::map<std::string, std::string, std::less<>> imgAttributeAliases = {
    {"offset-x", "image-offset-x"},
    {"offset-y", "image-offset-y"},
    {"offset", "image-offset"},
    {"width", "image-width"},
    {"height", "image-height"},
    {"size", "image-size"},
    {"rect", "image-rect"},
    {"clip", "image-clip"},
    {"fixed-ratio", "image-fixed-ratio"},
    {"repeated", "image-repeated"},
    {"smooth", "image-smooth"},
    {"color", "image-color"},
    {"border-top", "image-border-top"},
    {"border-right", "image-border-right"},
    {"border-bottom", "image-border-bottom"},
    {"border-left", "image-border-left"},
    {"border", "image-border"},
    {"auto-resize", "image-auto-resize"},
    {"individual-animation", "image-individual-animation"},
    {"src", "image-source"},
    {"*src", "*image-source"},
};

KLMLNodePtr keyNode(std::string tag, const std::string& value)
{
    KLMLNodePtr key = KLMLNode::create();
    key->setTag(std::move(tag));
    key->setValue(value);
    return key;
}

} // namespace

// The result may be a view into `tag` itself, so the string passed in must outlive it.
std::string_view HtmlManager::tagToStyleName(const std::string& tag, const HtmlNode& node)
{
    if (tag == "select") return "HtmlComboBox";
    if (tag == "hr") return "HorizontalSeparator";
    if (tag == "input") {
        const std::string type = node.getAttr("type");
        return type == "checkbox" || type == "radio" ? "HtmlCheckBox" : "TextEdit";
    }
    if (tag == "textarea") return "MultilineTextEdit";
    if (tag == "table") return "UIHTML";
    return tag;
}

void HtmlManager::normalizeAttributeName(std::string_view styleTag, std::string_view nodeTag, std::string& name)
{
    if (name == "*style")
        name = "*mergeStyle";
    else if (name == "*if")
        name = "*condition-if";
    // An empty styleTag, from a widget without a style, counts as neither, so its value is renamed
    // to text as well.
    if (styleTag != "CheckBox" && styleTag != "ComboBox") {
        if (name == "*value")
            name = "*text";
        else if (name == "value")
            name = "text";
    }
    if (nodeTag == "img")
        if (const auto it = imgAttributeAliases.find(name); it != imgAttributeAliases.end()) name = it->second;
}

// Returns true when the caller should go on and build a widget, and false when the node has been
// dealt with here through the parent's Lua functions.
bool HtmlManager::handleForOrOption(const HtmlNodePtr& node, const UIWidgetPtr& parent, const std::string& module)
{
    if (!parent || !parent->isOnHtml()) return true;
    // Read in place (the names are lower case already): most nodes have neither.
    const std::string* const forAttribute = node->attributes.find("*for");
    if (!forAttribute || forAttribute->empty()) {
        // A select makes no child widgets: the child's text and value go to it as an option. A
        // child with a non-empty *for never gets here, as the loop branch takes it first.
        if (parent->getHtmlNode()->tag != "select") return true;
        parent->callLuaField("addOptionFromHtml", node->textContent(), node->getAttr("value"));
        return false;
    }
    // Copied, because forAttribute points into the attribute map that removeAttr is about to
    // change.
    const std::string expression = *forAttribute;
    const std::string finished = node->getAttr("*for-finished");
    // Both go before toHtml writes the node out. Markup that still carried *for would enter this
    // branch again when built, instead of making a widget.
    node->removeAttr("*for");
    node->removeAttr("*for-finished");
    // The child count is the loop's place among its siblings: with two widgets already built under
    // the parent, it is 2.
    parent->callLuaField("__childFor", module, expression, node->toHtml(), parent->getChildCount(), finished);
    return false;
}

// Returns null for a node that gets no widget; the recursion ignores that, so only that node's
// subtree is left out. A parent stands before its descendants in `created`.
UIWidgetPtr HtmlManager::createWidgetForNode(const HtmlNodePtr& node, const UIWidgetPtr& parent, uint32_t id,
                                             const std::string& module, std::vector<UIWidgetPtr>& created)
{
    if (!handleForOrOption(node, parent, module)) return nullptr;
    if (node->type == HtmlNodeType::Comment || node->type == HtmlNodeType::Doctype) return nullptr;

    std::string className = g_ui.getStyleName(tagToStyleName(node->tag, *node));
    if (className.empty()) className = "UIHTML";
    // The manager logs why a widget cannot be made; the node is skipped with its subtree.
    const UIWidgetPtr widget = g_ui.createWidget(className, parent);
    if (!widget) return nullptr;

    created.push_back(widget);
    node->widget = widget;
    // Set before the recursion below, since handleForOrOption reads the parent's node for each
    // child.
    widget->setHtmlNode(node);
    dropHtmlWalkRecords(*widget);
    widget->setHtmlDocumentId(id);
    widget->applyHtmlId();

    if (node->type == HtmlNodeType::Text) {
        widget->setTextAlign(Fw::AlignTopLeft);
        widget->setFocusable(false);
        widget->markHtmlTextNode();
    }
    // An expression travels as a *text attribute, so applyNodeAttributes hands it to the Lua
    // binding like any written one.
    if (node->isExpression) node->attributes["*text"] = node->text;

    // A copy, so a change to node->children while the children are built cannot upset the loop.
    const std::vector<HtmlNodePtr> children(node->children.begin(), node->children.end());
    for (const HtmlNodePtr& child : children) {
        // Lua run for an earlier child may have destroyed this widget. It is still returned and
        // stays in `created`, so callers have to check for that.
        if (widget->isDestroyed()) break;
        createWidgetForNode(child, widget, id, module, created);
    }
    return widget;
}

// Inputs share a group through radioGroups: three radios of one name lead to one create and three
// addWidget calls. node.widget must already be set.
void HtmlManager::joinRadioGroup(const HtmlNode& node, HtmlRadioGroups& radioGroups)
{
    const std::string name = node.getAttr("name");
    if (name.empty()) return;
    auto it = radioGroups.find(name);
    if (it == radioGroups.end()) {
        // A create that gives nothing leaves the input outside any group; the empty entry
        // keeps later inputs of the name from asking again.
        it = radioGroups.emplace(name, g_lua.callGlobalField<LuaObjectPtr>("UIRadioGroup", "create")).first;
    }
    if (const LuaObjectPtr group = it->second) group->callLuaField("addWidget", node.widget);
}

void HtmlManager::applyNodeAttributes(const UIWidgetPtr& widget, const HtmlNodePtr& node, HtmlRadioGroups& radioGroups,
                                      const std::string& module)
{
    if (const std::string* const style = node->attributes.find("style"); style && !style->empty())
        parseInlineDeclarations(*style, node->inlineStyle);
    // Only inherited properties are handed down here; the sheets' ones are collected in the merge
    // below and go to the finishing hook.
    for (const auto& [property, value] : std::map<std::string, std::string>(node->inlineStyle))
        if (isInherited(property)) handDown(widget->getId(), *node, "styles", property, value);

    const std::set<std::string> consumed = applyPresentationalAttributes(widget, *node);

    if (!node->text.empty()) widget->setText(node->text);

    // Built from HTML: none of these keys is marked as read from a local file, so none runs Lua.
    KLMLNodePtr style = KLMLNode::create();
    const HtmlStyleValues* sheetValues = nullptr;
    for (const auto& [group, values] : node->styles) {
        if (group == "styles") {
            sheetValues = &values;
            continue;
        }
        const KLMLNodePtr state = KLMLNode::create();
        state->setTag(group);
        for (const auto& [property, value] : values) state->addChild(keyNode(property, value.value));
        style->addChild(state);
    }
    // The unconditional values by property name, an inline one over the sheets' value of its name:
    // both maps are sorted, so one merged walk gives that order.
    std::map<std::string, std::string> handedDown;
    // Gives the walk an empty range when the node has no "styles" group, leaving just the inline
    // values.
    const HtmlStyleValues noValues;
    const HtmlStyleValues& sheet = sheetValues ? *sheetValues : noValues;
    auto fromSheet = sheet.begin();
    auto fromInline = node->inlineStyle.begin();
    while (fromSheet != sheet.end() || fromInline != node->inlineStyle.end()) {
        // On equal names the inline side wins and the sheet entry is skipped. Sheet {color: red,
        // width: 10} with inline {color: blue, height: 5} gives color blue, height 5, width 10.
        const bool inlineFirst =
            fromInline != node->inlineStyle.end() && (fromSheet == sheet.end() || fromInline->first <= fromSheet->first);
        if (inlineFirst) {
            if (fromSheet != sheet.end() && fromSheet->first == fromInline->first) ++fromSheet;
            style->addChild(keyNode(fromInline->first, fromInline->second));
            ++fromInline;
            continue;
        }
        const auto& [property, value] = *fromSheet++;
        style->addChild(keyNode(property, value.value));
        // Reached only by sheet values that no inline one replaced, so an overridden value is not
        // handed down.
        if (!value.source.empty() && isInherited(property)) handedDown.emplace(property, value.source);
    }
    // Has to come before the merge, which takes the node over and leaves `style` empty.
    KLMLNode::processVariables(style, g_ui.getGlobalVariables(), nullptr);
    widget->mergeOwnedStyle(std::move(style));

    if (node->tag == "input" && node->getAttr("type") == "radio") joinRadioGroup(*node, radioGroups);

    const std::string styleTag = widget->getStyle() ? widget->getStyle()->tag() : std::string();
    // A copy, as hooks may change them; most elements have a class or an id, if anything.
    const absl::InlinedVector<std::pair<std::string, std::string>, 2> attributes(node->attributes.begin(),
                                                                                  node->attributes.end());
    for (const auto& [written, value] : attributes) {
        // A hook for an earlier attribute may have destroyed the widget. Leaving here skips the
        // finishing hook, and the node is not marked processed.
        if (widget->isDestroyed()) return;
        std::string name = written;
        normalizeAttributeName(styleTag, node->tag, name);
        if (name.starts_with("on") || name.starts_with("*for")) continue;
        // Looked up by the name as written, not by the normalized one.
        if (consumed.contains(written)) continue;
        if (name == "anchor" || name == "style" || name == "id") continue;
        if (name == "layout") {
            std::map<std::string, std::string> declarations;
            parseInlineDeclarations(value, declarations);
            const KLMLNodePtr layout = KLMLNode::create();
            layout->setTag("layout");
            for (const auto& [property, setting] : declarations) layout->addChild(keyNode(property, setting));
            // The merge reads the children of the node it is given, so the layout node needs a
            // holder around it.
            KLMLNodePtr holder = KLMLNode::create();
            holder->addChild(layout);
            widget->mergeOwnedStyle(std::move(holder));
        } else if (name == "class") {
            // Read in place: every element built passes its class list here.
            const std::string_view names = value;
            // For "a  b" the first name is at 0 to 1 and the next starts at 3, where end is npos:
            // substr then takes the rest and the following search ends the loop. Names without a
            // style are skipped.
            for (std::size_t start = names.find_first_not_of(' '); start != std::string_view::npos;) {
                const std::size_t end = names.find(' ', start);
                if (const KLMLNodePtr classStyle = g_ui.getStyle(names.substr(start, end - start)))
                    widget->mergeStyle(classStyle);
                start = names.find_first_not_of(' ', end);
            }
        } else {
            widget->callLuaField("__applyOrBindHtmlAttribute", name, value, isInherited(name), module, node->toHtml());
        }
    }

    widget->callLuaField("__onHtmlProcessFinished", handedDown);
    node->processed = true;
}
