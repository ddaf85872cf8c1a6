#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "framework/html/css.h"
#include "framework/html/htmlnode.h"

class LuaObject;
class QueryBudget;
using LuaObjectPtr = std::shared_ptr<LuaObject>;
using UIWidgetPtr = std::shared_ptr<UIWidget>;

struct Fnv1aHash
{
    std::size_t operator()(std::string_view text) const
    {
        uint64_t hash = 14695981039346656037ull;
        for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
        return static_cast<std::size_t>(hash);
    }
};

using HtmlRadioGroups = absl::flat_hash_map<std::string, LuaObjectPtr, Fnv1aHash>;

struct HtmlDocument
{
    HtmlNodePtr root;
    HtmlNodePtr fragmentRoot; // set only on the copy a fragment build works on
    std::string module;
    // Shared with the copies that fragments are built on: an append copies no rule.
    std::vector<std::shared_ptr<const css::StyleSheet>> styleSheets;
    // The selector steps of those sheets (see HtmlManager::selectorSteps), counted as each comes
    // so that an append does not count them again.
    std::size_t styleSheetSteps = 0;
    HtmlRadioGroups radioGroups;
};
using HtmlDocumentPtr = std::shared_ptr<HtmlDocument>;

class HtmlManager
{
public:
    // Documents are held by handle, so a nested load from a hook never moves
    // the document a running build works on.
    uint32_t load(const std::string& module, const std::string& file, const UIWidgetPtr& parent);
    UIWidgetPtr createWidgetFromHTML(const std::string& html, const UIWidgetPtr& parent, uint32_t id);
    void destroy(uint32_t id);
    void addGlobalStyle(const std::string& path);
    UIWidgetPtr getRootWidget(uint32_t id);
    HtmlDocumentPtr getDocument(uint32_t id) const;

    UIWidgetPtr buildWidgets(const HtmlDocumentPtr& document, const UIWidgetPtr& parent, const std::string& module,
                             uint32_t id);

    // Widgets from nodes.
    UIWidgetPtr createWidgetForNode(const HtmlNodePtr& node, const UIWidgetPtr& parent, uint32_t id,
                                    const std::string& module, std::vector<UIWidgetPtr>& created);
    static std::string_view tagToStyleName(const std::string& tag, const HtmlNode& node);
    void applyNodeAttributes(const UIWidgetPtr& widget, const HtmlNodePtr& node, HtmlRadioGroups& radioGroups,
                             const std::string& module);
    static void joinRadioGroup(const HtmlNode& node, HtmlRadioGroups& radioGroups);
    static void normalizeAttributeName(std::string_view styleTag, std::string_view nodeTag, std::string& name);
    static bool handleForOrOption(const HtmlNodePtr& node, const UIWidgetPtr& parent, const std::string& module);

    // The cascade.
    // One sheet under a budget of its own.
    static void applyStyleSheet(const HtmlNodePtr& root, const css::StyleSheet& sheet);
    // Ends at the first rule after the cascade's shared budget is spent. With `among`, only
    // those nodes are matched (against the whole tree below the root).
    static void applyStyleSheet(const HtmlNodePtr& root, const css::StyleSheet& sheet, const QueryBudget& budget,
                                const std::vector<HtmlNodePtr>* among = nullptr);
    // The shared budget of a cascade over `nodes` nodes: it grows with the page and its rules, so
    // only rules whose matching costs more than a few steps per node can spend it.
    static std::size_t cascadeBudget(std::size_t nodes, std::size_t selectorSteps);
    // The steps of every selector of the sheet, one more for each selector.
    static std::size_t selectorSteps(const css::StyleSheet& sheet);
    static std::set<std::string> applyPresentationalAttributes(const UIWidgetPtr& widget, HtmlNode& node);
    static void handDown(const std::string& source, HtmlNode& node, const std::string& group,
                         const std::string& property, const std::string& value);
    static void inheritFromParent(const UIWidgetPtr& parent, HtmlNode& node);
    static bool isInherited(std::string_view property);

    // The document path below "/modules/"; throws the resource manager's open error when it leaves it.
    static std::string modulePath(const std::string& module, const std::string& file);

private:
    bool isBuilding(uint32_t id, const HtmlDocumentPtr& document) const;

    absl::flat_hash_map<uint32_t, HtmlDocumentPtr> m_documents;
    uint32_t m_lastDocumentId{0};
    // An append's text wrapped in the html element it is read in; the nodes take their own copies
    // and the parse runs no hook, so one buffer serves every append.
    std::string m_fragmentText;
    // The copy of a document that appends build on, reused from one append to the next.
    HtmlDocumentPtr m_fragmentDocument;
    // The lists of widgets and of fragment nodes that finished builds used, for the next builds.
    std::vector<std::vector<UIWidgetPtr>> m_spareCreatedLists;
    std::vector<std::vector<HtmlNodePtr>> m_spareNodeLists;
    static std::vector<css::StyleSheet> s_globalStyleSheets;
    static std::size_t s_globalStyleSheetSteps;
};

extern HtmlManager g_html;
