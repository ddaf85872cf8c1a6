/*
 * Decides which nodes of an HTML tree a selector matches, either for a query below a scope node or
 * among a given list of nodes. Compiled selectors are read from right to left: candidates for the
 * rightmost compound come from the document's indexes or from a walk, and matchSelector then
 * follows the combinators to parents and earlier siblings. A thread-local record of the running
 * query holds its scope, its visit count and the answers worth remembering. QueryScopeGuard must
 * set that record up before candidates are gathered, and it clears it at the end instead of
 * restoring an earlier one, so queries on one thread must not nest. A QueryBudget may span many
 * queries and stops them together.
 */
#include "framework/html/cssmatch.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <absl/container/inlined_vector.h>

#include "framework/core/logger.h"
#include "framework/html/css.h"

namespace {

// One step of a selector tried on one node. It is identified by addresses, so an entry means
// something only while the node and the compiled selector stay in place.
struct FailedStep
{
    const HtmlNode* node;
    const CompiledSelector* selector;
    std::size_t step;
    bool operator==(const FailedStep&) const = default;
};

struct FailedStepHash
{
    std::size_t operator()(const FailedStep& key) const
    {
        // Xor and multiply, in the way of FNV-1a but a whole word at a time. The order of the
        // mixes matters, so swapping two parts of the key gives another hash.
        const auto mix = [](uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001b3ull; };
        uint64_t h = 0xcbf29ce484222325ull;
        h = mix(h, reinterpret_cast<uintptr_t>(key.node));
        h = mix(h, reinterpret_cast<uintptr_t>(key.selector));
        return mix(h, key.step);
    }
};

// A :has() argument asked of one node.
struct HasTest
{
    const HtmlNode* node;
    const CompiledSelector* argument;
    bool operator==(const HasTest&) const = default;
};

// Borrows the hash above with step 0. The two kinds of key live in separate containers and cannot
// be confused.
struct HasTestHash
{
    std::size_t operator()(const HasTest& key) const { return FailedStepHash{}(FailedStep{key.node, key.argument, 0}); }
};

// What the running query knows. QueryScopeGuard resets all of it but pseudoDepth, which
// matchPseudoClass brings back down itself.
struct QueryState
{
    // Null when no query runs. Visits are then not counted and no answers are remembered, since
    // nothing would clear them.
    HtmlNode* scope = nullptr;
    // A view used for the warning, so the text must outlive the guard.
    std::string_view text;
    // Steps that failed during this query: a long descendant chain over a
    // deep tree would otherwise retry them once per ancestor combination. The first few are
    // kept in place, as a query among an append's few nodes fails a step or two: no heap
    // block is made and freed for them.
    absl::InlinedVector<FailedStep, 8> fewFailed;
    std::unordered_set<FailedStep, FailedStepHash> failed;

    bool hasFailed(const FailedStep& key) const
    {
        // The few in place are compared one by one, and the set is hashed into only once it holds
        // something.
        return std::find(fewFailed.begin(), fewFailed.end(), key) != fewFailed.end() ||
               (!failed.empty() && failed.contains(key));
    }
    void noteFailed(const FailedStep& key)
    {
        // Pushing stops at the capacity instead of letting the vector grow, so it stays in place.
        // The ninth failure is the first to reach the set.
        if (fewFailed.size() < fewFailed.capacity())
            fewFailed.push_back(key);
        else
            failed.insert(key);
    }
    // Nested :has() arguments would walk every subtree once per enclosing candidate.
    std::unordered_map<HasTest, bool, HasTestHash> has;
    std::size_t visits = 0;
    // Stays set until the next query begins. Every visit after it is refused, so all loops of the
    // query run out quickly.
    bool stopped = false;
    // How deep pseudo-class arguments are nested at the moment; it is counted outside a query too.
    int pseudoDepth = 0;
};

// Each thread has its own record, so queries on different threads do not mix their answers.
thread_local QueryState query;

// Clearing an empty hash set still wipes its bucket array, which stays as wide as the
// largest query made it; the cascade asks once per rule and appended fragment.
void forgetQueryAnswers()
{
    query.fewFailed.clear();
    if (!query.failed.empty()) query.failed.clear();
    if (!query.has.empty()) query.has.clear();
}

// An allowance of visits shared by all queries made while a QueryBudget lives. `left` counts down
// and `visits` keeps the starting number for the warning.
struct SharedBudget
{
    bool active = false;
    std::size_t left = 0;
    std::size_t visits = 0;
    // Set at the first refused visit, so that the many queries stopped afterwards do not each log
    // a warning.
    bool spent = false;
    std::string what;
    // Set for a module's cascade, whose name `what` is made of when it is needed.
    std::optional<std::string_view> cascadeModule;

    std::string name() const
    {
        return cascadeModule ? fmt::format("The style cascade of module '{}'", *cascadeModule) : what;
    }
};

thread_local SharedBudget budget;

// One node tested or walked by the running query; false once the query, or the budget
// it shares, has used its share.
bool visitNode()
{
    // Matching outside a query has no bound.
    if (!query.scope) return true;
    if (query.stopped) return false;
    if (budget.active) {
        // With nothing left, each further query stops at its first visit.
        if (budget.left == 0) {
            query.stopped = true;
            if (!budget.spent) g_logger.warning("{} stopped after visiting {} nodes", budget.name(), budget.visits);
            budget.spent = true;
            return false;
        }
        --budget.left;
    }
    // The visit that brings the count to kMaxQueryVisits still passes, and the next one stops the
    // query.
    if (++query.visits <= kMaxQueryVisits) return true;
    query.stopped = true;
    g_logger.warning("Selector query '{}' stopped after visiting {} nodes", query.text, kMaxQueryVisits);
    return false;
}

// The six C white-space characters, tested without regard to the locale.
bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The returned pointer keeps the parent alive while the caller works with it. Null for a root and
// for a node whose parent is gone.
HtmlNodePtr liveParent(const HtmlNode& node)
{
    return node.parent.lock();
}

bool isElement(const HtmlNode& node)
{
    return node.type == HtmlNodeType::Element;
}

// Position from the end among the element children (of the same tag when
// asked): 1 without a parent, as position and total then both count 0.
int64_t positionFromEnd(HtmlNode& node, bool sameTag)
{
    const HtmlNodePtr parent = liveParent(node);
    if (!parent) return 1;
    int64_t total = 0, position = 0;
    for (const auto& sibling : parent->children) {
        if (!isElement(*sibling) || (sameTag && sibling->tag != node.tag)) continue;
        ++total;
        if (sibling.get() == &node) position = total;
    }
    // The third of five elements gives 5 - 3 + 1 = 3, and the last one gives 1.
    return total - position + 1;
}

// A null tag accepts any element. Text nodes are passed over, so leading text does not stop an
// element from being the first child.
const HtmlNode* firstOrLastElement(const HtmlNode& parent, bool last, const std::string* tag)
{
    const auto matches = [tag](const HtmlNodePtr& child) { return isElement(*child) && (!tag || child->tag == *tag); };
    if (last) {
        const auto it = std::find_if(parent.children.rbegin(), parent.children.rend(), matches);
        return it == parent.children.rend() ? nullptr : it->get();
    }
    const auto it = std::find_if(parent.children.begin(), parent.children.end(), matches);
    return it == parent.children.end() ? nullptr : it->get();
}

// Counts children alone, not deeper descendants; a null tag again accepts any element.
int countElements(const HtmlNode& parent, const std::string* tag)
{
    return static_cast<int>(std::count_if(parent.children.begin(), parent.children.end(), [tag](const HtmlNodePtr& c) {
        return isElement(*c) && (!tag || c->tag == *tag);
    }));
}

// Leaves the node itself out and stops at the first hit. The explicit stack keeps a deep tree from
// using up the call stack. False can also mean that the query was stopped, so a caller that stores
// the answer must check that.
template <typename Visit> bool anyElementDescendant(const HtmlNode& node, Visit&& visit)
{
    std::vector<HtmlNode*> pending;
    for (const auto& child : node.children)
        if (isElement(*child)) pending.push_back(child.get());
    while (!pending.empty()) {
        HtmlNode* current = pending.back();
        pending.pop_back();
        if (!visitNode()) return false;
        if (visit(*current)) return true;
        for (const auto& child : current->children)
            if (isElement(*child)) pending.push_back(child.get());
    }
    return false;
}

// An exact comparison: "TRUE" and an empty value are not true.
bool isTrueFlag(const std::string& value)
{
    return value == "true" || value == "1";
}

// "name(" ... ")": the argument, or false when the text has another form.
bool functionalArgument(std::string_view text, std::string_view opening, std::string_view& argument)
{
    // The size check keeps the subtraction below from wrapping. For "not(.a)" and the opening
    // "not(" the argument is 7 - 4 - 1 = 2 characters, ".a".
    if (!text.starts_with(opening) || !text.ends_with(')') || text.size() < opening.size() + 1) return false;
    argument = text.substr(opening.size(), text.size() - opening.size() - 1);
    return true;
}

// Handles the pseudo-classes that take selectors. The arguments lead back through matchCompound to
// matchPseudoClass, which bounds the nesting.
bool matchLogical(HtmlNode& node, std::string_view text)
{
    std::string_view argument;
    if (functionalArgument(text, "not(", argument)) {
        for (const auto& selector : splitSelectorGroup(argument)) {
            const CompiledSelector& compiled = getCompiledSelector(selector);
            // An argument that compiles to nothing matches no node, so it cannot make :not fail,
            // nor :is hold below.
            if (!compiled.empty() && matchCompound(node, compiled.front().compound)) return false;
        }
        return true;
    }
    if (functionalArgument(text, "is(", argument) || functionalArgument(text, "where(", argument)) {
        for (const auto& selector : splitSelectorGroup(argument)) {
            const CompiledSelector& compiled = getCompiledSelector(selector);
            if (!compiled.empty() && matchCompound(node, compiled.front().compound)) return true;
        }
        return false;
    }
    if (functionalArgument(text, "has(", argument)) {
        const CompiledSelector& compiled = getCompiledSelector(argument);
        if (compiled.empty()) return false;
        const auto search = [&] {
            return anyElementDescendant(node, [&compiled](HtmlNode& d) { return matchSelector(&d, compiled, 0); });
        };
        // Without a query there is no moment at which stored answers would be dropped, so the
        // search runs afresh.
        if (!query.scope) return search();
        const HasTest key{&node, &compiled};
        if (const auto it = query.has.find(key); it != query.has.end()) return it->second;
        const bool found = search();
        // An answer the bound cut short is not one.
        if (!query.stopped) query.has.emplace(key, found);
        return found;
    }
    // A pseudo-class that is not known puts no condition on the node.
    return true;
}

} // namespace

// Null between queries.
HtmlNode* queryScope()
{
    return query.scope;
}

// The number goes in twice, once to count down and once for the message. The assignment replaces
// any budget the thread already has, so budgets do not nest.
QueryBudget::QueryBudget(std::size_t visits, std::string what)
{
    budget = SharedBudget{true, visits, visits, false, std::move(what), std::nullopt};
}

// Keeps a view of the module's name, which must outlive the budget, and builds no message text
// until a warning needs it.
QueryBudget::QueryBudget(std::size_t visits, ModuleCascade cascade)
{
    budget = SharedBudget{true, visits, visits, false, {}, cascade.module};
}

// Leaves the thread without a budget, so later queries have just their own limit.
QueryBudget::~QueryBudget()
{
    budget = SharedBudget{};
}

// Becomes true when a visit has been refused, not already when the last allowed one is used.
bool QueryBudget::spent() const
{
    return budget.spent;
}

// Starts a query with no answers and no visits. The shared budget is left alone, as it has to run
// on across queries.
QueryScopeGuard::QueryScopeGuard(HtmlNode* scope, std::string_view text)
{
    query.scope = scope;
    query.text = text;
    forgetQueryAnswers();
    query.visits = 0;
    query.stopped = false;
}

// No node or selector address may stay behind: another object could later have the same address
// and inherit its answers.
QueryScopeGuard::~QueryScopeGuard()
{
    query.scope = nullptr;
    query.text = {};
    forgetQueryAnswers();
}

bool isInScope(const HtmlNode& node, const HtmlNode& scope)
{
    // The scope counts as inside itself here; the callers leave it out of the results themselves.
    if (&node == &scope) return true;
    // The indexes live on the document root and list only nodes attached below it.
    if (scope.parent.expired()) return true;
    // Each ancestor climbed is charged to the query, and a query that is stopped on the way gets
    // false.
    for (HtmlNodePtr up = liveParent(node); up; up = liveParent(*up)) {
        if (!visitNode()) return false;
        if (up.get() == &scope) return true;
    }
    return false;
}

// These marker names let a compound match text nodes as well. matchPseudoClass accepts the same
// three and must be kept in step.
bool hasNodeMarker(const CompoundSelector& compound)
{
    return std::any_of(compound.pseudoClasses.begin(), compound.pseudoClasses.end(), [](const std::string& text) {
        return text == "node-all" || text == "all-node" || text == "nodes";
    });
}

// The indexes belong to the root and must be brought up to date before they are read. The node
// found can lie anywhere in the document, so callers check the scope.
HtmlNodePtr lookupById(HtmlNode& node, const std::string& id)
{
    const HtmlNodePtr document = node.getRoot();
    document->ensureIndexed();
    const auto it = document->idIndex.find(id);
    return it == document->idIndex.end() ? nullptr : it->second.lock();
}

namespace {

// Entries whose node is gone are left out. The copy holds the nodes alive and does not depend on
// the index staying unchanged.
template <typename Index> std::vector<HtmlNodePtr> liveEntries(const Index& index, const std::string& key)
{
    std::vector<HtmlNodePtr> out;
    const auto it = index.find(key);
    if (it == index.end()) return out;
    for (const auto& entry : it->second)
        if (HtmlNodePtr node = entry.lock()) out.push_back(std::move(node));
    return out;
}

} // namespace

std::vector<HtmlNodePtr> lookupByClass(HtmlNode& node, const std::string& name)
{
    const HtmlNodePtr document = node.getRoot();
    document->ensureIndexed();
    return liveEntries(document->classIndex, name);
}

// Takes the tag by value because it is lower-cased in place to fit the index.
std::vector<HtmlNodePtr> lookupByTag(HtmlNode& node, std::string tag)
{
    asciiLower(tag);
    const HtmlNodePtr document = node.getRoot();
    document->ensureIndexed();
    return liveEntries(document->tagIndex, tag);
}

bool matchAttribute(std::string_view value, const AttributeSelector& test)
{
    const std::string_view expected = test.expected;
    switch (test.op) {
    case AttributeOperator::Exists:
        return true;
    case AttributeOperator::Equals:
        return value == expected;
    // Looks for a whole word in a list split at white space: "a bc d" includes "bc" but not "b".
    // An empty expected text equals no word.
    case AttributeOperator::Includes: {
        if (value.empty()) return false;
        std::size_t i = 0;
        while (i < value.size()) {
            while (i < value.size() && isCSpace(value[i])) ++i;
            const std::size_t start = i;
            while (i < value.size() && !isCSpace(value[i])) ++i;
            if (i > start && value.substr(start, i - start) == expected) return true;
        }
        return false;
    }
    case AttributeOperator::Prefix:
        return expected.empty() || value.starts_with(expected);
    case AttributeOperator::Suffix:
        return value.ends_with(expected);
    case AttributeOperator::Substring:
        return expected.empty() || value.find(expected) != std::string_view::npos;
    // "en" matches "en" and "en-US" but not "english", where the character at index 2 is not a
    // dash. The size comparison keeps that index within the value.
    case AttributeOperator::DashMatch:
        return value == expected ||
               (value.size() > expected.size() && value.starts_with(expected) && value[expected.size()] == '-');
    }
    return false;
}

// Takes the pseudo-class without its colon, with any argument still in brackets. Names not settled
// here go on to matchLogical.
bool matchPseudoClass(HtmlNode& node, std::string_view text)
{
    if (text == "node-all" || text == "all-node" || text == "nodes") return true;
    if (text == "hover") return node.hovered;
    if (text == "focus" || text == "focus-visible") return node.focused;
    if (text == "active") return node.active;
    if (text == "focus-within")
        return node.focused || anyElementDescendant(node, [](HtmlNode& d) { return d.focused; });
    // The attribute counts by its presence, whatever its value, while the aria form has to say
    // true. The test for enabled is the exact opposite and must change along with this one.
    if (text == "disabled") return node.hasAttr("disabled") || isTrueFlag(node.getAttr("aria-disabled"));
    if (text == "enabled") return !node.hasAttr("disabled") && !isTrueFlag(node.getAttr("aria-disabled"));
    if (text == "checked") {
        if (isTrueFlag(node.getAttr("aria-checked"))) return true;
        return node.hasAttr("checked");
    }
    if (text == "root") return !liveParent(node);
    // False outside a query, when the scope is null.
    if (text == "scope") return &node == query.scope;

    // The tests below that use this need a live parent: a root is neither a first nor a last
    // child.
    const HtmlNodePtr parent = liveParent(node);
    if (text == "first-child") return parent && firstOrLastElement(*parent, false, nullptr) == &node;
    if (text == "last-child") return parent && firstOrLastElement(*parent, true, nullptr) == &node;
    if (text == "only-child") return parent && countElements(*parent, nullptr) == 1;
    if (text == "only-of-type") return parent && countElements(*parent, &node.tag) == 1;
    // Text of blanks alone is still content, while a text node without characters, or a child of
    // another kind, is not.
    if (text == "empty") {
        return std::none_of(node.children.begin(), node.children.end(), [](const HtmlNodePtr& child) {
            return isElement(*child) || (child->type == HtmlNodeType::Text && !child->text.empty());
        });
    }
    std::string_view argument;
    if (functionalArgument(text, "nth-child(", argument)) return matchNth(node.getElementIndex(), argument);
    if (functionalArgument(text, "nth-last-child(", argument)) return matchNth(positionFromEnd(node, false), argument);
    if (text == "first-of-type") return parent && firstOrLastElement(*parent, false, &node.tag) == &node;
    if (text == "last-of-type") return parent && firstOrLastElement(*parent, true, &node.tag) == &node;
    if (functionalArgument(text, "nth-of-type(", argument)) return matchNth(node.getTypeIndex(), argument);
    if (functionalArgument(text, "nth-last-of-type(", argument)) return matchNth(positionFromEnd(node, true), argument);

    // Arguments nested deeper than the bound are skipped: the test then holds.
    if (query.pseudoDepth >= css::kMaxNesting) return true;
    // matchLogical can come back here through a nested argument, so the count must go down again
    // before any return.
    ++query.pseudoDepth;
    const bool matched = matchLogical(node, text);
    --query.pseudoDepth;
    return matched;
}

namespace {

// What a compound asks of an element's own tag, id and classes: an element failing it cannot
// match. A text node passes when the compound names nodes.
[[gnu::always_inline]] inline bool mayMatchCompound(const HtmlNode& node, const CompoundSelector& compound,
                                                    bool withText)
{
    // No names are compared for a text node; matchCompound makes sure that its compound has none.
    if (node.type == HtmlNodeType::Text) return withText;
    if (!isElement(node)) return false;
    if (!compound.tagName.empty() && node.tag != compound.tagName) return false;
    if (!compound.idName.empty() && node.idAttr() != compound.idName) return false;
    // Every class of the compound must be on the node; their order does not matter.
    for (const auto& name : compound.classNames)
        if (std::find(node.classes.begin(), node.classes.end(), name) == node.classes.end()) return false;
    return true;
}

} // namespace

bool matchCompound(HtmlNode& node, const CompoundSelector& compound)
{
    // Text has no tag, id, classes or attributes, so a compound that asks for one of them cannot
    // match it, marker or not.
    if (node.type == HtmlNodeType::Text) {
        return hasNodeMarker(compound) && compound.tagName.empty() && compound.idName.empty() &&
               compound.classNames.empty() && compound.attributeTests.empty();
    }
    // The cheap comparisons come first, and the pseudo-classes, which may walk siblings or a whole
    // subtree, come last.
    if (!mayMatchCompound(node, compound, false)) return false;
    for (const auto& test : compound.attributeTests) {
        if (test.op == AttributeOperator::Exists) {
            if (!node.hasAttr(test.attribute)) return false;
        } else if (!matchAttribute(node.getAttr(test.attribute), test)) {
            return false;
        }
    }
    for (const auto& pseudo : compound.pseudoClasses)
        if (!matchPseudoClass(node, pseudo)) return false;
    return true;
}

namespace {

// Tries one step on a node and then follows its combinator to the next. For "ul > li a" step 0 is
// "a", step 1 is "li" and step 2 is "ul"; the combinator stored with a step links it to the
// compound on its left.
bool matchFrom(HtmlNode* node, const CompiledSelector& selector, std::size_t step)
{
    // A visit that is refused reads as no match, which lets a stopped query unwind.
    if (!node || step >= selector.size() || !visitNode()) return false;
    if (!matchCompound(*node, selector[step].compound)) return false;
    if (step + 1 == selector.size()) return true;
    const std::size_t next = step + 1;
    const HtmlNodePtr parent = liveParent(*node);
    switch (selector[step].combinator) {
    case Combinator::Descendant:
        // The nearest ancestor that fits need not be the right one, as the steps further left may
        // fail from there, so the climb goes on until one fits them all.
        for (HtmlNodePtr up = parent; up; up = liveParent(*up))
            if (matchSelector(up.get(), selector, next)) return true;
        return false;
    case Combinator::Child:
        return parent && matchSelector(parent.get(), selector, next);
    case Combinator::Adjacent:
    case Combinator::Sibling: {
        if (!parent) return false;
        const auto self = std::find_if(parent->children.begin(), parent->children.end(),
                                       [node](const HtmlNodePtr& c) { return c.get() == node; });
        // A reverse iterator made from `self` points at the child before it, so the walk starts
        // with the nearest earlier sibling and ends at once for a first child.
        for (auto it = std::make_reverse_iterator(self); it != parent->children.rend(); ++it) {
            if (!isElement(**it)) continue;
            if (matchSelector(it->get(), selector, next)) return true;
            // Adjacent allows just the nearest earlier element, past any text in between; Sibling
            // goes on to the ones before it.
            if (selector[step].combinator == Combinator::Adjacent) return false;
        }
        return false;
    }
    }
    return false;
}

} // namespace

// Wraps matchFrom with the memory of failures. Later steps can be reached again from many nodes
// below, so those are remembered; step 0, where a match begins, is not. A success needs no entry,
// as it ends the search it belongs to.
bool matchSelector(HtmlNode* node, const CompiledSelector& selector, std::size_t step)
{
    if (!query.scope || step == 0) return matchFrom(node, selector, step);
    const FailedStep key{node, &selector, step};
    if (query.hasFailed(key)) return false;
    const bool matched = matchFrom(node, selector, step);
    if (!matched) query.noteFailed(key);
    return matched;
}

// Adds the scope itself as well as everything below it, so callers that do not want it must skip
// it.
void walkSubtree(HtmlNode& scope, bool withText, std::vector<HtmlNodePtr>& out)
{
    // A fragment's few nodes are walked on every append: no heap block for them.
    absl::InlinedVector<HtmlNodePtr, 8> pending{scope.shared_from_this()};
    while (!pending.empty()) {
        // Taken out before the children are pushed, which may move the vector's contents. The
        // children are pushed before the node is handed to `out`, as it is empty afterwards.
        HtmlNodePtr node = std::move(pending.back());
        pending.pop_back();
        for (const auto& child : node->children) pending.push_back(child);
        if (isElement(*node) || (withText && node->type == HtmlNodeType::Text)) out.push_back(std::move(node));
    }
}

// Collects nodes that could match the rightmost compound, from the narrowest source that applies;
// matchSelector still has to test each one. The selector must not be empty.
void gatherCandidates(HtmlNode& scope, const CompiledSelector& selector, std::vector<HtmlNodePtr>& out)
{
    const CompoundSelector& rightmost = selector.front().compound;
    // The indexes cover the whole document, so their nodes have to be checked against the scope. A
    // walk from the scope needs no such check.
    const auto inScope = [](const HtmlNode& node) { return !query.scope || isInScope(node, *query.scope); };
    if (hasNodeMarker(rightmost)) {
        walkSubtree(scope, true, out);
        return;
    }
    if (!rightmost.idName.empty()) {
        // The index holds one node for an id. If that node does not qualify there are no
        // candidates, and no wider source is tried.
        const HtmlNodePtr node = lookupById(scope, rightmost.idName);
        if (node && isElement(*node) && inScope(*node)) out.push_back(node);
        return;
    }
    // Looks up the first class alone and leaves the others to the match. If no node in scope has
    // it, the tag and then the full walk are tried.
    if (!rightmost.classNames.empty()) {
        std::vector<HtmlNodePtr> taken;
        for (auto& node : lookupByClass(scope, rightmost.classNames.front()))
            if (isElement(*node) && inScope(*node)) taken.push_back(std::move(node));
        if (!taken.empty()) {
            for (auto& node : taken)
                if (rightmost.tagName.empty() || node->tag == rightmost.tagName) out.push_back(std::move(node));
            return;
        }
    }
    if (!rightmost.tagName.empty()) {
        const std::size_t before = out.size();
        for (auto& node : lookupByTag(scope, rightmost.tagName))
            if (isElement(*node) && inScope(*node)) out.push_back(std::move(node));
        // Compared with the earlier size because `out` may already hold nodes from the caller.
        if (out.size() > before) return;
    }
    walkSubtree(scope, false, out);
}

namespace {

// Runs the query; `visit` takes each node that passes and answers whether to
// go on.
template <typename Visit> void runQuery(HtmlNode& scope, std::string_view text, Visit&& visit)
{
    const std::vector<std::string> selectors = splitSelectorGroup(text);
    if (selectors.empty()) return;
    // Must come before the candidates are gathered, since the scope check reads the query's
    // record. It lives until the last selector is done, so all of them share one visit count.
    QueryScopeGuard guard(&scope, text);
    std::vector<HtmlNodePtr> candidates;
    for (const auto& selectorText : selectors) {
        const CompiledSelector& selector = getCompiledSelector(selectorText);
        if (selector.empty()) continue;
        candidates.clear();
        gatherCandidates(scope, selector, candidates);
        for (auto& candidate : candidates) {
            // A query answers with nodes below its scope, so the scope itself is passed over even
            // when it matches.
            if (candidate.get() == &scope || !matchSelector(candidate.get(), selector, 0)) continue;
            if (!visit(candidate)) return;
        }
        // Nodes already passed to `visit` stand; the remaining selectors are not tried.
        if (query.stopped) return;
    }
}

} // namespace

namespace {

// Together with std::equal_to<> this allows a lookup by view, without building a string for a text
// that is already stored.
struct TextHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// On reaching this number the whole map is emptied and fills up again as texts are asked for.
constexpr std::size_t MaxCachedGroups = 4096;

// The selectors of a group, split and compiled once per text: the cascade matches every fragment
// a page appends against the same rules. The group keeps its own compiled copies, which no
// trimming of the selector cache can take away. Valid until the next call.
struct SelectorGroup
{
    std::vector<CompiledSelector> selectors;
};

// A text without any selector is stored too, as an empty group, and is not split again.
const SelectorGroup& selectorGroupOf(std::string_view text)
{
    static std::unordered_map<std::string, SelectorGroup, TextHash, std::equal_to<>> groups;
    if (const auto it = groups.find(text); it != groups.end()) return it->second;
    if (groups.size() >= MaxCachedGroups) groups.clear();
    SelectorGroup group;
    for (const std::string& selector : splitSelectorGroup(text)) group.selectors.push_back(compileSelector(selector));
    return groups.emplace(std::string(text), std::move(group)).first->second;
}

} // namespace

void matchAmong(HtmlNode& scope, std::string_view text, const std::vector<HtmlNodePtr>& nodes,
                std::vector<HtmlNodePtr>& result)
{
    result.clear();
    // A reference into the group store, used through the whole loop, so nothing called from it may
    // ask selectorGroupOf for another text.
    const std::vector<CompiledSelector>& selectors = selectorGroupOf(text).selectors;
    if (selectors.empty()) return;
    // Most rules of a sheet name none of an append's few nodes: those start no query.
    std::optional<QueryScopeGuard> guard;
    // Only a node that two selectors of the group match could come twice.
    const bool single = selectors.size() == 1;
    std::optional<std::unordered_set<const HtmlNode*>> seen;
    // The set is made just for groups of several selectors, which spares a single selector the
    // hashing.
    if (!single) seen.emplace();
    for (const CompiledSelector& selector : selectors) {
        if (selector.empty()) continue;
        const CompoundSelector& rightmost = selector.front().compound;
        const bool withText = hasNodeMarker(rightmost);
        // A selector is passed over when the names on the nodes already rule out every one of
        // them. This reads the nodes alone and needs no running query.
        if (std::none_of(nodes.begin(), nodes.end(), [&](const HtmlNodePtr& node) {
                return node.get() != &scope && mayMatchCompound(*node, rightmost, withText);
            }))
            continue;
        // Made once, by the first selector that may match, so that the selectors after it share
        // its visit count and remembered answers.
        if (!guard) guard.emplace(&scope, text);
        // An id names the one node its index holds, as the full query takes it.
        const HtmlNodePtr byId = withText || rightmost.idName.empty() ? nullptr : lookupById(scope, rightmost.idName);
        for (const HtmlNodePtr& node : nodes) {
            if (node.get() == &scope || (!single && seen->contains(node.get()))) continue;
            if (!isElement(*node) && !(withText && node->type == HtmlNodeType::Text)) continue;
            // When two nodes carry the same id, the one that the index does not hold is turned
            // away here.
            if (!withText && !rightmost.idName.empty() && node != byId) continue;
            // The list may hold nodes from outside the scope, which are dropped before the
            // selector is tried.
            if (!isInScope(*node, scope) || !matchSelector(node.get(), selector, 0)) continue;
            if (!single) seen->insert(node.get());
            result.push_back(node);
        }
        if (query.stopped) break;
    }
}

// Sums up a group so that whole rules can be ruled out before any matching. "#a.b, li.x.y, p"
// gives the id "a", the class "x" and the tag "p", the same preference for id, first class and tag
// as in gatherCandidates.
css::RightmostNames rightmostNames(std::string_view selectors)
{
    css::RightmostNames names;
    for (const CompiledSelector& selector : selectorGroupOf(selectors).selectors) {
        if (selector.empty()) continue;
        const CompoundSelector& rightmost = selector.front().compound;
        // The step needs every name it has: one of them is enough to turn a node away.
        if (hasNodeMarker(rightmost))
            names.anyNode = true;
        else if (!rightmost.idName.empty())
            names.ids.push_back(rightmost.idName);
        else if (!rightmost.classNames.empty())
            names.classes.push_back(rightmost.classNames.front());
        else if (!rightmost.tagName.empty())
            names.tags.push_back(rightmost.tagName);
        else
            names.anyNode = true;
    }
    return names;
}

// Gathers the names the nodes carry, duplicates included. Text nodes can be left out, because a
// selector able to match them sets anyNode and is not judged by names.
NamesAmong namesAmong(const HtmlNode& scope, const std::vector<HtmlNodePtr>& nodes)
{
    NamesAmong names;
    for (const HtmlNodePtr& node : nodes) {
        if (node.get() == &scope || !isElement(*node)) continue;
        names.tags.push_back(node->tag);
        if (const std::string_view id = node->idAttr(); !id.empty()) names.ids.push_back(id);
        for (const std::string& name : node->classes) names.classes.push_back(name);
    }
    return names;
}

// False means that no selector of the group can match any of the nodes. True is just a maybe: one
// shared name is enough, and the full match decides.
bool mayMatchAmong(const css::RightmostNames& names, const NamesAmong& among)
{
    if (names.anyNode) return true;
    const auto shared = [](const std::vector<std::string>& wanted, const auto& held) {
        for (const std::string& name : wanted)
            for (const std::string_view have : held)
                if (have == name) return true;
        return false;
    };
    return shared(names.classes, among.classes) || shared(names.ids, among.ids) || shared(names.tags, among.tags);
}

std::vector<HtmlNodePtr> HtmlNode::querySelectorAll(std::string_view selectors)
{
    std::vector<HtmlNodePtr> result;
    std::unordered_set<const HtmlNode*> seen;
    runQuery(*this, selectors, [&](const HtmlNodePtr& node) {
        // A node that several selectors of the group match is taken once, at its first match.
        if (seen.insert(node.get()).second) result.push_back(node);
        return true;
    });
    return result;
}

HtmlNodePtr HtmlNode::querySelector(std::string_view selectors)
{
    HtmlNodePtr found;
    runQuery(*this, selectors, [&](const HtmlNodePtr& node) {
        found = node;
        // Answering false ends the query after one hit; without a hit the result stays null.
        return false;
    });
    return found;
}
