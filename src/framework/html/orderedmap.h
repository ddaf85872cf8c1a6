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

    OrderedMap() {}
    OrderedMap(const OrderedMap& other) { copyFrom(other); }
    OrderedMap(OrderedMap&& other) noexcept { takeFrom(other); }
    OrderedMap& operator=(const OrderedMap& other)
    {
        if (this == &other) return *this;
        clear();
        copyFrom(other);
        return *this;
    }
    OrderedMap& operator=(OrderedMap&& other) noexcept
    {
        if (this == &other) return *this;
        clear();
        takeFrom(other);
        return *this;
    }
    ~OrderedMap() { dropOne(); }

    iterator begin() { return const_cast<iterator>(std::as_const(*this).begin()); }
    iterator end() { return begin() + size(); }
    const_iterator begin() const
    {
        if constexpr (InlineOne)
            if (m_hasOne) return &m_one;
        return m_items.data();
    }
    const_iterator end() const { return begin() + size(); }
    std::size_t size() const { return hasOne() ? 1 : m_items.size(); }
    bool empty() const { return size() == 0; }

    const Value* find(std::string_view key) const
    {
        const std::size_t position = indexOf(key);
        return position == npos ? nullptr : &begin()[position].second;
    }
    Value* find(std::string_view key) { return const_cast<Value*>(std::as_const(*this).find(key)); }
    bool contains(std::string_view key) const { return indexOf(key) != npos; }

    // A key already present keeps its place.
    Value& operator[](std::string_view key)
    {
        if (const std::size_t position = indexOf(key); position != npos) return begin()[position].second;
        std::string name(key); // the key may point into an entry that moves below
        if constexpr (InlineOne) {
            if (!m_hasOne && m_items.empty()) {
                new (&m_one) value_type(std::move(name), Value{});
                m_hasOne = true;
                return m_one.second;
            }
            if (m_hasOne) {
                m_items.reserve(2);
                m_items.push_back(std::move(m_one));
                dropOne();
            }
        }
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
        if (hasOne()) {
            dropOne();
            return true;
        }
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(position));
        m_index.reset();
        if (m_items.size() > kLinearLimit) rebuildIndex();
        return true;
    }

    void clear()
    {
        dropOne();
        m_items.clear();
        m_index.reset();
    }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    static constexpr std::size_t kLinearLimit = 8;

    bool hasOne() const
    {
        if constexpr (InlineOne)
            return m_hasOne;
        else
            return false;
    }
    void dropOne()
    {
        if constexpr (InlineOne) {
            if (!m_hasOne) return;
            m_one.~value_type();
            m_hasOne = false;
        }
    }
    void copyFrom(const OrderedMap& other)
    {
        if constexpr (InlineOne) {
            if (other.m_hasOne) {
                new (&m_one) value_type(other.m_one);
                m_hasOne = true;
                return;
            }
        }
        m_items = other.m_items;
        if (other.m_index) rebuildIndex();
    }
    void takeFrom(OrderedMap& other)
    {
        if constexpr (InlineOne) {
            if (other.m_hasOne) {
                new (&m_one) value_type(std::move(other.m_one));
                m_hasOne = true;
                other.dropOne();
                return;
            }
        }
        m_items = std::move(other.m_items);
        other.m_items.clear();
        m_index = std::move(other.m_index);
    }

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

    // Filled for a single entry alone (InlineOne only); more live in `m_items`.
    struct None
    {
    };
    union
    {
        std::conditional_t<InlineOne, value_type, None> m_one;
    };
    bool m_hasOne = false;
    std::vector<value_type> m_items;
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> m_index;
};
