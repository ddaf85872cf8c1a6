#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <absl/container/inlined_vector.h>

// A string-keyed map that iterates in insertion order. HTML attributes and
// style groups are written back and handed to hooks in document order. Most
// hold a handful of entries, so the hash index is built only for large ones, and an empty one
// holds no storage: every node carries several.
//
// With `InlineOne`, a map holding a single entry keeps it inside itself: a node's style groups
// are most often the one group, and that needs no block to make or to free.
template <typename Value, bool InlineOne = false> class OrderedMap
{
public:
    using value_type = std::pair<std::string, Value>;
    using const_iterator = const value_type*;
    using iterator = value_type*;

    OrderedMap() = default;
    OrderedMap(const OrderedMap& other) : m_items(other.m_items)
    {
        if (other.m_index) rebuildIndex();
    }
    OrderedMap(OrderedMap&& other) noexcept : m_items(std::move(other.m_items)), m_index(std::move(other.m_index))
    {
        other.m_items.clear();
    }
    OrderedMap& operator=(const OrderedMap& other)
    {
        if (this == &other) return *this;
        m_items = other.m_items;
        m_index.reset();
        if (other.m_index) rebuildIndex();
        return *this;
    }
    OrderedMap& operator=(OrderedMap&& other) noexcept
    {
        if (this == &other) return *this;
        m_items = std::move(other.m_items);
        m_index = std::move(other.m_index);
        other.m_items.clear();
        return *this;
    }

    iterator begin() { return m_items.data(); }
    iterator end() { return m_items.data() + m_items.size(); }
    const_iterator begin() const { return m_items.data(); }
    const_iterator end() const { return m_items.data() + m_items.size(); }
    std::size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }

    const Value* find(std::string_view key) const
    {
        const std::size_t position = indexOf(key);
        return position == npos ? nullptr : &m_items[position].second;
    }
    Value* find(std::string_view key) { return const_cast<Value*>(std::as_const(*this).find(key)); }
    bool contains(std::string_view key) const { return indexOf(key) != npos; }

    // A key already present keeps its place.
    Value& operator[](std::string_view key)
    {
        if (const std::size_t position = indexOf(key); position != npos) return m_items[position].second;
        std::string name(key); // the key may point into an entry that moves below
        m_items.emplace_back(std::move(name), Value{});
        if (m_index)
            m_index->emplace(m_items.back().first, m_items.size() - 1);
        else if (m_items.size() > kLinearLimit)
            rebuildIndex();
        return m_items.back().second;
    }

    bool erase(std::string_view key)
    {
        const std::size_t position = indexOf(key);
        if (position == npos) return false;
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(position));
        m_index.reset();
        if (m_items.size() > kLinearLimit) rebuildIndex();
        return true;
    }

    void clear()
    {
        m_items.clear();
        m_index.reset();
    }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    static constexpr std::size_t kLinearLimit = 8;

    std::size_t indexOf(std::string_view key) const
    {
        if (m_index) {
            const auto it = m_index->find(std::string(key));
            return it == m_index->end() ? npos : it->second;
        }
        const auto it = std::find_if(begin(), end(), [key](const value_type& item) { return item.first == key; });
        return it == end() ? npos : static_cast<std::size_t>(it - begin());
    }

    void rebuildIndex()
    {
        m_index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
        for (std::size_t i = 0; i < m_items.size(); ++i) m_index->emplace(m_items[i].first, i);
    }

    // With InlineOne a single entry lives inside the map; more, as every entry otherwise, in a block.
    std::conditional_t<InlineOne, absl::InlinedVector<value_type, 1>, std::vector<value_type>> m_items;
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> m_index;
};
