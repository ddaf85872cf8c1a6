/*
 * Turns the keys of a style node into calls on a widget's setters. parseBaseStyle goes over the
 * node twice: first for the keys that set Lua fields, then for the keys found in a table from tag
 * to handler, with tags that begin with "anchors." going to one shared function. The helpers
 * before it read a value's text into pixels, enum values or lists of sides and pass the result to
 * the widget. Unknown display names and layout types throw a KLMLException, while unknown float,
 * clear and position names fall back to a default and unknown event names are passed over.
 */
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include "framework/html/htmlmanager.h"
#include "framework/html/htmlnode.h"
#include "framework/klml/klmlnode.h"
#include "framework/luaengine/luainterface.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/stdext/string.h"
#include "framework/ui/layouts/uianchorlayout.h"
#include "framework/ui/layouts/uicssvalues.h"
#include "framework/ui/layouts/uigridlayout.h"
#include "framework/ui/layouts/uihorizontallayout.h"
#include "framework/ui/layouts/uiverticallayout.h"
#include "framework/ui/uistylekeys.h"
#include "framework/ui/uitranslator.h"
#include "framework/ui/uiwidget.h"

namespace {

using KeyHandler = void (*)(UIWidget&, const KLMLNodePtr&);

// Works on its own copy, because stdext::tolower changes its argument in place and the node's
// value has to stay as written.
std::string lowered(std::string text)
{
    stdext::tolower(text);
    return text;
}

std::string trimmed(std::string text)
{
    stdext::trim(text);
    return text;
}

// Reads the text as a rounded number and clamps it to the pixel range instead of using the node's
// typed conversion. Border widths, paddings and the min and max sizes use it, so they get the same
// treatment as the sides in applyMarginSide and applyPadding.
int32_t lenientInt(const KLMLNodePtr& node)
{
    return cssvalue::clampPixels(stdext::to_rounded_int(node->value()));
}

// The non-empty trimmed pieces between spaces.
std::vector<std::string> pieces(std::string_view text)
{
    std::vector<std::string> result;
    for (std::string piece : stdext::split(text, " ")) {
        stdext::trim(piece);
        // Repeated spaces can leave empty pieces, and these would upset callers that go by the
        // number of words: boxSides has to see two words in "1  2", not three.
        if (!piece.empty()) result.push_back(std::move(piece));
    }
    return result;
}

// Draw orders keep the value's low byte; the setters clamp it to the last level.
uint8_t drawOrderByte(const KLMLNodePtr& node)
{
    // The mask wraps instead of saturating: 300 becomes 44, 256 becomes 0 and -1 becomes 255.
    // Clamping to the last level happens after this, on the wrapped number.
    return static_cast<uint8_t>(node->value<int>() & 0xff);
}

// Only styles read from the program's own klui files may run Lua: texts parsed from strings,
// style nodes built from HTML or CSS and files of the download store carry no local-file mark.
bool mayRunLua(const KLMLNode& node)
{
    return node.isFromLocalFile();
}

DisplayType displayByName(const KLMLNodePtr& node)
{
    // Built once, on the first call, and shared by later ones. The string_view keys stay valid
    // because they point at string literals; a key made from a temporary string would dangle.
    static const absl::flat_hash_map<std::string_view, DisplayType> names = {
        {"none", DisplayType::None},
        {"block", DisplayType::Block},
        {"inline", DisplayType::Inline},
        {"inline-block", DisplayType::InlineBlock},
        {"flex", DisplayType::Flex},
        {"inline-flex", DisplayType::InlineFlex},
        {"grid", DisplayType::Grid},
        {"inline-grid", DisplayType::InlineGrid},
        {"table", DisplayType::Table},
        {"table-row-group", DisplayType::TableRowGroup},
        {"table-header-group", DisplayType::TableHeaderGroup},
        {"table-footer-group", DisplayType::TableFooterGroup},
        {"table-row", DisplayType::TableRow},
        {"table-cell", DisplayType::TableCell},
        {"table-column-group", DisplayType::TableColumnGroup},
        {"table-column", DisplayType::TableColumn},
        {"table-caption", DisplayType::TableCaption},
        {"list-item", DisplayType::ListItem},
        {"run-in", DisplayType::RunIn},
        {"contents", DisplayType::Contents},
        {"initial", DisplayType::Initial},
        {"inherit", DisplayType::Inherit},
    };
    // Case is ignored, but blanks are not trimmed here, so a value that still carries one misses
    // the table. A miss throws, whereas floatByName and the similar functions return a default.
    const std::string name = lowered(node->value());
    const auto it = names.find(name);
    if (it == names.end()) throw KLMLException(node, fmt::format("Invalid display value '{}'", name));
    return it->second;
}

// Reads a border shorthand whose words may come in varying order, such as "1px solid red" or "red
// 1px". Both a width and a color are required, apart from a lone "none" or "hidden", which clears
// the border. The setters run after the check at the end, so a value that throws leaves the
// widget's border as it was.
void applyBorder(UIWidget& widget, const KLMLNodePtr& node)
{
    const std::vector<std::string> words = pieces(node->value());
    // The reset applies to a single word. Next to other words, "none" and "hidden" are skipped
    // like the other style words below.
    if (words.size() == 1) {
        const std::string word = lowered(words.front());
        if (word == "none" || word == "hidden") {
            widget.setBorderWidth(0);
            widget.setBorderColor(Color::alpha);
            return;
        }
    }
    static const std::string_view styleWords[] = {"solid", "dashed", "dotted", "double", "groove",
                                                  "ridge", "inset",  "outset", "hidden", "none"};
    int32_t width = 0;
    bool hasWidth = false;
    Color color;
    bool hasColor = false;
    for (const std::string& word : words) {
        const std::string lower = lowered(word);
        // The line style has no counterpart in the widget's setters used here, so these words are
        // accepted and dropped. They are tested first so that they never reach the color or width
        // readers.
        if (std::find(std::begin(styleWords), std::end(styleWords), lower) != std::end(styleWords)) continue;
        // Color is tried before width because a color can contain digits too: "#102030" would
        // otherwise pass the digit test below and be read as a width. The first word that converts
        // to a color wins.
        if (!hasColor && stdext::cast(word, color)) {
            hasColor = true;
            continue;
        }
        // The first width wins; later words can still supply the color if none has been found,
        // because that test comes earlier in the loop.
        if (hasWidth) continue;
        if (lower == "thin" || lower == "medium" || lower == "thick") {
            // The named widths become 1, 2 and 3 pixels.
            width = lower == "thin" ? 1 : (lower == "medium" ? 2 : 3);
            hasWidth = true;
        } else if (lower.find_first_of("0123456789") != std::string::npos) {
            // One digit anywhere in the word is enough to get here, so "2px" and "1.5px" are both
            // passed to the rounding reader, units included. Words with no digit that match
            // nothing else are ignored.
            width = cssvalue::clampPixels(stdext::to_rounded_int(word));
            hasWidth = true;
        }
    }
    if (!hasWidth || !hasColor) throw KLMLException(node, "border param must include width and color");
    widget.setBorderWidth(width);
    widget.setBorderColor(color);
}

// Pieces for top, right, bottom, left: one for all, two as vertical and horizontal, three as
// top, horizontal and bottom, four as given. Other counts give nothing.
std::vector<std::string> boxSides(const std::vector<std::string>& words)
{
    // The result has either four entries or none, so callers may index 0 to 3 once they know it is
    // not empty. For example, "1 2" gives 1, 2, 1, 2 and "1 2 3" gives 1, 2, 3, 2, where the left
    // side repeats the right.
    switch (words.size()) {
    case 1:
        return {words[0], words[0], words[0], words[0]};
    case 2:
        return {words[0], words[1], words[0], words[1]};
    case 3:
        return {words[0], words[1], words[2], words[1]};
    case 4:
        return words;
    default:
        return {};
    }
}

// Sides in shorthand order: top, right, bottom, left.
void applyMarginSide(UIWidget& widget, int side, const std::string& text)
{
    // Both tables are indexed by side and must keep the order of boxSides, as well as the literal
    // 0 to 3 passed by the margin-top, margin-right, margin-bottom and margin-left handlers. The
    // index is not checked, so a caller has to stay within that range.
    static constexpr void (UIWidget::*margins[])(int32_t) = {&UIWidget::setMarginTop, &UIWidget::setMarginRight,
                                                             &UIWidget::setMarginBottom, &UIWidget::setMarginLeft};
    static constexpr void (UIWidget::*autoMarks[])(bool) = {&UIWidget::setMarginTopAuto, &UIWidget::setMarginRightAuto,
                                                            &UIWidget::setMarginBottomAuto,
                                                            &UIWidget::setMarginLeftAuto};
    // The word "auto" is recognized whatever its case or surrounding blanks. It stores a margin of
    // 0 along with the mark, so the side takes no fixed pixels of its own; other text is read as a
    // number.
    if (lowered(trimmed(text)) == "auto") {
        (widget.*margins[side])(0);
        (widget.*autoMarks[side])(true);
    } else {
        (widget.*margins[side])(cssvalue::clampPixels(stdext::to_rounded_int(text)));
    }
}

void applyMargin(UIWidget& widget, const KLMLNodePtr& node)
{
    std::vector<std::string> words = pieces(node->value());
    // Unlike the padding, extra pieces are dropped.
    if (words.size() > 4) words.resize(4);
    // An empty value gives no sides, so the loop does not run and the margins stay unchanged. With
    // five words, "1 2 3 4 5", the first four are applied as top 1, right 2, bottom 3 and left 4.
    const std::vector<std::string> sides = boxSides(words);
    for (std::size_t side = 0; side < sides.size(); ++side)
        applyMarginSide(widget, static_cast<int>(side), sides[side]);
}

void applyPadding(UIWidget& widget, const KLMLNodePtr& node)
{
    const std::vector<std::string> sides = boxSides(pieces(node->value()));
    // No words, or more than four, leave the four paddings as they are. The check also guards the
    // fixed indexes below.
    if (sides.empty()) return;
    widget.setPaddingTop(cssvalue::clampPixels(stdext::to_rounded_int(sides[0])));
    widget.setPaddingRight(cssvalue::clampPixels(stdext::to_rounded_int(sides[1])));
    widget.setPaddingBottom(cssvalue::clampPixels(stdext::to_rounded_int(sides[2])));
    widget.setPaddingLeft(cssvalue::clampPixels(stdext::to_rounded_int(sides[3])));
}

// Sorts each word into direction or wrap by its name, so "wrap column" and "column wrap" do the
// same. A part that is not named keeps its current value, unknown words are ignored, and if two
// words name the same part the later one wins.
void applyFlexFlow(UIWidget& widget, const KLMLNodePtr& node)
{
    for (const std::string& word : pieces(node->value())) {
        const std::string lower = lowered(word);
        if (lower == "row" || lower == "row-reverse" || lower == "column" || lower == "column-reverse")
            widget.setFlexDirection(cssvalue::parseFlexDirection(lower));
        else if (lower == "wrap" || lower == "nowrap" || lower == "wrap-reverse")
            widget.setFlexWrap(cssvalue::parseFlexWrap(lower));
    }
}

// Expects text that is already lower case, which the "float" handler provides. Other words, "none"
// among them, give None, so an unknown name clears the float instead of failing.
FloatType floatByName(const std::string& text)
{
    if (text == "left") return FloatType::Left;
    if (text == "right") return FloatType::Right;
    if (text == "inline-start") return FloatType::InlineStart;
    if (text == "inline-end") return FloatType::InlineEnd;
    return FloatType::None;
}

// Like floatByName, it compares lower-case text and treats an unknown word as None.
ClearType clearByName(const std::string& text)
{
    if (text == "left") return ClearType::Left;
    if (text == "right") return ClearType::Right;
    if (text == "both") return ClearType::Both;
    if (text == "inline-start") return ClearType::InlineStart;
    if (text == "inline-end") return ClearType::InlineEnd;
    return ClearType::None;
}

// Only absolute and relative are told apart; "static", "fixed", "sticky" and unknown words all end
// up as Static.
PositionType positionByName(const std::string& text)
{
    if (text == "absolute") return PositionType::Absolute;
    if (text == "relative") return PositionType::Relative;
    return PositionType::Static;
}

// Folds the physical, flex and logical spellings into one start and one end value, so "left",
// "start" and "flex-start" are equal whatever the text direction. Other words, such as "stretch",
// give Normal.
JustifyItemsType justifyItemsByName(const std::string& text)
{
    if (text == "center") return JustifyItemsType::Center;
    if (text == "left" || text == "flex-start" || text == "start" || text == "inline-start")
        return JustifyItemsType::Start;
    if (text == "right" || text == "flex-end" || text == "end" || text == "inline-end") return JustifyItemsType::End;
    return JustifyItemsType::Normal;
}

// Combines the named events into a bit mask, so a repeated name changes nothing and an empty text
// gives 0. Names are compared in the case they are written in.
uint8_t eventsByName(std::string_view text)
{
    uint8_t events = 0;
    for (const std::string& name : pieces(text)) {
        if (name == "text-click")
            events |= EVENT_TEXT_CLICK;
        else if (name == "text-hover")
            events |= EVENT_TEXT_HOVER;
    }
    return events;
}

// Creates the layout named by the node and then passes the node's children to it as settings. An
// unknown type throws before setLayout is called, so the widget keeps the layout it had. The
// shared pointer comes in separately because the layout constructors take one, while the handler
// receives a plain reference.
void applyLayout(UIWidget& widget, const UIWidgetPtr& self, const KLMLNodePtr& node)
{
    std::string type = node->value();
    // The type may be the node's own value or a "type" child, and the value takes precedence. With
    // neither, no layout is created and the children below adjust the one the widget already has.
    if (type.empty())
        if (const KLMLNodePtr typeNode = node->get("type")) type = typeNode->value();
    if (!type.empty()) {
        UILayoutPtr layout;
        if (type == "horizontalBox")
            layout = std::make_shared<UIHorizontalLayout>(self);
        else if (type == "verticalBox")
            layout = std::make_shared<UIVerticalLayout>(self);
        else if (type == "grid")
            layout = std::make_shared<UIGridLayout>(self);
        else if (type == "anchor")
            layout = std::make_shared<UIAnchorLayout>(self);
        else
            throw KLMLException(node, "cannot determine layout type");
        widget.setLayout(layout);
    }
    // Has to follow setLayout: getLayout then returns the new layout, so the settings do not go to
    // the one being replaced. A widget without a layout skips the children.
    if (node->hasChildren() && widget.getLayout()) widget.getLayout()->applyStyle(node);
}

// Handles one "anchors." key. For "anchors.top: parent.bottom" the edge name is "top", the target
// is "parent" and the target's edge is "bottom". The edge names "fill" and "centerIn" take the
// whole value as their target instead, and "none" as a value removes the anchor of that edge.
void applyAnchor(UIWidget& widget, const KLMLNodePtr& node)
{
    const UIWidgetPtr parent = widget.getParent();
    if (!parent) {
        // A missing parent is an error while the widget gets its first style. On later
        // applications the key is skipped quietly, so restyling a widget that has no parent does
        // not throw.
        if (widget.isFirstOnStyle()) throw KLMLException(node, "cannot create anchor, there is no parent widget!");
        return;
    }
    const UILayoutPtr& parentLayout = parent->getLayout();
    if (!parentLayout || !parentLayout->isUIAnchorLayout())
        throw KLMLException(node, "cannot create anchor, the parent widget doesn't use anchor layout!");

    // The tag is known to start with "anchors." because parseBaseStyle picks this handler by that
    // prefix. The cut therefore stays in range, and for a bare "anchors." it leaves an empty name.
    const std::string edgeName = node->tag().substr(std::string_view("anchors.").size());
    const std::string& value = node->value();
    if (edgeName == "fill") {
        widget.fill(value);
        return;
    }
    if (edgeName == "centerIn") {
        widget.centerIn(value);
        return;
    }
    const Fw::AnchorEdge anchoredEdge = translateAnchorEdge(edgeName);
    // Tested before the split, since "none" has no dot and would be rejected as an invalid
    // description.
    if (value == "none") {
        widget.removeAnchor(anchoredEdge);
        return;
    }
    const std::vector<std::string> parts = stdext::split(value, ".");
    // Exactly one dot is accepted: "parent" alone and "a.b.top" both throw.
    if (parts.size() != 2) throw KLMLException(node, "invalid anchor description");
    const Fw::AnchorEdge hookedEdge = translateAnchorEdge(parts[1]);
    // AnchorNone is how an edge name that was not recognized shows up; both edges are checked
    // before the anchor is added.
    if (anchoredEdge == Fw::AnchorNone) throw KLMLException(node, "invalid anchor edge");
    if (hookedEdge == Fw::AnchorNone) throw KLMLException(node, "invalid anchor target edge");
    widget.addAnchor(anchoredEdge, parts[0], hookedEdge);
}

// "@" keys bind handlers once, on the first application; "&" keys follow every application.
void bindStyleLuaFields(UIWidget& widget, const KLMLNodePtr& styleNode)
{
    // Chooses the keys to visit. isFirstOnStyle is read for each "@" key during the walk, so the
    // widget's first-style state must still be set when this function runs; otherwise no handler
    // would be bound.
    const auto binds = [&widget](const KLMLNode& node) {
        const std::string_view tag = node.tag();
        return tag.starts_with('&') || (tag.starts_with('@') && widget.isFirstOnStyle());
    };
    uistyle::forEachKey(styleNode, binds, [&widget](bool, const KLMLNodePtr& node) {
        const std::string& tag = node->tag();
        const bool function = tag.starts_with('@');
        // The field name is the tag without its marker, so "@onClick" and "&onClick" both set
        // "onClick".
        const std::string field = tag.substr(1);
        const bool trusted = mayRunLua(*node);
        if (function) {
            // Returns before anything is loaded, so the field keeps its earlier value. An "&" key
            // from such a node is still set, but as plain text.
            if (!trusted) return;
            g_lua.loadFunction(node->value(), fmt::format("@{}: [{}]", node->source(), tag));
        } else {
            const std::string text = trimmed(node->value());
            // Text that starts with "#" is kept as a string even in local files, because Lua reads
            // "#" as its length operator: "#ff0000" would ask for the length of a variable named
            // ff0000 instead of giving a color text.
            if (!trusted || text.starts_with('#'))
                g_lua.pushString(text);
            else
                g_lua.evaluateExpression(text, fmt::format("@{}: [{}]", node->source(), tag));
        }
        // Stores the value that the branch above left on the Lua stack. Each path that reaches
        // this line must leave exactly one value there, or the stack gets out of balance.
        widget.luaSetField(field);
    });
}

} // namespace

// Applies a style node to this widget; it may run many times on the same widget. The handler table
// is static and shared by all widgets, so its lambdas capture nothing and receive the widget as an
// argument. The table is a hash map without a fixed order: the order in which handlers run comes
// from the walk in forEachKey, not from the order of the entries. To add a key, add an entry whose
// tag is not in the table yet.
void UIWidget::parseBaseStyle(const KLMLNodePtr& styleNode)
{
    // Runs before the setters below, so the Lua fields of this style are already in place if a
    // setter calls into Lua.
    bindStyleLuaFields(*this, styleNode);

    // The lambdas are local to this member, so they reach the widget's fields.
    static const absl::flat_hash_map<std::string_view, KeyHandler> keys = {
        {"x", [](UIWidget& w, const KLMLNodePtr& n) { w.setX(n->value<int>()); }},
        {"y", [](UIWidget& w, const KLMLNodePtr& n) { w.setY(n->value<int>()); }},
        {"pos", [](UIWidget& w, const KLMLNodePtr& n) { w.setPosition(n->value<Point>()); }},
        {"min-width", [](UIWidget& w, const KLMLNodePtr& n) { w.setMinWidth(lenientInt(n)); }},
        {"max-width", [](UIWidget& w, const KLMLNodePtr& n) { w.setMaxWidth(lenientInt(n)); }},
        {"min-height", [](UIWidget& w, const KLMLNodePtr& n) { w.setMinHeight(lenientInt(n)); }},
        {"max-height", [](UIWidget& w, const KLMLNodePtr& n) { w.setMaxHeight(lenientInt(n)); }},
        {"rect", [](UIWidget& w, const KLMLNodePtr& n) { w.setRect(n->value<Rect>()); }},
        {"size",
         [](UIWidget& w, const KLMLNodePtr& n) {
             // The HTML flow owns the size of a widget built from a node.
             if (w.isOnHtml()) return;
             const Size size = n->value<Size>();
             w.resize(size.width(), size.height());
         }},
        {"fixed-size", [](UIWidget& w, const KLMLNodePtr& n) { w.setFixedSize(n->value<bool>()); }},
        {"min-size", [](UIWidget& w, const KLMLNodePtr& n) { w.setMinSize(n->value<Size>()); }},
        {"max-size", [](UIWidget& w, const KLMLNodePtr& n) { w.setMaxSize(n->value<Size>()); }},

        {"color", [](UIWidget& w, const KLMLNodePtr& n) { w.setColor(n->value<Color>()); }},
        {"shader", [](UIWidget& w, const KLMLNodePtr& n) { w.setShader(n->value()); }},
        {"opacity", [](UIWidget& w, const KLMLNodePtr& n) { w.setOpacity(n->value<float>()); }},
        {"rotation", [](UIWidget& w, const KLMLNodePtr& n) { w.setRotation(n->value<float>()); }},

        {"background", [](UIWidget& w, const KLMLNodePtr& n) { w.setBackgroundColor(n->value<Color>()); }},
        {"background-color", [](UIWidget& w, const KLMLNodePtr& n) { w.setBackgroundColor(n->value<Color>()); }},
        {"background-offset-x", [](UIWidget& w, const KLMLNodePtr& n) { w.setBackgroundOffsetX(n->value<int>()); }},
        {"background-offset-y", [](UIWidget& w, const KLMLNodePtr& n) { w.setBackgroundOffsetY(n->value<int>()); }},
        {"background-offset", [](UIWidget& w, const KLMLNodePtr& n) { w.setBackgroundOffset(n->value<Point>()); }},
        {"background-width", [](UIWidget& w, const KLMLNodePtr& n) { w.setBackgroundWidth(n->value<int>()); }},
        {"background-height", [](UIWidget& w, const KLMLNodePtr& n) { w.setBackgroundHeight(n->value<int>()); }},
        {"background-size", [](UIWidget& w, const KLMLNodePtr& n) { w.setBackgroundSize(n->value<Size>()); }},
        {"background-rect", [](UIWidget& w, const KLMLNodePtr& n) { w.setBackgroundRect(n->value<Rect>()); }},

        {"icon", [](UIWidget& w, const KLMLNodePtr& n) { w.setIcon(stdext::resolve_path(n->value(), n->source())); }},
        {"icon-source",
         [](UIWidget& w, const KLMLNodePtr& n) { w.setIcon(stdext::resolve_path(n->value(), n->source())); }},
        {"icon-color", [](UIWidget& w, const KLMLNodePtr& n) { w.setIconColor(n->value<Color>()); }},
        {"icon-offset-x", [](UIWidget& w, const KLMLNodePtr& n) { w.setIconOffsetX(n->value<int>()); }},
        {"icon-offset-y", [](UIWidget& w, const KLMLNodePtr& n) { w.setIconOffsetY(n->value<int>()); }},
        {"icon-offset", [](UIWidget& w, const KLMLNodePtr& n) { w.setIconOffset(n->value<Point>()); }},
        {"icon-width", [](UIWidget& w, const KLMLNodePtr& n) { w.setIconWidth(n->value<int>()); }},
        {"icon-height", [](UIWidget& w, const KLMLNodePtr& n) { w.setIconHeight(n->value<int>()); }},
        {"icon-size", [](UIWidget& w, const KLMLNodePtr& n) { w.setIconSize(n->value<Size>()); }},
        {"icon-rect", [](UIWidget& w, const KLMLNodePtr& n) { w.setIconRect(n->value<Rect>()); }},
        {"icon-clip", [](UIWidget& w, const KLMLNodePtr& n) { w.setIconClip(n->value<Rect>()); }},
        {"icon-align", [](UIWidget& w, const KLMLNodePtr& n) { w.setIconAlign(translateAlignment(n->value())); }},

        {"enabled", [](UIWidget& w, const KLMLNodePtr& n) { w.setEnabled(n->value<bool>()); }},
        {"visible", [](UIWidget& w, const KLMLNodePtr& n) { w.setVisible(n->value<bool>()); }},
        {"visibility", [](UIWidget& w, const KLMLNodePtr& n) { w.setVisible(n->value() == "visible"); }},
        {"checked", [](UIWidget& w, const KLMLNodePtr& n) { w.setChecked(n->value<bool>()); }},
        {"draggable", [](UIWidget& w, const KLMLNodePtr& n) { w.setDraggable(n->value<bool>()); }},
        {"on", [](UIWidget& w, const KLMLNodePtr& n) { w.setOn(n->value<bool>()); }},
        {"focusable", [](UIWidget& w, const KLMLNodePtr& n) { w.setFocusable(n->value<bool>()); }},
        {"auto-focus",
         [](UIWidget& w, const KLMLNodePtr& n) { w.setAutoFocusPolicy(translateAutoFocusPolicy(n->value())); }},
        {"phantom", [](UIWidget& w, const KLMLNodePtr& n) { w.setPhantom(n->value<bool>()); }},
        {"pointer-events", [](UIWidget& w, const KLMLNodePtr& n) { w.setPhantom(n->value() == "none"); }},
        {"clipping", [](UIWidget& w, const KLMLNodePtr& n) { w.setClipping(n->value<bool>()); }},

        {"border", applyBorder},
        {"border-width", [](UIWidget& w, const KLMLNodePtr& n) { w.setBorderWidth(lenientInt(n)); }},
        {"border-width-top", [](UIWidget& w, const KLMLNodePtr& n) { w.setBorderWidthTop(lenientInt(n)); }},
        {"border-top-width", [](UIWidget& w, const KLMLNodePtr& n) { w.setBorderWidthTop(lenientInt(n)); }},
        {"border-width-right", [](UIWidget& w, const KLMLNodePtr& n) { w.setBorderWidthRight(lenientInt(n)); }},
        {"border-right-width", [](UIWidget& w, const KLMLNodePtr& n) { w.setBorderWidthRight(lenientInt(n)); }},
        {"border-width-bottom", [](UIWidget& w, const KLMLNodePtr& n) { w.setBorderWidthBottom(lenientInt(n)); }},
        {"border-bottom-width", [](UIWidget& w, const KLMLNodePtr& n) { w.setBorderWidthBottom(lenientInt(n)); }},
        {"border-width-left", [](UIWidget& w, const KLMLNodePtr& n) { w.setBorderWidthLeft(lenientInt(n)); }},
        {"border-left-width", [](UIWidget& w, const KLMLNodePtr& n) { w.setBorderWidthLeft(lenientInt(n)); }},
        {"border-color", [](UIWidget& w, const KLMLNodePtr& n) { w.setBorderColor(n->value<Color>()); }},
        {"border-color-top", [](UIWidget& w, const KLMLNodePtr& n) { w.setBorderColorTop(n->value<Color>()); }},
        {"border-color-right", [](UIWidget& w, const KLMLNodePtr& n) { w.setBorderColorRight(n->value<Color>()); }},
        {"border-color-bottom", [](UIWidget& w, const KLMLNodePtr& n) { w.setBorderColorBottom(n->value<Color>()); }},
        {"border-color-left", [](UIWidget& w, const KLMLNodePtr& n) { w.setBorderColorLeft(n->value<Color>()); }},

        {"flex-direction",
         [](UIWidget& w, const KLMLNodePtr& n) { w.setFlexDirection(cssvalue::parseFlexDirection(n->value())); }},
        {"flex-wrap", [](UIWidget& w, const KLMLNodePtr& n) { w.setFlexWrap(cssvalue::parseFlexWrap(n->value())); }},
        {"flex-flow", applyFlexFlow},
        {"justify-content",
         [](UIWidget& w, const KLMLNodePtr& n) { w.setJustifyContent(cssvalue::parseJustifyContent(n->value())); }},
        {"align-items",
         [](UIWidget& w, const KLMLNodePtr& n) { w.setAlignItems(cssvalue::parseAlignItems(n->value())); }},
        {"align-content",
         [](UIWidget& w, const KLMLNodePtr& n) { w.setAlignContent(cssvalue::parseAlignContent(n->value())); }},
        {"gap",
         [](UIWidget& w, const KLMLNodePtr& n) {
             // The value is parsed once, as a single length, and used for both rows and columns;
             // "row-gap" and "column-gap" set them separately.
             const int32_t gap = cssvalue::parseGapLength(n->value());
             w.setGap(gap, gap);
         }},
        {"row-gap", [](UIWidget& w, const KLMLNodePtr& n) { w.setRowGap(cssvalue::parseGapLength(n->value())); }},
        {"column-gap",
         [](UIWidget& w, const KLMLNodePtr& n) { w.setColumnGap(cssvalue::parseGapLength(n->value())); }},
        {"flex", [](UIWidget& w, const KLMLNodePtr& n) { w.setFlex(n->value()); }},
        {"flex-grow", [](UIWidget& w, const KLMLNodePtr& n) { w.setFlexGrow(n->value<float>()); }},
        {"flex-shrink", [](UIWidget& w, const KLMLNodePtr& n) { w.setFlexShrink(n->value<float>()); }},
        {"flex-basis", [](UIWidget& w, const KLMLNodePtr& n) { w.setFlexBasis(cssvalue::parseFlexBasis(n->value())); }},
        {"order", [](UIWidget& w, const KLMLNodePtr& n) { w.setOrder(n->value<int>()); }},
        {"align-self",
         [](UIWidget& w, const KLMLNodePtr& n) { w.setAlignSelf(cssvalue::parseAlignSelf(n->value())); }},
        {"position", [](UIWidget& w, const KLMLNodePtr& n) { w.setPositionType(positionByName(lowered(n->value()))); }},
        {"float", [](UIWidget& w, const KLMLNodePtr& n) { w.setFloat(floatByName(lowered(n->value()))); }},
        {"clear", [](UIWidget& w, const KLMLNodePtr& n) { w.setClear(clearByName(lowered(n->value()))); }},
        // Matched as written, unlike its neighbours.
        {"justify-items", [](UIWidget& w, const KLMLNodePtr& n) { w.setJustifyItems(justifyItemsByName(n->value())); }},
        {"margin-top", [](UIWidget& w, const KLMLNodePtr& n) { applyMarginSide(w, 0, n->value()); }},
        {"margin-right", [](UIWidget& w, const KLMLNodePtr& n) { applyMarginSide(w, 1, n->value()); }},
        {"margin-bottom", [](UIWidget& w, const KLMLNodePtr& n) { applyMarginSide(w, 2, n->value()); }},
        {"margin-left", [](UIWidget& w, const KLMLNodePtr& n) { applyMarginSide(w, 3, n->value()); }},
        {"margin", applyMargin},
        {"padding-top", [](UIWidget& w, const KLMLNodePtr& n) { w.setPaddingTop(lenientInt(n)); }},
        {"padding-right", [](UIWidget& w, const KLMLNodePtr& n) { w.setPaddingRight(lenientInt(n)); }},
        {"padding-bottom", [](UIWidget& w, const KLMLNodePtr& n) { w.setPaddingBottom(lenientInt(n)); }},
        {"padding-left", [](UIWidget& w, const KLMLNodePtr& n) { w.setPaddingLeft(lenientInt(n)); }},
        {"padding", applyPadding},

        {"layout", [](UIWidget& w, const KLMLNodePtr& n) { applyLayout(w, w.self(), n); }},
        {"inherit-text",
         [](UIWidget& w, const KLMLNodePtr& n) {
             // The HTML check comes first because the lines below dereference the widget's HTML
             // node. A false value does nothing: it does not bring back children that an earlier
             // true removed.
             if (!w.isOnHtml() || !n->value<bool>()) return;
             const HtmlNodePtr& node = w.m_htmlNode;
             // Kept as a separate string because it is used twice: by the script hook, if there is
             // one, and by setText.
             const std::string text = node->textContent();
             // An interpolated first child is bound through its document's script hook.
             if (!node->children.empty() && node->children.front()->isExpression)
                 if (const HtmlDocumentPtr document = g_html.getDocument(w.getHtmlDocumentId()))
                     w.callLuaField("__applyOrBindHtmlAttribute", "*text", text, false, document->module,
                                    node->toHtml());
             w.setText(text);
             // The text of the HTML children now belongs to this widget, so their widgets are
             // removed; if they stayed, the same text could appear twice.
             w.destroyChildren();
         }},

        {"background-draw-order", [](UIWidget& w, const KLMLNodePtr& n) { w.setBackgroundDrawOrder(drawOrderByte(n)); }},
        {"border-draw-order", [](UIWidget& w, const KLMLNodePtr& n) { w.setBorderDrawOrder(drawOrderByte(n)); }},
        {"icon-draw-order", [](UIWidget& w, const KLMLNodePtr& n) { w.setIconDrawOrder(drawOrderByte(n)); }},
        {"image-draw-order", [](UIWidget& w, const KLMLNodePtr& n) { w.setImageDrawOrder(drawOrderByte(n)); }},
        {"text-draw-order", [](UIWidget& w, const KLMLNodePtr& n) { w.setTextDrawOrder(drawOrderByte(n)); }},

        {"width", [](UIWidget& w, const KLMLNodePtr& n) { w.applyCssDimension(true, n->value()); }},
        {"height", [](UIWidget& w, const KLMLNodePtr& n) { w.applyCssDimension(false, n->value()); }},
        {"display", [](UIWidget& w, const KLMLNodePtr& n) { w.setDisplay(displayByName(n)); }},
        {"overflow", [](UIWidget& w, const KLMLNodePtr& n) { w.setOverflow(n->value()); }},
        {"line-height", [](UIWidget& w, const KLMLNodePtr& n) { w.setLineHeight(n->value()); }},
        {"top", [](UIWidget& w, const KLMLNodePtr& n) { w.setCssOffset("top", lowered(trimmed(n->value()))); }},
        {"right", [](UIWidget& w, const KLMLNodePtr& n) { w.setCssOffset("right", lowered(trimmed(n->value()))); }},
        {"bottom",
         [](UIWidget& w, const KLMLNodePtr& n) { w.setCssOffset("bottom", lowered(trimmed(n->value()))); }},
        {"left", [](UIWidget& w, const KLMLNodePtr& n) { w.setCssOffset("left", lowered(trimmed(n->value()))); }},
        {"events",
         [](UIWidget& w, const KLMLNodePtr& n) {
             // One listener at a time: enabling one builds what it needs.
             const uint8_t events = eventsByName(n->value());
             // Visits the bits from lowest to highest, so a mask of 5 sets listeners 1 and 4 and
             // passes over 2. The test for 0 is needed because shifting 128 wraps to 0 in a byte,
             // and 0 never exceeds the mask, so the loop would not end. A mask of 0 sets no
             // listener and removes none.
             for (uint8_t bit = 1; bit != 0 && bit <= events; bit = static_cast<uint8_t>(bit << 1))
                 if (events & bit) w.setEventListener(bit);
         }},
        {"click-sound", [](UIWidget& w, const KLMLNodePtr& n) { w.setClickSound(n->value<int>()); }},
        {"display-sound", [](UIWidget& w, const KLMLNodePtr& n) { w.addSound(2, n->value<int>()); }},
    };

    // An exact match in the table comes first, then the "anchors." prefix. Other tags give a null
    // pointer, which marks the key as not handled here.
    const auto handler = [](const KLMLNode& node) -> KeyHandler {
        const std::string_view tag = node.tag();
        if (const auto it = keys.find(tag); it != keys.end()) return it->second;
        return tag.starts_with("anchors.") ? applyAnchor : nullptr;
    };
    // The handler is called without a null check, so this relies on forEachKey skipping the keys
    // for which the lookup gave null.
    uistyle::forEachKey(styleNode, handler, [this](KeyHandler apply, const KLMLNodePtr& node) { apply(*this, node); });
}
