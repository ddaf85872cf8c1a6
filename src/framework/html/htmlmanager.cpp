#include "framework/html/htmlmanager.h"

#include <algorithm>
#include <cctype>

#include <absl/container/inlined_vector.h>

#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/html/cssmatch.h"
#include "framework/html/htmlparser.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/string.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

HtmlManager g_html;
std::vector<css::StyleSheet> HtmlManager::s_globalStyleSheets;
std::size_t HtmlManager::s_globalStyleSheetSteps = 0;

namespace {

std::string printablePath(std::string_view path)
{
    std::string out;
    for (const char c : path) out += c == '\0' ? std::string("\\0") : std::string(1, c);
    return out;
}

// A first ':' before any '/' marks a URL scheme (or a drive letter).
bool hasScheme(std::string_view path)
{
    const std::size_t colon = path.find(':');
    return colon != std::string_view::npos && path.find('/') > colon;
}

void addStyleSheet(HtmlDocument& document, css::StyleSheet sheet)
{
    document.styleSheetSteps += HtmlManager::selectorSteps(sheet);
    document.styleSheets.push_back(std::make_shared<const css::StyleSheet>(std::move(sheet)));
}

HtmlNodePtr findHtmlElement(const HtmlNodePtr& root)
{
    for (const HtmlNodePtr& child : root->children)
        if (child->type == HtmlNodeType::Element && child->tag == "html") return child;
    return root->querySelector("html");
}

// Where a fragment's node goes among its parent's nodes: before the node of the widget that now
// follows it, so the tree keeps the order of the screen; at the end when it was appended.
std::size_t nodePosition(const UIWidgetPtr& parent, const UIWidgetPtr& result, bool indexSet)
{
    const HtmlNodePtr& parentNode = parent->getHtmlNode();
    if (!indexSet) return parentNode->children.size();
    const UIWidgetPtr next = parent->getChildAfter(result);
    const HtmlNodePtr nextNode = next ? next->getHtmlNode() : nullptr;
    if (nextNode && nextNode->parent.lock() == parentNode) {
        const auto it = std::find(parentNode->children.begin(), parentNode->children.end(), nextNode);
        return static_cast<std::size_t>(it - parentNode->children.begin());
    }
    return parentNode->children.size();
}

// A list kept from an earlier build, so that an append allocates none; a hook's build made
// meanwhile takes another. A page's long list is not kept.
template <typename T> struct SpareList
{
    SpareList(std::vector<std::vector<T>>& spareLists, std::size_t room) : spares(spareLists)
    {
        if (spares.empty()) {
            list.reserve(room);
            return;
        }
        list.swap(spares.back());
        spares.pop_back();
    }
    ~SpareList()
    {
        constexpr std::size_t KeptListSize = 256;
        list.clear();
        if (list.capacity() > 0 && list.capacity() <= KeptListSize) spares.push_back(std::move(list));
    }
    SpareList(const SpareList&) = delete;
    SpareList& operator=(const SpareList&) = delete;

    std::vector<std::vector<T>>& spares;
    std::vector<T> list;
};

void raiseDepthError(std::string_view name)
{
    throw stdext::exception("html document '{}' nests deeper than {} elements", name, kMaxOpenHtmlElements);
}

} // namespace

std::string HtmlManager::modulePath(const std::string& module, const std::string& file)
{
    const std::string relative = module + "/" + file;
    const std::string wanted = "/modules/" + relative;
    const auto refuse = [&wanted](std::string_view why) {
        throw stdext::exception("unable to open file '{}': {}", printablePath(wanted), why);
    };
    if (relative.find('\0') != std::string::npos) refuse("the path holds a NUL byte");
    if (file.starts_with('/') || module.starts_with('/')) refuse("absolute paths are not allowed");
    if (hasScheme(module) || hasScheme(file)) refuse("URLs are not allowed");

    std::vector<std::string> parts;
    for (const std::string& part : stdext::split(relative, "/")) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) refuse("the path leaves /modules/");
            parts.pop_back();
        } else {
            parts.push_back(part);
        }
    }
    std::string path = "/modules";
    for (const std::string& part : parts) path += "/" + part;
    return path;
}

uint32_t HtmlManager::load(const std::string& module, const std::string& file, const UIWidgetPtr& parent)
{
    const std::string path = modulePath(module, file);
    const std::string text = g_resources.readFileContents(path);
    HtmlParseReport report;
    const HtmlNodePtr root = parseHtml(text, &report);
    if (report.depthLimitReached) raiseDepthError(path);

    auto document = std::make_shared<HtmlDocument>();
    document->root = root;
    document->module = module;
    if (root->children.empty()) return 0;

    const uint32_t id = ++m_lastDocumentId;
    m_documents.emplace(id, document);
    buildWidgets(document, parent ? parent : g_ui.getRootWidget(), module, id);
    return id;
}

UIWidgetPtr HtmlManager::createWidgetFromHTML(const std::string& html, const UIWidgetPtr& parent, uint32_t id)
{
    const HtmlDocumentPtr registered = getDocument(id);
    if (!registered) return nullptr;
    if (!parent || !parent->isOnHtml()) {
        g_logger.error("createWidgetFromHTML: parent widget is not bound to an HTML node");
        return nullptr;
    }

    std::size_t begin = 0, end = html.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(html[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(html[end - 1]))) --end;
    std::string_view text = std::string_view(html).substr(begin, end - begin);
    // Text that does not start with the element is read as if it did: the parse opens it. A large
    // fragment's buffer is not kept.
    std::string& wrapped = m_fragmentText;
    constexpr std::size_t KeptWrapperSize = 4096;
    const bool inElement = !(text.size() > 5 && text.starts_with("<html>"));
    if (inElement) {
        wrapped.clear();
        wrapped.append(text).append("</html>");
        text = wrapped;
    }

    HtmlParseReport report;
    // Its nodes move into the page, whose lists take them: the fragment's own are made only if
    // a hook queries it meanwhile.
    const HtmlNodePtr root = inElement ? parseHtmlInHtmlElement(text, &report, HtmlIndexing::OnFirstQuery)
                                       : parseHtml(text, &report, HtmlIndexing::OnFirstQuery);
    if (wrapped.capacity() > KeptWrapperSize) std::string().swap(wrapped);
    if (report.depthLimitReached) {
        g_logger.error("html document '{}' nests deeper than {} elements", registered->module, kMaxOpenHtmlElements);
        return nullptr;
    }
    // Sheets and new radio groups of the fragment stay on this copy. One append after another
    // takes the same copy, whose lists keep their room; a hook's append, made while it is in
    // use, takes one of its own.
    HtmlDocumentPtr& spare = m_fragmentDocument;
    HtmlDocumentPtr copy = spare && spare.use_count() == 1 ? spare : std::make_shared<HtmlDocument>();
    if (!spare) spare = copy;
    *copy = *registered;
    copy->fragmentRoot = root;
    // What the copy holds goes when the build ends, as a copy of its own would.
    const struct Release
    {
        HtmlDocument& copy;
        ~Release()
        {
            copy.radioGroups.clear();
            copy.styleSheets.clear();
            copy.fragmentRoot.reset();
            copy.root.reset();
        }
    } release{*copy};
    return buildWidgets(copy, parent, registered->module, id);
}

bool HtmlManager::isBuilding(uint32_t id, const HtmlDocumentPtr& document) const
{
    const auto it = m_documents.find(id);
    return it != m_documents.end() && it->second->root == document->root;
}

UIWidgetPtr HtmlManager::buildWidgets(const HtmlDocumentPtr& document, const UIWidgetPtr& parent,
                                      const std::string& module, uint32_t id)
{
    const bool fragment = document->fragmentRoot != nullptr;
    std::string scriptText, scriptHtml;
    SpareList<UIWidgetPtr> createdList(m_spareCreatedLists, 32);
    std::vector<UIWidgetPtr>& created = createdList.list;
    const bool indexSet = parent->getChildInsertIndex() >= 0;

    UIWidgetPtr result;
    const HtmlNodePtr top = fragment ? document->fragmentRoot : document->root;
    // Copies, as hooks may change the lists; a fragment's are short.
    const absl::InlinedVector<HtmlNodePtr, 4> topNodes(top->children.begin(), top->children.end());
    for (const HtmlNodePtr& node : topNodes) {
        if (node->tag == "style") {
            addStyleSheet(*document, css::parse(node->textContent()));
        } else if (node->tag == "link") {
            if (node->hasAttr("href"))
                addStyleSheet(*document, css::parse(g_resources.readFileContents(modulePath(module, node->getAttr("href")))));
        } else if (node->tag == "script") {
            scriptText = node->text;
            scriptHtml = node->toHtml();
        } else if (node->tag == "html") {
            const absl::InlinedVector<HtmlNodePtr, 4> children(node->children.begin(), node->children.end());
            for (const HtmlNodePtr& child : children) {
                if (fragment) inheritFromParent(parent, *child);
                result = createWidgetForNode(child, parent, id, module, created);
                if (!isBuilding(id, document)) return nullptr;
            }
        }
    }
    if (!result) return nullptr;

    // A hook that destroys the document or the result ends the build's use of them.
    const auto ended = [&] { return !isBuilding(id, document) || result->isDestroyed(); };
    if (!scriptText.empty()) {
        result->callLuaField("__scriptHtml", module, scriptText, scriptHtml);
        if (ended()) return nullptr;
    }

    SpareList<HtmlNodePtr> fragmentList(m_spareNodeLists, 0);
    std::vector<HtmlNodePtr>& fragmentNodes = fragmentList.list;
    if (fragment) {
        const HtmlNodePtr& parentNode = parent->getHtmlNode();
        parentNode->insertChild(result->getHtmlNode(), nodePosition(parent, result, indexSet));
        walkSubtree(*result->getHtmlNode(), true, fragmentNodes);
    }

    {
        // One bound for the document's whole cascade: each query has its own, but a sheet of
        // thousands of costly rules would hold the logic thread for as many of them.
        std::size_t nodes = fragmentNodes.size();
        if (!fragment) {
            std::vector<HtmlNodePtr> all;
            walkSubtree(*document->root, true, all);
            nodes = all.size();
        }
        const std::size_t steps = s_globalStyleSheetSteps + document->styleSheetSteps;
        const QueryBudget budget(kMaxCascadeVisits + cascadeBudget(nodes, steps), QueryBudget::ModuleCascade{module});
        // A fragment's new nodes are matched alone: the rest of the document was styled before.
        const std::vector<HtmlNodePtr>* among = fragment ? &fragmentNodes : nullptr;
        for (const css::StyleSheet& sheet : s_globalStyleSheets) applyStyleSheet(document->root, sheet, budget, among);
        for (const auto& sheet : document->styleSheets) applyStyleSheet(document->root, *sheet, budget, among);
    }

    for (const UIWidgetPtr& widget : created) {
        if (widget->isDestroyed() || !widget->getHtmlNode()) continue;
        const HtmlNodePtr node = widget->getHtmlNode();
        applyNodeAttributes(widget, node, document->radioGroups, module);
        if (!isBuilding(id, document)) return nullptr;
        if (widget->isDestroyed()) continue;
        widget->scheduleHtmlTask(UIWidget::HtmlTask::AlignPass);
        // The arguments cost a map and the node's markup: built only for a hook a read would find.
        if (LuaObject::FieldLookUpCheck check; widget->hasField("onCreateByHTML", check))
            widget->callLuaField(
                "onCreateByHTML", node->tag,
                std::map<std::string, std::string>(node->attributes.begin(), node->attributes.end()), module,
                node->toHtml());
        if (!isBuilding(id, document)) return nullptr;
    }
    if (result->isDestroyed()) return nullptr;

    if (fragment) result->refreshHtmlSize(indexSet);
    return result;
}

std::size_t HtmlManager::selectorSteps(const css::StyleSheet& sheet)
{
    std::size_t steps = 0;
    for (const css::Rule& rule : sheet.rules)
        for (const std::string& selector : rule.selectors) steps += getCompiledSelector(selector).size() + 1;
    return steps;
}

// Each step of a selector tests a node about once per query (failed steps are remembered);
// twice that leaves room for the walks between the steps.
std::size_t HtmlManager::cascadeBudget(std::size_t nodes, std::size_t selectorSteps)
{
    return 2 * nodes * selectorSteps;
}

void HtmlManager::destroy(uint32_t id)
{
    const auto it = m_documents.find(id);
    if (it == m_documents.end()) return;
    // Out of the registry first: hooks raised by the destruction see it gone.
    const HtmlDocumentPtr document = it->second;
    m_documents.erase(it);

    if (const HtmlNodePtr html = findHtmlElement(document->root)) {
        const std::vector<HtmlNodePtr> children(html->children.begin(), html->children.end());
        for (const HtmlNodePtr& child : children)
            if (const UIWidgetPtr widget = child->widget; widget && !widget->isDestroyed()) widget->destroy();
    }
    for (const auto& [name, group] : document->radioGroups) {
        if (!group) continue;
        if (const auto widget = std::dynamic_pointer_cast<UIWidget>(group)) {
            if (!widget->isDestroyed()) widget->destroy();
            continue;
        }
        // Any other object goes as a widget would: its script hears "onDestroy", and its
        // fields, which hold the inputs of the group, are released.
        group->callLuaField("onDestroy");
        static_cast<LuaObject&>(*group) = LuaObject{};
    }
}

void HtmlManager::addGlobalStyle(const std::string& path)
{
    s_globalStyleSheets.push_back(css::parse(g_resources.readFileContents(path)));
    s_globalStyleSheetSteps += selectorSteps(s_globalStyleSheets.back());
}

UIWidgetPtr HtmlManager::getRootWidget(uint32_t id)
{
    const HtmlDocumentPtr document = getDocument(id);
    if (!document) return nullptr;
    const HtmlNodePtr html = findHtmlElement(document->root);
    if (!html) return nullptr;
    for (const HtmlNodePtr& child : html->children)
        if (child->type == HtmlNodeType::Element) return child->widget;
    return nullptr;
}

HtmlDocumentPtr HtmlManager::getDocument(uint32_t id) const
{
    const auto it = m_documents.find(id);
    return it == m_documents.end() ? nullptr : it->second;
}
