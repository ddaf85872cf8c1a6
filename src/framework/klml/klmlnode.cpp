#include "framework/klml/klmlnode.h"

#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "framework/core/logger.h"
#include "framework/klml/klmlarena.h"
#include "framework/klml/klmldocument.h"
#include "framework/klml/klmlemitter.h"
#include "framework/klml/klmlsourcefile.h"
#include "framework/klml/klmlspare.h"
#include "framework/klml/klmltext.h"

namespace {

// Bumped whenever a child's tag or unique flag changes anywhere; an index made
// before the bump is rebuilt before it is used again.
std::atomic<uint64_t> childChanges{0};

// Below this many children a scan is cheaper than the index.
constexpr std::size_t IndexedChildren = 32;
constexpr std::size_t None = std::numeric_limits<std::size_t>::max();

std::string readableTypeName(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    return name;
}

// One left-to-right pass; the search resumes right after each replacement.
void replaceAll(std::string& text, std::string_view what, std::string_view with)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t found; (found = text.find(what, pos)) != std::string::npos; pos = found + what.size()) {
        out.append(text, pos, found - pos);
        out += with;
    }
    out.append(text, pos);
    text = std::move(out);
}

struct Reference
{
    bool isReference{false};
    std::optional<std::string> value; // empty when the reference did not resolve
};

// "$name" (or "$&name") names a variable; the name is what follows, trimmed.
std::optional<std::string> referenceName(std::string_view text)
{
    text = klml::trimmed(text);
    if (!text.starts_with('$')) return std::nullopt;
    text.remove_prefix(1);
    if (text.starts_with('&')) text.remove_prefix(1);
    return std::string(klml::trimmed(text));
}

Reference resolveReference(std::string_view text, const KLMLVariables& scope)
{
    Reference result;
    auto name = referenceName(text);
    if (!name || name->empty()) return result;
    result.isReference = true;

    std::unordered_set<std::string> visited;
    for (;;) {
        const auto it = scope.find(*name);
        if (it == scope.end()) {
            g_logger.error("Undefined KLML variable: {}", *name);
            return result;
        }
        const auto current = klml::unquoted(klml::trimmed(it->second));
        auto next = referenceName(current);
        if (!next) {
            result.value = std::string(current);
            return result;
        }
        if (next->empty()) {
            g_logger.error("Undefined KLML variable: {}", *next);
            return result;
        }
        // Only a chain needs the names it passed.
        visited.insert(*name);
        if (visited.contains(*next)) {
            g_logger.error("Circular KLML variable reference: {}", *next);
            return result;
        }
        name = std::move(next);
    }
}

} // namespace

namespace {

// Tags are short: eight bytes at a time, and a final mix so that the low bits a table
// uses depend on every byte.
[[gnu::always_inline]] inline uint32_t tagHash(std::string_view tag)
{
    constexpr uint64_t Multiplier = 0xff51afd7ed558ccdULL;
    uint64_t hash = 0x9e3779b97f4a7c15ULL ^ tag.size();
    const char* at = tag.data();
    std::size_t left = tag.size();
    for (; left >= 8; at += 8, left -= 8) {
        uint64_t word;
        std::memcpy(&word, at, sizeof word);
        hash = (hash ^ word) * Multiplier;
        hash ^= hash >> 32;
    }
    if (left > 0) {
        // The last bytes, in the low bits in order, read in overlapping moves rather than one by
        // one: the bytes two moves share are the same in both.
        uint64_t word;
        if (tag.size() >= 8) {
            std::memcpy(&word, at + left - 8, sizeof word);
            word >>= 8 * (8 - left);
        } else if (left >= 4) {
            uint32_t low, high;
            std::memcpy(&low, at, sizeof low);
            std::memcpy(&high, at + left - 4, sizeof high);
            word = uint64_t{low} | uint64_t{high} << (8 * (left - 4));
        } else {
            const auto byte = [&](std::size_t i) { return uint64_t{static_cast<unsigned char>(at[i])} << (8 * i); };
            word = byte(0) | byte(left / 2) | byte(left - 1);
        }
        hash = (hash ^ word) * Multiplier;
    }
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ULL;
    hash ^= hash >> 33;
    return static_cast<uint32_t>(hash);
}

// A tag's entry in a child index.
struct ChildSlot
{
    uint32_t first;
    uint32_t firstUnique;
    uint32_t count;
    uint32_t hash;
};
// The index's table holds, per slot, its entry's place plus one (0 for an empty slot) in
// the bits below the table's size and the rest of the tag's hash above them, where the
// slot's position already holds the low bits: four bytes a slot keep a long list's table
// within the caches, and its slots are where a lookup misses them; the entries are
// written one after the other.
struct ChildTable
{
    std::vector<uint32_t> slots;
    std::vector<ChildSlot> entries;
    // Until a tag repeats: each child's tag hash in order, and an open-addressed set of the
    // hashes' top sixteen bits (0 for an empty slot).
    std::vector<uint32_t> hashes;
    std::vector<uint16_t> marks;
    // Room for a check of many children at once.
    std::vector<uint64_t> seen;
    std::vector<uint64_t> again;
    std::vector<uint32_t> sorted;
};

// The storage of a long child list and of its index: the largest one of each that went
// is kept for the next document. Taken fresh from the allocator,
// such memory is mostly memory just handed back to the system, and a large document
// would fault its pages in again one by one. Bounded, so that one very large
// document's storage is not held for good.
template <typename T> class SpareStorage
{
public:
    explicit SpareStorage(std::size_t limit) : m_limit(limit) {}

    T take()
    {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_kept, T());
    }
    // Kept when within the limit and larger than the one kept; `size` measures it.
    template <typename Size> void give(T storage, const Size& size)
    {
        const std::size_t given = size(storage);
        if (given == 0 || given > m_limit) return;
        const std::lock_guard lock(m_mutex);
        if (given > size(m_kept)) m_kept = std::move(storage);
    }

private:
    const std::size_t m_limit;
    std::mutex m_mutex;
    T m_kept;
};

// Never destroyed: nodes held by other statics go after this file's statics.
template <typename T> SpareStorage<T>& spare(std::size_t limit)
{
    static auto* const storage = new SpareStorage<T>(limit);
    return *storage;
}

// A list shorter than this comes from the allocator's free lists in any case.
constexpr std::size_t SpareChildrenFrom = 1024;

SpareStorage<KLMLChildList>& spareChildren()
{
    return spare<KLMLChildList>(std::size_t{1} << 17);
}

SpareStorage<ChildTable>& spareTables()
{
    return spare<ChildTable>(std::size_t{1} << 18);
}

} // namespace

KLMLChildList klml::takeSpareChildren()
{
    return spareChildren().take();
}

void klml::giveSpareChildren(KLMLChildList list)
{
    // Borrowed storage goes with its arena.
    if (list.borrowed() || list.capacity() < SpareChildrenFrom) return;
    list.clear();
    spareChildren().give(std::move(list), [](const KLMLChildList& kept) { return kept.capacity(); });
}

namespace {

struct MadeNode final : KLMLNode
{
    // Not defaulted: make_shared value-initialises, which would zero the whole
    // node before its members are set.
    MadeNode() {}
    explicit MadeNode(const KLMLSourceFile* borrowedSource) : KLMLNode(borrowedSource) {}
};

} // namespace

// A parse writes every node it makes: its size is the parse's memory traffic.
static_assert(sizeof(KLMLNode) <= 80);

KLMLNodePtr KLMLNode::create()
{
    // One allocation for the node and its handle's count.
    return std::make_shared<MadeNode>();
}

KLMLNodePtr KLMLNode::create(KLMLNodeArena* arena)
{
    return std::allocate_shared<MadeNode>(KLMLArenaAllocator<MadeNode>(arena), arena->sourceFile());
}

KLMLNode::KLMLNode() = default;

// Only made here: inline, where each node of a parse is made.
inline KLMLNode::KLMLNode(const KLMLSourceFile* borrowedSource) : m_sourceFile(borrowedSource) {}

KLMLNode::~KLMLNode()
{
    if (m_sourceCounted && m_sourceFile) m_sourceFile->release();
    if (m_children.empty()) return;
    KLMLArenaReleases::enter();
    m_children.clear();
    KLMLArenaReleases::leave();
    klml::giveSpareChildren(std::move(m_children));
}

void KLMLNode::shareSource(const KLMLSourceFile* file)
{
    // Taken before the old one goes, in case they are the same.
    if (file) file->retain();
    if (m_sourceCounted && m_sourceFile) m_sourceFile->release();
    m_sourceFile = file;
    m_sourceCounted = true;
}

std::string KLMLNode::source() const
{
    std::string text = m_sourceFile ? m_sourceFile->name() : std::string();
    if (m_sourceLine >= 0) {
        text += ':';
        text += std::to_string(m_sourceLine);
    }
    return text;
}

void KLMLNode::setSource(std::string source)
{
    const KLMLSourceFile* const file = KLMLSourceFile::create(std::move(source));
    shareSource(file);
    file->release();
    m_sourceLine = -1;
}

bool KLMLNode::hasChildren() const
{
    return std::any_of(m_children.begin(), m_children.end(), [](const auto& child) { return !child->isNull(); });
}

KLMLNodeList KLMLNode::children() const
{
    KLMLNodeList result;
    result.reserve(m_children.size());
    for (const auto& child : m_children)
        if (!child->isNull()) result.push_back(child);
    return result;
}

KLMLNodePtr KLMLNode::get(std::string_view tag) const
{
    for (const auto& child : m_children)
        if (child->tag() == tag && !child->isNull()) return child;
    return nullptr;
}

KLMLNodePtr KLMLNode::at(std::string_view tag)
{
    if (auto child = get(tag)) return child;
    throw KLMLException(*this, fmt::format("child node with tag '{}' not found", tag));
}

KLMLNodePtr KLMLNode::atIndex(int index)
{
    if (index < 0 || index >= size())
        throw KLMLException(*this, fmt::format("child node with index '{}' not found", index));
    return m_children[static_cast<std::size_t>(index)];
}

void KLMLNode::addChild(const KLMLNodePtr& node)
{
    if (node) takeChild(node);
}

// A long list's siblings by tag. While no tag has repeated, only the tags' hashes are
// kept, with a set of their fingerprints: a tag whose fingerprint is not in the set has
// no sibling to find, which is all a list of distinct tags ever asks, at six bytes a
// child in place of the table's twenty. A fingerprint seen before is checked against
// the hashes; a tag that is there, or checks that add up to more than a few passes over
// the list, switch to the table. The parser's children may be appended with their hash
// alone and checked together later, which reads the hashes in order.
//
// The table holds, per tag, the first child with it, the first unique one and how many
// there are, open-addressed. A slot's tag is read from its first child, which stays in
// the list for as long as the slot does; its hash is kept in the slot, so growing the
// table reads no child again. Lists are taken to hold fewer than 2^32 children.
struct KLMLNode::ChildIndex
{
    static constexpr uint32_t NoPosition = std::numeric_limits<uint32_t>::max();

    ChildIndex() : table(spareTables().take())
    {
        if (table.slots.empty()) table.slots.resize(64);
        if (table.marks.empty()) table.marks.resize(64);
    }
    ~ChildIndex()
    {
        clear();
        spareTables().give(std::move(table),
                           [](const ChildTable& kept) { return kept.slots.size() + kept.marks.size(); });
    }
    ChildIndex(const ChildIndex&) = delete;
    ChildIndex& operator=(const ChildIndex&) = delete;

    static uint32_t hashOf(std::string_view tag) { return tagHash(tag); }

    bool filtering() const { return !exact; }

    // The child with this hash is appended: true when its fingerprint is new, so that no
    // child before it can have its tag.
    bool noteHash(uint32_t hash)
    {
        // A bulk check leaves the set behind the hashes: those it passed were all checked.
        while (markedUpTo < table.hashes.size()) markNext(table.hashes[markedUpTo]);
        const bool fresh = markNext(hash);
        table.hashes.push_back(hash);
        return fresh;
    }

    // The child with this hash is appended and checked later, by settle.
    [[gnu::always_inline]] void deferHash(uint32_t hash)
    {
        if (uncheckedFrom == None) uncheckedFrom = table.hashes.size();
        table.hashes.push_back(hash);
    }
    std::size_t firstUnchecked() const { return uncheckedFrom; }

    // The children appended unchecked are checked in one pass, where the fingerprints' misses
    // overlap: false when one of them must have replaced a sibling, or when the set no longer
    // tells, a tag having changed or the set having been made afresh from every child since.
    bool settle(const KLMLChildList& children)
    {
        const std::size_t from = std::exchange(uncheckedFrom, None);
        if (from == None) return true;
        if (changes != childChanges.load(std::memory_order_relaxed)) return false;
        const std::size_t unchecked = table.hashes.size() - from;
        if (markedUpTo != from || unchecked * 8 > from) return !anyReplaces(children, from);
        for (std::size_t i = from; i < table.hashes.size(); ++i)
            if (!markNext(table.hashes[i]) && replaces(children, i)) return false;
        return true;
    }

    // Whether one of the children has the tag; past the allowance of checks, taken as yes.
    bool mayHold(const KLMLChildList& children, std::string_view tag, uint32_t hash)
    {
        const std::vector<uint32_t>& hashes = table.hashes;
        checked += children.size();
        if (checked > 4 * children.size() + 4096) return true;
        for (std::size_t i = 0; i < children.size(); ++i)
            if (hashes[i] == hash && children[i]->m_tag.view() == tag) return true;
        return false;
    }

    // From here on the table; the children are entered into it from the first, so it is
    // made large enough for them at once.
    void useTable(std::size_t children)
    {
        clear();
        exact = true;
        std::size_t size = table.slots.size();
        while ((children + 1) * 4 > size * 3) size *= 2;
        if (size != table.slots.size()) table.slots.assign(size, 0);
        table.entries.reserve(children);
    }

    // The tag's entry, made from `fresh` (and true) when no child before had the tag. Valid
    // until the next entry is added.
    std::pair<ChildSlot*, bool> tryAdd(const KLMLChildList& children, std::string_view tag, ChildSlot fresh)
    {
        std::vector<uint32_t>& slots = table.slots;
        if ((table.entries.size() + 1) * 4 > slots.size() * 3) grow();
        const auto mask = static_cast<uint32_t>(slots.size() - 1);
        for (uint32_t i = fresh.hash & mask;; i = (i + 1) & mask) {
            const uint32_t slot = slots[i];
            if (slot == 0) {
                table.entries.push_back(fresh);
                slots[i] = (fresh.hash & ~mask) | static_cast<uint32_t>(table.entries.size());
                return {&table.entries.back(), true};
            }
            if (ChildSlot* entry = match(children, tag, fresh.hash, slot, mask)) return {entry, false};
        }
    }

    ChildSlot* find(const KLMLChildList& children, std::string_view tag)
    {
        const uint32_t hash = hashOf(tag);
        const std::vector<uint32_t>& slots = table.slots;
        const auto mask = static_cast<uint32_t>(slots.size() - 1);
        for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
            if (slots[i] == 0) return nullptr;
            if (ChildSlot* entry = match(children, tag, hash, slots[i], mask)) return entry;
        }
    }

    void clear()
    {
        if (!table.entries.empty()) std::fill(table.slots.begin(), table.slots.end(), 0);
        table.entries.clear();
        if (marked > 0) std::fill(table.marks.begin(), table.marks.end(), 0);
        marked = 0;
        markedUpTo = 0;
        table.hashes.clear();
        // What was unchecked is checked again from the first child.
        if (uncheckedFrom != None) uncheckedFrom = 0;
        checked = 0;
        exact = false;
        covered = 0;
    }

    ChildTable table;
    // The children before this position are in the index.
    std::size_t covered{0};
    uint64_t changes{0};

private:
    // The next hash's fingerprint goes into the set; false when it was there. Half full at
    // most, so that a new tag's probe meets few fingerprints.
    bool markNext(uint32_t hash)
    {
        if ((marked + 1) * 2 > table.marks.size()) growMarks();
        ++markedUpTo;
        return mark(table.marks, hash);
    }

    // Whether the child at `at` replaces one before it: an earlier child has its tag, and
    // one of the two is unique. Past the allowance of checks, taken as yes.
    bool replaces(const KLMLChildList& children, std::size_t at)
    {
        checked += at;
        if (checked > 4 * children.size() + 4096) return true;
        const KLMLNode& child = *children[at];
        const std::string_view tag = child.m_tag.view();
        for (std::size_t i = 0; i < at; ++i) {
            if (table.hashes[i] == table.hashes[at] && children[i]->m_tag.view() == tag &&
                (child.m_unique || children[i]->m_unique))
                return true;
        }
        return false;
    }

    // Whether a child from `from` on replaces one before it. Each hash sets a bit for its top
    // bits, in a set of at least sixteen bits a hash that stays within the caches: only the
    // hashes whose bit another one set, a few in a list of distinct tags, are sorted so that
    // equal ones meet, and only a hash that repeats sends its children to be compared.
    bool anyReplaces(const KLMLChildList& children, std::size_t from)
    {
        const std::vector<uint32_t>& hashes = table.hashes;
        unsigned bitsLog = 12;
        while (bitsLog < 26 && (std::size_t{1} << bitsLog) < hashes.size() * 16) ++bitsLog;
        const unsigned shift = 32 - bitsLog;
        std::vector<uint64_t>& seen = table.seen;
        std::vector<uint64_t>& again = table.again;
        seen.assign((std::size_t{1} << bitsLog) / 64, 0);
        again.assign(seen.size(), 0);
        bool met = false;
        for (const uint32_t hash : hashes) {
            const uint32_t bit = hash >> shift;
            uint64_t& word = seen[bit / 64];
            const uint64_t mask = uint64_t{1} << (bit % 64);
            if (word & mask) {
                again[bit / 64] |= mask;
                met = true;
            }
            word |= mask;
        }
        if (!met) return false;
        std::vector<uint32_t>& sorted = table.sorted;
        sorted.clear();
        for (const uint32_t hash : hashes)
            if ((again[(hash >> shift) / 64] >> ((hash >> shift) % 64)) & 1) sorted.push_back(hash);
        std::sort(sorted.begin(), sorted.end());

        for (std::size_t k = 1; k < sorted.size(); ++k) {
            if (sorted[k] != sorted[k - 1]) continue;
            checked += hashes.size() - from;
            if (checked > 4 * hashes.size() + 4096) return true;
            for (std::size_t at = from; at < hashes.size(); ++at)
                if (hashes[at] == sorted[k] && replaces(children, at)) return true;
            while (k + 1 < sorted.size() && sorted[k + 1] == sorted[k]) ++k;
        }
        return false;
    }

    // Adds the hash's fingerprint; false when it was there.
    bool mark(std::vector<uint16_t>& marks, uint32_t hash)
    {
        const auto mask = static_cast<uint32_t>(marks.size() - 1);
        const auto fingerprint = std::max<uint16_t>(static_cast<uint16_t>(hash >> 16), 1);
        for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
            if (marks[i] == fingerprint) return false;
            if (marks[i] == 0) {
                marks[i] = fingerprint;
                ++marked;
                return true;
            }
        }
    }

    void growMarks()
    {
        std::vector<uint16_t> old(table.marks.size() * 2);
        old.swap(table.marks);
        marked = 0;
        for (std::size_t i = 0; i < markedUpTo; ++i) mark(table.marks, table.hashes[i]);
    }

    // Fingerprints in the set, and the hashes they came from: the first ones.
    std::size_t marked{0};
    std::size_t markedUpTo{0};
    // Children appended since this position have not been checked against their siblings.
    // Kept when the index is made afresh: they are still unchecked.
    std::size_t uncheckedFrom{None};
    // Hashes compared since the list was last entered afresh.
    std::size_t checked{0};
    bool exact{false};

    ChildSlot* match(const KLMLChildList& children, std::string_view tag, uint32_t hash, uint32_t slot, uint32_t mask)
    {
        if ((slot & ~mask) != (hash & ~mask)) return nullptr;
        ChildSlot& entry = table.entries[(slot & mask) - 1];
        return children[entry.first]->m_tag.view() == tag ? &entry : nullptr;
    }

    // The entries keep the whole hashes, so growing reads no child.
    void grow()
    {
        std::vector<uint32_t> old(table.slots.size() * 2);
        old.swap(table.slots);
        const auto oldMask = static_cast<uint32_t>(old.size() - 1);
        const auto mask = static_cast<uint32_t>(table.slots.size() - 1);
        for (const uint32_t slot : old) {
            if (slot == 0) continue;
            const uint32_t place = slot & oldMask;
            const uint32_t hash = table.entries[place - 1].hash;
            uint32_t i = hash & mask;
            while (table.slots[i] != 0) i = (i + 1) & mask;
            table.slots[i] = (hash & ~mask) | place;
        }
    }
};

void KLMLNode::childChanged()
{
    childChanges.fetch_add(1, std::memory_order_relaxed);
}

KLMLNode::ChildIndex* KLMLNode::childIndex()
{
    if (!m_childIndex) {
        if (m_children.size() < IndexedChildren) return nullptr;
        m_childIndex = std::make_unique<ChildIndex>();
    }
    ChildIndex& index = *m_childIndex;
    const uint64_t changes = childChanges.load(std::memory_order_relaxed);
    if (index.changes != changes || index.covered > m_children.size()) {
        index.clear();
        index.changes = changes;
    }
    // Children appended without the index (by the parser, or while it was out of date).
    for (; index.covered < m_children.size(); ++index.covered) {
        const KLMLNode& child = *m_children[index.covered];
        const std::string_view tag = child.m_tag.view();
        if (index.filtering()) {
            index.noteHash(ChildIndex::hashOf(tag));
            continue;
        }
        if (tag.empty()) continue;
        const auto at = static_cast<uint32_t>(index.covered);
        ChildSlot& entry =
            *index.tryAdd(m_children, tag, {at, ChildIndex::NoPosition, 0, ChildIndex::hashOf(tag)}).first;
        if (child.m_unique && entry.firstUnique == ChildIndex::NoPosition) entry.firstUnique = at;
        ++entry.count;
    }
    return &index;
}

uint32_t KLMLNode::hashTag(std::string_view tag)
{
    return tagHash(tag);
}

// Size and first letter before the text: siblings' tags mostly differ there.
[[gnu::always_inline]] inline bool KLMLNode::replacedBy(const KLMLNode& child, std::string_view tag, bool unique)
{
    const std::string_view other = child.m_tag.view();
    return (unique || child.m_unique) && other.size() == tag.size() && other.front() == tag.front() && other == tag;
}

void KLMLNode::takeParsedChild(KLMLNodePtr node, std::optional<uint32_t> hash)
{
    // A short list has nothing to settle and no index: a tag no sibling holds is appended
    // here, as takeChild would, without its calls.
    if (!m_childIndex && m_children.size() < IndexedChildren) {
        const std::string_view tag = node->m_tag.view();
        const bool unique = node->m_unique;
        if (tag.empty() || std::none_of(m_children.begin(), m_children.end(), [&](const KLMLNodePtr& child) {
                return replacedBy(*child, tag, unique);
            })) {
            appendChild(std::move(node));
            return;
        }
    }
    // A node with children may combine with the sibling it replaces, and what it then
    // holds decides where its own children go: it is added at once.
    if (hash && m_childIndex && m_childIndex->filtering() && m_childIndex->covered == m_children.size() &&
        node->m_children.empty()) {
        m_childIndex->deferHash(*hash);
        appendChild(std::move(node));
        m_childIndex->covered = m_children.size();
        return;
    }
    takeChild(std::move(node), hash);
}

void KLMLNode::settleChildren()
{
    if (!m_childIndex) return;
    const std::size_t from = m_childIndex->firstUnchecked();
    if (m_childIndex->settle(m_children)) return;

    // A tag repeated among them: they are added again, in order, as they came, when they
    // had no children of their own yet.
    KLMLNodeList again;
    again.reserve(m_children.size() - from);
    for (std::size_t i = from; i < m_children.size(); ++i) {
        m_children[i]->m_adopted = false;
        again.push_back(std::move(m_children[i]));
    }
    m_children.eraseIf([](const KLMLNodePtr& child) { return !child; });
    m_childIndex.reset();
    for (KLMLNodePtr& child : again) takeChild(std::move(child), std::nullopt, false);
}

void KLMLNode::takeChild(KLMLNodePtr node, std::optional<uint32_t> foreseen, bool combine)
{
    settleChildren();
    if (node->tag().empty()) {
        appendChild(std::move(node));
        return;
    }

    // Not read once the node may have taken another's text.
    const std::string_view tag = node->m_tag.view();
    const bool unique = node->m_unique;
    ChildIndex* index = childIndex();
    std::size_t at = None;
    if (index) {
        const uint32_t hash = foreseen ? *foreseen : ChildIndex::hashOf(tag);
        if (index->filtering()) {
            if (index->noteHash(hash) || !index->mayHold(m_children, tag, hash)) {
                appendChild(std::move(node));
                index->covered = m_children.size();
                return;
            }
            index->useTable(m_children.size() + 1);
            index = childIndex();
        }
        const auto position = static_cast<uint32_t>(m_children.size());
        const auto [entry, added] =
            index->tryAdd(m_children, tag, {position, unique ? position : ChildIndex::NoPosition, 1, hash});
        if (!added) {
            const uint32_t found = unique ? entry->first : entry->firstUnique;
            if (found != ChildIndex::NoPosition) at = found;
        }
        if (at == None) {
            if (!added) ++entry->count;
            appendChild(std::move(node));
            index->covered = m_children.size();
            return;
        }
    } else {
        const auto old = std::find_if(m_children.begin(), m_children.end(),
                                      [&](const KLMLNodePtr& child) { return replacedBy(*child, tag, unique); });
        if (old == m_children.end()) {
            appendChild(std::move(node));
            return;
        }
        at = static_cast<std::size_t>(old - m_children.begin());
    }

    node->setUnique(true);
    // Held until the end: the index's key still views its tag.
    const KLMLNodePtr replaced = m_children[at];
    if (combine && replaced != node && replaced->hasChildren() && node->hasChildren()) {
        const auto combined = replaced->clone();
        combined->merge(node);
        node->copy(combined);
    }

    KLMLNode* const kept = node.get();
    node->m_adopted = true;
    m_children[at] = std::move(node);

    if (index) {
        // Read only while no tag it views has changed since it was brought up to date.
        if (index->changes == childChanges.load(std::memory_order_relaxed)) {
            ChildSlot* const entry = index->find(m_children, kept->m_tag.view());
            if (entry && entry->count == 1) {
                // The only child of its tag was replaced in place: nothing else moves.
                const auto position = static_cast<uint32_t>(at);
                *entry = {position, kept->m_unique ? position : ChildIndex::NoPosition, 1, entry->hash};
                return;
            }
        }
        // Removing the other children of the tag moves those behind them.
        m_childIndex.reset();
    }
    m_children.eraseIf([&](const KLMLNodePtr& child) { return child.get() != kept && child->tag() == kept->tag(); });
}

void KLMLNode::writeIn(const std::string& text)
{
    auto node = create();
    node->setValue(text);
    addChild(node);
}

void KLMLNode::writeAt(const std::string& tag, const std::string& text)
{
    auto node = create();
    node->setTag(tag);
    node->setValue(text);
    node->setUnique(true);
    addChild(node);
}

void KLMLNode::removeChild(const KLMLNodePtr& node)
{
    settleChildren();
    const auto it = std::find(m_children.begin(), m_children.end(), node);
    if (it == m_children.end()) return;
    m_childIndex.reset();
    m_children.erase(it);
}

void KLMLNode::copy(const KLMLNodePtr& other)
{
    if (!other || other.get() == this) return;
    m_tag = other->m_tag;
    m_value = other->m_value;
    m_unique = other->m_unique;
    m_null = other->m_null;
    m_variablesBelow = other->m_variablesBelow;
    shareSource(other->m_sourceFile);
    m_sourceLine = other->m_sourceLine;
    m_fromLocalFile = other->m_fromLocalFile;
    if (m_adopted) childChanged();
    m_childIndex.reset();
    m_children.clear();
    for (const auto& child : other->m_children) addChild(child->clone());
}

void KLMLNode::merge(const KLMLNodePtr& other)
{
    if (!other) return;
    // A snapshot, so merging a node into itself does not walk a list it changes.
    const KLMLNodeList incoming(other->m_children.begin(), other->m_children.end());
    for (const auto& child : incoming) addChild(child->clone());
    m_tag = other->m_tag;
    if (m_adopted) childChanged();
    shareSource(other->m_sourceFile);
    m_sourceLine = other->m_sourceLine;
}

KLMLNodePtr KLMLNode::clone() const
{
    auto node = create();
    node->m_tag = m_tag;
    node->m_value = m_value;
    node->m_unique = m_unique;
    node->m_null = m_null;
    node->m_variablesBelow = m_variablesBelow;
    node->shareSource(m_sourceFile);
    node->m_sourceLine = m_sourceLine;
    node->m_fromLocalFile = m_fromLocalFile;
    for (const auto& child : m_children) node->addChild(child->clone());
    return node;
}

template <> std::string KLMLNode::value<std::string>()
{
    const std::string_view value = m_value.view();
    if (value.empty() || value.front() != '"' || value.back() != '"') return std::string(value);
    std::string text(value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string_view());
    replaceAll(text, "\\\\", "\\");
    replaceAll(text, "\\\"", "\"");
    replaceAll(text, "\\t", "\t");
    replaceAll(text, "\\n", "\n");
    replaceAll(text, "\\'", "'");
    return text;
}

template <> bool KLMLNode::value<bool>()
{
    if (m_value.view() == "true") return true;
    if (m_value.view() == "false") return false;
    throwCastError(typeid(bool));
}

void KLMLNode::throwCastError(const std::type_info& type)
{
    throw KLMLException(
        *this, fmt::format("failed to cast node value '{}' to type '{}'", m_value.view(), readableTypeName(type)));
}

std::string KLMLNode::emit()
{
    return KLMLEmitter::emitNode(*this, 0);
}

void KLMLNode::processVariables(const KLMLNodePtr& node, const KLMLVariables& variables,
                                const KLMLDocumentPtr& document, bool marked)
{
    if (!node) return;

    // The parser marks the nodes it must walk into.
    if (marked && !node->m_variablesBelow) return;
    // Processing changes the children's values and subtrees, never this list.
    const KLMLChildList& children = node->m_children;
    std::optional<KLMLVariables> local;
    const KLMLVariables* scope = &variables;

    for (const auto& definition : children) {
        const std::string_view tag = definition->tag();
        if (definition->isNull() || !tag.starts_with('&')) continue;
        const std::string name(klml::trimmed(std::string_view(tag).substr(1)));
        if (name.empty()) {
            g_logger.error("Malformed KLML variable: {}", tag);
            definition->setUnique(true);
            continue;
        }

        const std::string text(klml::unquoted(klml::trimmed(definition->rawValue())));
        Reference reference = resolveReference(text, *scope);
        definition->setUnique(true);
        if (!local) {
            local = variables;
            scope = &*local;
        }

        if (reference.isReference && !reference.value) {
            (*local)[name] = text;
            continue;
        }
        const std::string value = reference.value ? std::move(*reference.value) : text;
        (*local)[name] = value;
        if (document) {
            auto& globals = document->globalVariables();
            if (globals.contains(name)) g_logger.warning("Overriding global KLML variable: {}", name);
            globals[name] = value;
        }
    }

    for (const auto& child : children) {
        if (child->isNull()) continue;
        // Most values are no reference: they are told apart here, before a name is read.
        if (!child->tag().starts_with('&') && klml::startsTrimmedWith(child->rawValue(), '$')) {
            const Reference reference = resolveReference(child->rawValue(), *scope);
            if (reference.value) child->setValue(klml::unquoted(klml::trimmed(*reference.value)));
        }
        // A key without children has nothing below to process: most of a style's keys.
        if (!child->m_children.empty() && (!marked || child->m_variablesBelow))
            processVariables(child, *scope, nullptr, marked);
    }
}
