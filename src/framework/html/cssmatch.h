#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "framework/html/css.h"
#include "framework/html/cssselector.h"
#include "framework/html/htmlnode.h"

// The node the running query was started on; null outside a query.
HtmlNode* queryScope();

// The nodes one query may test or walk; past it the query ends with what it found
// and logs a warning once.
inline constexpr std::size_t kMaxQueryVisits = 1000000;

// The nodes the queries of one document's cascade may test or walk together, whatever
// each query's own bound leaves them: a style sheet of many costly rules ends here.
inline constexpr std::size_t kMaxCascadeVisits = 4000000;

// While alive, every query of this thread also draws its visits from this one budget;
// once it is spent, each query ends at once and one warning names the work it stopped.
// Budgets do not nest.
class QueryBudget
{
public:
    QueryBudget(std::size_t visits, std::string what);
    // The cascade of a module's document, named only if the budget runs out: most cascades
    // never spend it, and an append runs one. The module's name outlives the budget.
    struct ModuleCascade
    {
        std::string_view module;
    };
    QueryBudget(std::size_t visits, ModuleCascade cascade);
    ~QueryBudget();
    QueryBudget(const QueryBudget&) = delete;
    QueryBudget& operator=(const QueryBudget&) = delete;

    bool spent() const;
};

// Marks a query as running on `scope` for its lifetime: sets the scope, keeps
// the selector cache whole, remembers failed steps and :has() answers, and
// counts the nodes visited. Queries do not nest.
class QueryScopeGuard
{
public:
    explicit QueryScopeGuard(HtmlNode* scope, std::string_view text = {});
    ~QueryScopeGuard();
    QueryScopeGuard(const QueryScopeGuard&) = delete;
    QueryScopeGuard& operator=(const QueryScopeGuard&) = delete;

private:
    SelectorCacheLock m_cacheLock;
};

bool matchSelector(HtmlNode* node, const CompiledSelector& selector, std::size_t step);
bool matchCompound(HtmlNode& node, const CompoundSelector& compound);
bool matchAttribute(std::string_view value, const AttributeSelector& test);
bool matchPseudoClass(HtmlNode& node, std::string_view text);
void gatherCandidates(HtmlNode& scope, const CompiledSelector& selector, std::vector<HtmlNodePtr>& out);
// The pre-order walk candidates fall back to: each node before its children,
// the children from the last to the first.
void walkSubtree(HtmlNode& scope, bool withText, std::vector<HtmlNodePtr>& out);
bool isInScope(const HtmlNode& node, const HtmlNode& scope);
// Those of `nodes` that the selector group matches within `scope`, as `querySelectorAll` on
// `scope` would find them, without walking the rest of the scope, into `result` (cleared first:
// a cascade of many rules reuses one list).
void matchAmong(HtmlNode& scope, std::string_view selectors, const std::vector<HtmlNodePtr>& nodes,
                std::vector<HtmlNodePtr>& result);
// The names the group's rightmost steps need, and whether one of `nodes` other than `scope` has
// one: matchAmong finds nothing among nodes that have none.
css::RightmostNames rightmostNames(std::string_view selectors);
// The tags, ids and classes of the elements of `nodes` other than `scope`, as views into them.
struct NamesAmong
{
    absl::InlinedVector<std::string_view, 4> tags;
    absl::InlinedVector<std::string_view, 4> ids;
    absl::InlinedVector<std::string_view, 4> classes;
};
NamesAmong namesAmong(const HtmlNode& scope, const std::vector<HtmlNodePtr>& nodes);
bool mayMatchAmong(const css::RightmostNames& names, const NamesAmong& among);
bool hasNodeMarker(const CompoundSelector& compound);

HtmlNodePtr lookupById(HtmlNode& node, const std::string& id);
std::vector<HtmlNodePtr> lookupByClass(HtmlNode& node, const std::string& name);
std::vector<HtmlNodePtr> lookupByTag(HtmlNode& node, std::string tag);
