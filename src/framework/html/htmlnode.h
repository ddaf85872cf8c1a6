#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <deque>
#include <utility>
#include <vector>

#include <boost/container/flat_map.hpp>

#include "framework/html/orderedmap.h"

class UIWidget;
class HtmlNode;
using HtmlNodePtr = std::shared_ptr<HtmlNode>;
using HtmlNodeWeakPtr = std::weak_ptr<HtmlNode>;

enum class HtmlNodeType : int
{
    Element = 0,
    Text = 1,
    Comment = 2,
    Doctype = 3,
};

struct StyleValue
{
    std::string value;
    std::string source; // id of the widget whose node handed the value down
    bool important = false;
    bool universal = false;
};

// One style group's values by property name, in name order. Kept in one sorted block: a page
// building or dropping thousands of boxes makes and frees one block a group, not a tree node a value.
using HtmlStyleValues = boost::container::flat_map<std::string, StyleValue, std::less<>>;

// The children of a node: a vector whose first slots may stand empty, so that a page losing its
// boxes first to last does not shift the others each time, while a node without children holds
// no storage (a deque allocates even when empty).
class HtmlChildList
{
    using Items = std::vector<HtmlNodePtr>;

public:
    using value_type = HtmlNodePtr;
    using size_type = std::size_t;
    using iterator = Items::iterator;
    using const_iterator = Items::const_iterator;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    iterator begin() { return m_items.begin() + offset(); }
    iterator end() { return m_items.end(); }
    const_iterator begin() const { return m_items.begin() + offset(); }
    const_iterator end() const { return m_items.end(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    std::size_t size() const { return m_items.size() - m_head; }
    bool empty() const { return size() == 0; }
    HtmlNodePtr& operator[](std::size_t i) { return m_items[m_head + i]; }
    const HtmlNodePtr& operator[](std::size_t i) const { return m_items[m_head + i]; }
    const HtmlNodePtr& at(std::size_t i) const;
    HtmlNodePtr& front() { return m_items[m_head]; }
    const HtmlNodePtr& front() const { return m_items[m_head]; }
    HtmlNodePtr& back() { return m_items.back(); }
    const HtmlNodePtr& back() const { return m_items.back(); }

    void push_back(HtmlNodePtr node) { m_items.push_back(std::move(node)); }
    template <typename... Args> HtmlNodePtr& emplace_back(Args&&... args)
    {
        return m_items.emplace_back(std::forward<Args>(args)...);
    }
    iterator insert(const_iterator at, HtmlNodePtr node);
    iterator erase(const_iterator at);
    void clear()
    {
        m_items.clear();
        m_head = 0;
    }

private:
    std::ptrdiff_t offset() const { return static_cast<std::ptrdiff_t>(m_head); }

    Items m_items;
    std::size_t m_head = 0; // slots before it are empty
};

// The entries of one key in a document's index. An entry leaves as an empty pointer, so the
// entries after it keep their places (and the list its order) and a removal costs the same on
// any page; `holes` counts those, squeezed out once they far outnumber the rest. The holes in
// front go without squeezing: a slot counts from `base`, which rises as they go, so the entries
// kept need no new slots and their nodes are not read.
struct HtmlIndexList : std::vector<HtmlNodeWeakPtr>
{
    std::size_t holes = 0;
    std::size_t base = 0;
    std::size_t head = 0; // the entries before it are holes
};

// A map that only a document node fills: every other node holds a null pointer in its place,
// which costs nothing to make or to free. Read on a node that never filled it, it is empty.
template <typename Map> class HtmlDocumentMap
{
public:
    using key_type = typename Map::key_type;
    using mapped_type = typename Map::mapped_type;
    using value_type = typename Map::value_type;
    using size_type = typename Map::size_type;
    using iterator = typename Map::iterator;
    using const_iterator = typename Map::const_iterator;

    iterator begin() { return m_map ? m_map->begin() : none().begin(); }
    iterator end() { return m_map ? m_map->end() : none().end(); }
    const_iterator begin() const { return m_map ? m_map->cbegin() : none().cbegin(); }
    const_iterator end() const { return m_map ? m_map->cend() : none().cend(); }
    size_type size() const { return m_map ? m_map->size() : 0; }
    bool empty() const { return !m_map || m_map->empty(); }

    iterator find(const key_type& key) { return m_map ? m_map->find(key) : none().end(); }
    const_iterator find(const key_type& key) const { return m_map ? m_map->find(key) : none().cend(); }
    bool contains(const key_type& key) const { return m_map && m_map->contains(key); }
    mapped_type& at(const key_type& key) { return filledOrThrow().at(key); }
    const mapped_type& at(const key_type& key) const { return filledOrThrow().at(key); }
    mapped_type& operator[](const key_type& key) { return filled()[key]; }
    mapped_type& operator[](key_type&& key) { return filled()[std::move(key)]; }

    HtmlDocumentMap() = default;
    HtmlDocumentMap(HtmlDocumentMap&&) noexcept = default;
    HtmlDocumentMap& operator=(HtmlDocumentMap&&) noexcept = default;
    // Every node carries several, filled on a document alone: the map's teardown stays out of
    // the code that frees the others.
    ~HtmlDocumentMap()
    {
        if (m_map) drop();
    }

    iterator erase(const_iterator at) { return m_map->erase(at); }
    size_type erase(const key_type& key) { return m_map ? m_map->erase(key) : 0; }
    void clear()
    {
        if (m_map) drop();
    }

private:
    [[gnu::noinline]] void drop() { m_map.reset(); }
    // What an unfilled map answers with: nothing is ever written into it.
    static Map& none()
    {
        static Map empty;
        return empty;
    }
    Map& filled()
    {
        if (!m_map) m_map = std::make_unique<Map>();
        return *m_map;
    }
    Map& filledOrThrow() const
    {
        if (!m_map) throw std::out_of_range("HtmlDocumentMap::at");
        return *m_map;
    }

    std::unique_ptr<Map> m_map;
};

// A node of a parsed HTML document. Parents own their children; every other
// link is weak, so detached subtrees and index entries never keep nodes alive.
class HtmlNode : public std::enable_shared_from_this<HtmlNode>
{
public:
    HtmlNode(); // provided, so that make_shared does not zero the whole node before building it
    HtmlNode(const HtmlNode&) = delete;
    HtmlNode& operator=(const HtmlNode&) = delete;
    ~HtmlNode();

    static HtmlNodePtr create(HtmlNodeType type = HtmlNodeType::Element, std::string tag = {});

    std::string getAttr(std::string_view name) const;
    // The id attribute without copying it; empty when there is none.
    std::string_view idAttr() const;
    bool hasAttr(std::string_view name) const;
    bool removeAttr(std::string_view name);

    HtmlNodePtr getRoot();
    std::string_view getStyle(std::string_view property) const;
    std::string textContent() const;
    // 1-based position among the parent's elements (of the same tag for the type index); 0
    // without a parent. Cached until a sibling before it comes or goes.
    int getElementIndex();
    int getTypeIndex();
    std::string toHtml() const;

    // Nodes under this one that match a selector list: per selector, in the
    // order candidates are produced, each node once, never this node itself.
    std::vector<HtmlNodePtr> querySelectorAll(std::string_view selectors);
    HtmlNodePtr querySelector(std::string_view selectors);

    void insertChild(const HtmlNodePtr& child, std::size_t index);
    void removeChild(const HtmlNodePtr& child);
    // The same, trying the child's likely position first (a widget's place among its siblings).
    void removeChild(const HtmlNodePtr& child, std::size_t hint);
    // Asks for the memory that removing the child at `position` reads and frees: the node and
    // the links of its neighbours. A page losing its boxes one by one finds none of it cached.
    void prefetchChildRemoval(std::size_t position) const;
    void clearChildren();
    void detach();
    void indexSubtree(const HtmlNodePtr& node);
    void unindexSubtree(const HtmlNodePtr& node);
    // A document parsed to be indexed on first query lists its elements now, all but the
    // subtree of `except`; any other node is left as it is.
    void ensureIndexed(const HtmlNode* except = nullptr);
    // The node comes or goes under a parent: what the upward walks kept below it is stale.
    void dropWalkRecords();

    HtmlNodeType type = HtmlNodeType::Element;
    std::string tag;
    OrderedMap<std::string> attributes;
    std::vector<std::string> classes;
    HtmlChildList children;
    std::string text;
    HtmlNodeWeakPtr parent;
    HtmlNodeWeakPtr prevSibling;
    HtmlNodeWeakPtr nextSibling;
    // Document node only, as the other indexes.
    HtmlDocumentMap<std::unordered_map<std::string, HtmlNodeWeakPtr>> idIndex;
    HtmlDocumentMap<std::unordered_map<std::string, HtmlIndexList>> classIndex;
    HtmlDocumentMap<std::unordered_map<std::string, HtmlIndexList>> tagIndex;
    OrderedMap<HtmlStyleValues, true> styles;
    OrderedMap<std::map<std::string, std::string>> inheritableStyles;
    std::map<std::string, std::string> inlineStyle;
    std::shared_ptr<UIWidget> widget;
    int elementIndex = -1;
    int typeIndex = -1;
    bool isExpression = false;
    bool processed = false;
    bool hovered = false;
    bool focused = false;
    bool active = false;

    // Document node only: every indexed element of an id, in indexing order,
    // so that removing the one idIndex names hands the id to the previous one.
    HtmlDocumentMap<std::unordered_map<std::string, HtmlIndexList>> idHolders;

private:
    friend class HtmlParser;
    using IndexList = HtmlIndexList;

    static constexpr std::size_t Unplaced = static_cast<std::size_t>(-1);
    static constexpr std::size_t Scattered = Unplaced - 1; // twice in one list: removals scan
    // Which slot of a listed node holds its position in a list: the tag's, the id's, or that of
    // the class `name`. One description for the three indexes, so that their removals share code.
    struct SlotKind
    {
        enum Kind : uint8_t
        {
            Tag,
            Id,
            Class,
        } kind;
        const std::string* name = nullptr;
    };
    static void enlist(IndexList& list, std::size_t& slot, const HtmlNodePtr& element);
    static void unlist(IndexList& list, std::size_t& slot, const HtmlNodePtr& element, SlotKind which);
    static std::size_t* slotIn(HtmlNode& node, SlotKind which, std::size_t at);
    static void squeeze(IndexList& list, SlotKind which);
    static void unindexElement(HtmlNode& document, const HtmlNodePtr& listed);
    static void unindexId(HtmlNode& document, const HtmlNodePtr& listed, std::string_view idName);

    void releaseChildren();
    // The blocks of its classes and style values, which its destruction reads and frees.
    void prefetchOwnBlocks() const;
    HtmlNodePtr findRoot();
    void takeOut(std::size_t position);
    // The children from `from` on have moved; the positions before it stand.
    void clearPositionCaches(std::size_t from = 0);
    template <typename Counts> int cachePosition(int& cache, Counts counts);
    void indexElement(HtmlNode& document, const HtmlNodePtr& element);

    // Where this element's entries stand in the lists of the document that indexed it, and the
    // lists themselves: the element leaves them without a look-up while that document, told by
    // `m_listedIn`, is its root. A list of the tags or classes stays while its document does.
    struct ListSlot
    {
        std::size_t at = Unplaced;
        IndexList* list = nullptr;
    };
    ListSlot m_tagSlot;
    std::size_t m_idSlot = Unplaced;
    // By position in `classes`. Most elements carry a class or two: those slots need no heap
    // block to make, nor to free when the node goes.
    class ClassSlots
    {
    public:
        std::size_t size() const { return m_size; }
        ListSlot& operator[](std::size_t i) { return i < Inline ? m_inline[i] : m_more[i - Inline]; }
        // As vector::resize: the slots kept keep their places, new ones start unplaced.
        void resize(std::size_t count)
        {
            for (std::size_t i = m_size; i < std::min(count, Inline); ++i) m_inline[i] = {};
            m_more.resize(count > Inline ? count - Inline : 0);
            m_size = count;
        }

    private:
        static constexpr std::size_t Inline = 2;
        ListSlot m_inline[Inline] = {};
        std::vector<ListSlot> m_more;
        std::size_t m_size = 0;
    };
    ClassSlots m_classSlots;
    // No child from this position on holds a cached position: clearing stops there, so removing
    // the first children of a wide parent one by one does not touch all the others each time.
    std::size_t m_positionsCachedTo = 0;
    // The root found by getRoot while the tree generation (htmlTreeGeneration) was this.
    HtmlNodeWeakPtr m_rootRecord;
    uint64_t m_rootGeneration = 0;
    // A document's own number, drawn when it first indexes and never reused, and the number of
    // the document whose lists this element's slots point into.
    uint64_t m_indexSerial = 0;
    uint64_t m_listedIn = 0;
    // Document node only: none of the elements below is listed yet (see ensureIndexed); the
    // first `m_hoisted` children are the scripts and styles the parser moved up, which it
    // lists after all the others, last first.
    bool m_indexPending = false;
    uint32_t m_hoisted = 0;
};

// ASCII letters only: HTML names are case-folded byte-wise.
void asciiLower(std::string& text);
