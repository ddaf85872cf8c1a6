#include "framework/html/htmlnode.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "framework/ui/layouts/uihtmllayout.h"
#include "framework/ui/uiwidget.h"

namespace {

bool isRawHtmlTag(const std::string& tag)
{
    return tag == "script" || tag == "style";
}

// Texts and expressions are written so that parsing the output again yields
// the same text: no markup, no interpolation and no entity can appear.
void appendEscapedText(std::string& out, std::string_view text)
{
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '{':
            out += "&#123;";
            break;
        case '}':
            out += "&#125;";
            break;
        default:
            out += c;
        }
    }
}

void appendEscapedAttribute(std::string& out, std::string_view value)
{
    for (const char c : value) {
        if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
}

// An entry emptied by a removal, as opposed to one whose node has died.
bool isHole(const HtmlNodeWeakPtr& entry)
{
    return !entry.owner_before(HtmlNodeWeakPtr{}) && !HtmlNodeWeakPtr{}.owner_before(entry);
}

// Whether an index entry names the element: the same control block, compared without touching
// the counts as a lock would.
bool names(const HtmlNodeWeakPtr& entry, const HtmlNodePtr& element)
{
    return !entry.owner_before(element) && !element.owner_before(entry);
}

template <typename Visit> void forEachElement(const HtmlNodePtr& start, Visit&& visit)
{
    // A box without children, as most that a page appends or removes, needs no work list.
    if (start->children.empty()) {
        if (start->type == HtmlNodeType::Element) visit(start);
        return;
    }
    // Into the children lists, which the walk leaves as they are.
    std::vector<const HtmlNodePtr*> pending{&start};
    while (!pending.empty()) {
        const HtmlNodePtr& node = *pending.back();
        pending.pop_back();
        if (node->type != HtmlNodeType::Element) continue;
        visit(node);
        for (const auto& child : node->children) pending.push_back(&child);
    }
}

// The tag index's key: the tag itself when it is lowercase already, as parsed tags are.
const std::string& tagKey(const std::string& tag, std::string& folded)
{
    if (std::none_of(tag.begin(), tag.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) return tag;
    folded = tag;
    asciiLower(folded);
    return folded;
}

// Asks for the lines of `bytes` from `data` on, which a removal is about to read or free, and
// the line after them: freeing a block reads the allocator's header of the block that follows.
void prefetchRange(const void* data, std::size_t bytes)
{
    const char* at = static_cast<const char*>(data);
    for (std::size_t offset = 0; offset < bytes + 64; offset += 64) __builtin_prefetch(at + offset, 1);
}

// The size of the control block that make_shared puts before a node.
constexpr std::size_t ControlBlock = 16;

// The node's first `bytes` and its control block.
void prefetchBlock(const HtmlNode* node, std::size_t bytes)
{
    prefetchRange(reinterpret_cast<const char*>(node) - ControlBlock, bytes + ControlBlock);
}

} // namespace

const HtmlNodePtr& HtmlChildList::at(std::size_t i) const
{
    if (i >= size()) throw std::out_of_range("HtmlChildList::at");
    return (*this)[i];
}

HtmlChildList::iterator HtmlChildList::insert(const_iterator at, HtmlNodePtr node)
{
    if (at == begin() && m_head > 0) {
        m_items[--m_head] = std::move(node);
        return begin();
    }
    return m_items.insert(at, std::move(node));
}

HtmlChildList::iterator HtmlChildList::erase(const_iterator at)
{
    if (at != begin()) return m_items.erase(at);
    m_items[m_head++].reset();
    // Once the empty slots outnumber the children they go, so the storage follows the count.
    if (m_head == m_items.size()) {
        clear();
    } else if (m_head > size()) {
        m_items.erase(m_items.begin(), m_items.begin() + offset());
        m_head = 0;
    }
    return begin();
}

void asciiLower(std::string& text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

HtmlNode::HtmlNode() = default;

HtmlNodePtr HtmlNode::create(HtmlNodeType type, std::string tag)
{
    auto node = std::make_shared<HtmlNode>();
    node->type = type;
    node->tag = std::move(tag);
    return node;
}

// Deep documents are dismantled with a work list: a recursive release of
// nested children would overflow the stack.
HtmlNode::~HtmlNode()
{
    if (!children.empty()) releaseChildren();
}

[[gnu::noinline]] void HtmlNode::releaseChildren()
{
    // Inline for a short tree: each append releases the html element its fragment was read in.
    absl::InlinedVector<HtmlNodePtr, 8> pending(std::make_move_iterator(children.begin()),
                                                std::make_move_iterator(children.end()));
    children.clear();
    while (!pending.empty()) {
        HtmlNodePtr node = std::move(pending.back());
        pending.pop_back();
        if (node.use_count() == 1) {
            for (auto& child : node->children) pending.push_back(std::move(child));
            node->children.clear();
        }
    }
}

std::string HtmlNode::getAttr(std::string_view name) const
{
    std::string key(name);
    asciiLower(key);
    const std::string* value = attributes.find(key);
    return value ? *value : std::string();
}

std::string_view HtmlNode::idAttr() const
{
    // Names are stored lowercased: the lowercase key needs no folded copy.
    if (attributes.empty()) return {};
    const std::string* value = attributes.find("id");
    return value ? std::string_view(*value) : std::string_view();
}

bool HtmlNode::hasAttr(std::string_view name) const
{
    std::string key(name);
    asciiLower(key);
    return attributes.contains(key);
}

bool HtmlNode::removeAttr(std::string_view name)
{
    std::string key(name);
    asciiLower(key);
    return attributes.erase(key);
}

HtmlNodePtr HtmlNode::getRoot()
{
    // Most asks find their own record current: the walk stays out of their road.
    if (m_rootGeneration == htmlTreeGeneration())
        if (HtmlNodePtr root = m_rootRecord.lock()) return root;
    return findRoot();
}

[[gnu::noinline]] HtmlNodePtr HtmlNode::findRoot()
{
    // Each node keeps the root it found: a node appended into the last one walks up to the
    // first record still current, not to the root.
    const uint64_t generation = htmlTreeGeneration();
    // Held by their parents up to `node`. Most walks are short: those need no heap block.
    constexpr std::size_t Near = 8;
    HtmlNode* near[Near];
    std::size_t nearCount = 0;
    std::vector<HtmlNode*> far;
    HtmlNodePtr node = shared_from_this();
    HtmlNodePtr root;
    while (!root) {
        if (node->m_rootGeneration == generation) root = node->m_rootRecord.lock();
        if (root) break;
        if (nearCount < Near)
            near[nearCount++] = node.get();
        else
            far.push_back(node.get());
        HtmlNodePtr up = node->parent.lock();
        if (!up) root = node;
        else node = std::move(up);
    }
    const auto record = [&](HtmlNode* recorded) {
        recorded->m_rootGeneration = generation;
        recorded->m_rootRecord = root;
    };
    std::for_each(near, near + nearCount, record);
    std::for_each(far.begin(), far.end(), record);
    return root;
}

void HtmlNode::dropWalkRecords()
{
    if (!children.empty()) {
        bumpHtmlTreeGeneration();
        return;
    }
    m_rootGeneration = 0;
    if (widget) dropHtmlWalkRecords(*widget);
}

// State groups answer only for their state, never for the computed style.
std::string_view HtmlNode::getStyle(std::string_view property) const
{
    // Most nodes have no inline style: the key is not made for them.
    if (!inlineStyle.empty())
        if (const auto it = inlineStyle.find(std::string(property)); it != inlineStyle.end()) return it->second;
    if (const auto* group = styles.find("styles")) {
        if (const auto it = group->find(property); it != group->end()) return it->second.value;
    }
    return {};
}

std::string HtmlNode::textContent() const
{
    if (type == HtmlNodeType::Text) return text;
    if (type != HtmlNodeType::Element) return {};
    std::string out;
    std::vector<const HtmlNode*> pending{this};
    while (!pending.empty()) {
        const HtmlNode* node = pending.back();
        pending.pop_back();
        if (node->type == HtmlNodeType::Text) {
            out += node->text;
        } else if (node->type == HtmlNodeType::Element) {
            out += node->text;
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) pending.push_back(it->get());
        }
    }
    return out;
}

template <typename Counts> int HtmlNode::cachePosition(int& cache, Counts counts)
{
    if (cache != -1) return cache;
    const HtmlNodePtr up = parent.lock();
    if (!up) return 0;
    int count = 0;
    std::size_t position = 0;
    for (; position < up->children.size(); ++position) {
        const HtmlNode& sibling = *up->children[position];
        if (counts(sibling)) ++count;
        if (&sibling == this) break;
    }
    up->m_positionsCachedTo = std::max(up->m_positionsCachedTo, position + 1);
    cache = count;
    return count;
}

int HtmlNode::getElementIndex()
{
    return cachePosition(elementIndex, [](const HtmlNode& sibling) { return sibling.type == HtmlNodeType::Element; });
}

int HtmlNode::getTypeIndex()
{
    return cachePosition(typeIndex, [this](const HtmlNode& sibling) {
        return sibling.type == HtmlNodeType::Element && sibling.tag == tag;
    });
}

std::string HtmlNode::toHtml() const
{
    struct Frame
    {
        const HtmlNode* node;
        std::size_t next;
    };
    std::string out;
    std::vector<Frame> stack{{this, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const HtmlNode& node = *frame.node;
        if (node.type != HtmlNodeType::Element) {
            switch (node.type) {
            case HtmlNodeType::Text:
                if (node.isExpression) out += "{{";
                appendEscapedText(out, node.text);
                if (node.isExpression) out += "}}";
                break;
            case HtmlNodeType::Comment:
                out += "<!--" + node.text + "-->";
                break;
            default:
                out += "<!" + node.text + ">";
                break;
            }
            stack.pop_back();
            continue;
        }
        // Only the document node itself is written without its tags: a parsed
        // element that happens to be called "root" must survive a re-parse.
        const bool isDocument = node.tag == "root" && node.parent.expired();
        const bool hasContent = !node.children.empty() || !node.text.empty();
        if (frame.next == 0 && !isDocument) {
            out += '<';
            out += node.tag;
            for (const auto& [name, value] : node.attributes) {
                out += ' ';
                out += name;
                if (value.empty()) continue;
                out += "=\"";
                appendEscapedAttribute(out, value);
                out += '"';
            }
            out += hasContent ? ">" : " />";
        }
        if (frame.next < node.children.size()) {
            const HtmlNode* child = node.children[frame.next++].get();
            stack.push_back({child, 0});
            continue;
        }
        if (!isDocument && hasContent) {
            if (isRawHtmlTag(node.tag))
                out += node.text;
            else
                appendEscapedText(out, node.text);
            out += "</" + node.tag + ">";
        }
        stack.pop_back();
    }
    return out;
}

void HtmlNode::enlist(IndexList& list, std::size_t& slot, const HtmlNodePtr& element)
{
    // Listed here already (indexed twice): removals scan. A slot into another document's list
    // moves here instead, and removals from that document scan.
    if (slot != Unplaced && slot >= list.base && slot - list.base < list.size() &&
        list[slot - list.base].lock() == element)
        slot = Scattered;
    else if (slot != Scattered)
        slot = list.base + list.size();
    list.push_back(element);
}

namespace {

// Listed twice, by another document, or never through indexElement: every entry naming the
// element goes. Apart from the removals' usual road, which finds the entry at its slot.
[[gnu::noinline, gnu::cold]] std::size_t resetEveryEntry(HtmlIndexList& list, const HtmlNodePtr& element)
{
    std::size_t holes = 0;
    for (auto& entry : list) {
        if (!names(entry, element)) continue;
        entry.reset();
        ++holes;
    }
    return holes;
}

// An element listed by another document, or not at all, looks its list up by key.
template <typename Index>
[[gnu::noinline, gnu::cold]] HtmlIndexList* findList(Index& index, const std::string& key)
{
    const auto it = index.find(key);
    return it == index.end() ? nullptr : &it->second;
}

} // namespace

void HtmlNode::unlist(IndexList& list, std::size_t& slot, const HtmlNodePtr& element, SlotKind which)
{
    std::size_t holes = 0;
    if (slot >= list.base && slot - list.base < list.size() && names(list[slot - list.base], element)) {
        list[slot - list.base].reset();
        holes = 1;
        // Boxes leaving in order empty their entries in order: the lines ahead are asked for
        // while the removals before them run.
        if (const std::size_t ahead = slot - list.base + 8; ahead < list.size()) __builtin_prefetch(&list[ahead], 1);
    } else {
        holes = resetEveryEntry(list, element);
    }
    slot = Unplaced;
    if (holes == 0) return;
    std::size_t& count = list.holes;
    count += holes;
    // Nothing stands after the entries at the end, so they go at once.
    while (!list.empty() && list.back().expired()) {
        if (isHole(list.back()) && count > 0) --count;
        list.pop_back();
    }
    list.head = std::min(list.head, list.size());
    while (list.head < list.size() && isHole(list[list.head])) ++list.head;
    // Once the holes in front outnumber the rest they go: moving the rest reads only the list.
    if (list.head > 0 && list.head >= list.size() - list.head) {
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.head));
        list.base += list.head;
        count -= std::min(count, list.head);
        list.head = 0;
    }
    // Squeezing reads every entry left: waiting until the holes outnumber them three to one keeps
    // that below one entry per removal, as a page losing its boxes first to last needs.
    if (count > 3 * (list.size() - std::min(count, list.size()))) squeeze(list, which);
}

std::size_t* HtmlNode::slotIn(HtmlNode& node, SlotKind which, std::size_t at)
{
    switch (which.kind) {
    case SlotKind::Tag:
        return node.m_tagSlot.at == at ? &node.m_tagSlot.at : nullptr;
    case SlotKind::Id:
        return node.m_idSlot == at ? &node.m_idSlot : nullptr;
    case SlotKind::Class:
        for (std::size_t k = 0; k < node.m_classSlots.size() && k < node.classes.size(); ++k)
            if (node.m_classSlots[k].at == at && node.classes[k] == *which.name) return &node.m_classSlots[k].at;
        return nullptr;
    }
    return nullptr;
}

// Once in many removals: out of their road.
[[gnu::noinline]] void HtmlNode::squeeze(IndexList& list, SlotKind which)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const HtmlNodePtr node = list[i].lock();
        if (!node) continue;
        if (std::size_t* slot = slotIn(*node, which, list.base + i)) *slot = list.base + kept;
        if (kept != i) list[kept] = std::move(list[i]);
        ++kept;
    }
    list.resize(kept);
    list.holes = 0;
    list.head = 0;
}

void HtmlNode::indexElement(HtmlNode& document, const HtmlNodePtr& element)
{
    static std::atomic<uint64_t> lastSerial{0}; // documents may be parsed on any thread
    if (document.m_indexSerial == 0) document.m_indexSerial = ++lastSerial;
    element->m_listedIn = document.m_indexSerial;
    if (!element->tag.empty() && element->tag != "root") {
        std::string folded;
        IndexList& list = document.tagIndex[tagKey(element->tag, folded)];
        enlist(list, element->m_tagSlot.at, element);
        element->m_tagSlot.list = &list;
    }
    if (const std::string_view idName = element->idAttr(); !idName.empty()) {
        const std::string id(idName);
        document.idIndex[id] = element;
        enlist(document.idHolders[id], element->m_idSlot, element);
    }
    if (element->classes.empty()) return;
    element->m_classSlots.resize(element->classes.size());
    for (std::size_t i = 0; i < element->classes.size(); ++i) {
        IndexList& list = document.classIndex[element->classes[i]];
        enlist(list, element->m_classSlots[i].at, element);
        element->m_classSlots[i].list = &list;
    }
}

void HtmlNode::indexSubtree(const HtmlNodePtr& node)
{
    if (!node) return;
    const HtmlNodePtr document = getRoot();
    // A document still to be indexed lists what it held before it takes more, so its lists keep
    // the order they would have had.
    if (document->m_indexPending) document->ensureIndexed(node.get());
    if (node->children.empty()) {
        if (node->type == HtmlNodeType::Element) indexElement(*document, node);
        return;
    }
    std::vector<HtmlNodePtr> pending{node};
    while (!pending.empty()) {
        HtmlNodePtr element = std::move(pending.back());
        pending.pop_back();
        if (element->type != HtmlNodeType::Element) continue;
        indexElement(*document, element);
        for (const auto& child : element->children) pending.push_back(child);
    }
}

void HtmlNode::ensureIndexed(const HtmlNode* except)
{
    if (!m_indexPending) return;
    m_indexPending = false;
    const HtmlNodePtr self = shared_from_this();
    // In the order the parser lists them: the tree in document order, then the hoisted ones.
    std::vector<HtmlNode*> top;
    for (const HtmlNodePtr& child : children)
        if (child.get() != except) top.push_back(child.get());
    const std::size_t hoisted = std::min<std::size_t>(m_hoisted, top.size());
    std::vector<HtmlNode*> pending(top.rbegin(), top.rend() - static_cast<std::ptrdiff_t>(hoisted));
    while (!pending.empty()) {
        HtmlNode* node = pending.back();
        pending.pop_back();
        if (node == except || node->type != HtmlNodeType::Element) continue;
        indexElement(*this, node->shared_from_this());
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) pending.push_back(it->get());
    }
    for (std::size_t i = hoisted; i > 0; --i)
        if (top[i - 1]->type == HtmlNodeType::Element) indexSubtree(top[i - 1]->shared_from_this());
}

void HtmlNode::unindexSubtree(const HtmlNodePtr& node)
{
    if (!node) return;
    const HtmlNodePtr document = getRoot();
    if (document->m_indexPending) return; // nothing below it is listed yet
    forEachElement(node, [&document](const HtmlNodePtr& listed) { unindexElement(*document, listed); });
}

// One element's entries leave the document's lists. Out of line, so that the walk over a
// subtree and the single box share one copy.
[[gnu::noinline]] void HtmlNode::unindexElement(HtmlNode& document, const HtmlNodePtr& listed)
{
    HtmlNode* element = listed.get();
    // The lists the element was put in, while its root is the document that put it there;
    // else those of its root's index that its tag and classes name.
    const bool listedHere = element->m_listedIn != 0 && element->m_listedIn == document.m_indexSerial;
    const auto leave = [&](ListSlot& slot, auto& index, const std::string& key, SlotKind which) {
        IndexList* list = listedHere ? slot.list : nullptr;
        slot.list = nullptr;
        if (!list) list = findList(index, key);
        if (list) unlist(*list, slot.at, listed, which);
    };
    if (!element->tag.empty() && element->tag != "root") {
        std::string folded;
        const bool direct = listedHere && element->m_tagSlot.list;
        leave(element->m_tagSlot, document.tagIndex, direct ? element->tag : tagKey(element->tag, folded),
              {SlotKind::Tag});
    }
    if (const std::string_view idName = element->idAttr(); !idName.empty()) unindexId(document, listed, idName);
    if (element->m_classSlots.size() != element->classes.size())
        element->m_classSlots.resize(element->classes.size());
    for (std::size_t i = 0; i < element->classes.size(); ++i) {
        const std::string& name = element->classes[i];
        leave(element->m_classSlots[i], document.classIndex, name, {SlotKind::Class, &name});
    }
}

[[gnu::noinline]] void HtmlNode::unindexId(HtmlNode& document, const HtmlNodePtr& listed, std::string_view idName)
{
    const std::string id(idName);
    auto holders = document.idHolders.find(id);
    if (holders != document.idHolders.end()) unlist(holders->second, listed->m_idSlot, listed, {SlotKind::Id});
    auto entry = document.idIndex.find(id);
    if (entry != document.idIndex.end() && names(entry->second, listed)) {
        // The id goes to the element indexed last among those left.
        HtmlNodePtr heir;
        if (holders != document.idHolders.end()) {
            for (auto it = holders->second.rbegin(); it != holders->second.rend() && !heir; ++it) heir = it->lock();
        }
        if (heir)
            entry->second = heir;
        else
            document.idIndex.erase(entry);
    }
    if (holders != document.idHolders.end() && holders->second.empty()) document.idHolders.erase(holders);
}

void HtmlNode::clearPositionCaches(std::size_t from)
{
    // Positions count from the first child: appending leaves every other child's alone. An
    // insertion has moved the cached ones up by one.
    const std::size_t to = std::min(children.size(), m_positionsCachedTo + 1);
    for (std::size_t i = from; i < to; ++i) {
        children[i]->elementIndex = -1;
        children[i]->typeIndex = -1;
    }
    m_positionsCachedTo = std::min(m_positionsCachedTo, from);
    // This node and those above it keep their places among their own siblings: their cached
    // positions still hold, and clearing them would walk to the root on every append.
}

void HtmlNode::takeOut(std::size_t position)
{
    // Moved, not copied: the slot goes below, and the caller's reference may be that slot.
    const HtmlNodePtr child = std::move(children[position]);
    unindexSubtree(child);
    child->prefetchOwnBlocks();
    if (position < m_hoisted) --m_hoisted;
    HtmlNode* left = position > 0 ? children[position - 1].get() : nullptr;
    HtmlNode* right = position + 1 < children.size() ? children[position + 1].get() : nullptr;
    if (left) left->nextSibling.reset();
    if (right) right->prevSibling.reset();
    if (left && right) {
        left->nextSibling = children[position + 1];
        right->prevSibling = children[position - 1];
    }
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(position));
    child->parent.reset();
    child->prevSibling.reset();
    child->nextSibling.reset();
    child->dropWalkRecords();
    clearPositionCaches(position);
}

void HtmlNode::insertChild(const HtmlNodePtr& node, std::size_t index)
{
    if (!node) return;
    const HtmlNodePtr child = node; // the argument may live in the old parent's list
    const HtmlNodePtr self = shared_from_this();
    child->ensureIndexed(); // a document coming in keeps its own lists as they would have been
    if (const HtmlNodePtr old = child->parent.lock()) {
        const auto it = std::find(old->children.begin(), old->children.end(), child);
        if (it != old->children.end()) old->takeOut(static_cast<std::size_t>(it - old->children.begin()));
    }
    index = std::min(index, children.size());
    if (!children.empty()) {
        if (index == 0) {
            child->nextSibling = children.front();
            children.front()->prevSibling = child;
        } else if (index == children.size()) {
            child->prevSibling = children.back();
            children.back()->nextSibling = child;
        } else {
            const HtmlNodePtr& left = children[index - 1];
            const HtmlNodePtr& right = children[index];
            child->prevSibling = left;
            child->nextSibling = right;
            left->nextSibling = child;
            right->prevSibling = child;
        }
    }
    child->parent = self;
    child->dropWalkRecords();
    // Its positions were counted among its old siblings, which no clearing here reaches.
    child->elementIndex = -1;
    child->typeIndex = -1;
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), child);
    indexSubtree(child);
    clearPositionCaches(index);
    if (widget) widget->applyHtmlId();
}

void HtmlNode::removeChild(const HtmlNodePtr& child)
{
    if (!child) return;
    const auto it = std::find(children.begin(), children.end(), child);
    if (it != children.end()) takeOut(static_cast<std::size_t>(it - children.begin()));
}

void HtmlNode::removeChild(const HtmlNodePtr& child, std::size_t hint)
{
    if (child && hint < children.size() && children[hint] == child)
        takeOut(hint);
    else
        removeChild(child);
}

void HtmlNode::prefetchChildRemoval(std::size_t position) const
{
    if (position >= children.size()) return;
    prefetchBlock(children[position].get(), sizeof(HtmlNode));
    // The neighbours' sibling links change, and each link's count lives in the other's block.
    for (const std::size_t at : {position - 1, position + 1}) {
        if (at >= children.size()) continue; // the one before the first wraps around
        const HtmlNode* neighbour = children[at].get();
        __builtin_prefetch(reinterpret_cast<const char*>(neighbour) - ControlBlock, 1);
        __builtin_prefetch(&neighbour->prevSibling, 1);
        __builtin_prefetch(&neighbour->nextSibling, 1);
    }
}

void HtmlNode::prefetchOwnBlocks() const
{
    // The first lines only: a long block is read in order, which the hardware follows itself.
    constexpr std::size_t Lines = 8 * 64;
    prefetchRange(classes.data(), std::min(classes.size() * sizeof(std::string), Lines));
    for (const auto& [name, values] : styles)
        if (!values.empty()) prefetchRange(&*values.begin(), std::min(values.size() * sizeof(*values.begin()), Lines));
}

void HtmlNode::clearChildren()
{
    if (children.empty()) return;
    for (const auto& child : children) {
        unindexSubtree(child);
        child->parent.reset();
        child->prevSibling.reset();
        child->nextSibling.reset();
        child->dropWalkRecords();
    }
    children.clear();
    m_hoisted = 0;
    clearPositionCaches();
}

void HtmlNode::detach()
{
    const HtmlNodePtr self = shared_from_this();
    if (const HtmlNodePtr up = parent.lock()) up->removeChild(self);
}
