#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A string-keyed map kept as one sorted vector: the few values a node's style group holds sit in
// one heap block, made once and freed once, instead of a tree node each that a page building or
// dropping thousands of boxes allocates, reads scattered and frees one by one. It answers as the
// ordered map it replaces, in key order; an insertion or erasure moves the entries after it, so
// iterators and references last only until the map changes.
template <typename Value> class FlatMap
{
public:
    using key_type = std::string;
    using mapped_type = Value;
    using value_type = std::pair<std::string, Value>;
    using size_type = std::size_t;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    iterator begin() { return m_items.begin(); }
    iterator end() { return m_items.end(); }
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }
    const_iterator cbegin() const { return m_items.cbegin(); }
    const_iterator cend() const { return m_items.cend(); }
    size_type size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    void clear() { m_items.clear(); }

    iterator lower_bound(std::string_view key) { return m_items.begin() + position(key); }
    const_iterator lower_bound(std::string_view key) const { return m_items.begin() + position(key); }
    iterator find(std::string_view key)
    {
        const auto it = lower_bound(key);
        return it != end() && it->first == key ? it : end();
    }
    const_iterator find(std::string_view key) const
    {
        const auto it = lower_bound(key);
        return it != end() && it->first == key ? it : end();
    }
    bool contains(std::string_view key) const { return find(key) != end(); }
    size_type count(std::string_view key) const { return contains(key) ? 1 : 0; }

    Value& at(std::string_view key) { return const_cast<Value&>(std::as_const(*this).at(key)); }
    const Value& at(std::string_view key) const
    {
        const auto it = find(key);
        if (it == end()) throw std::out_of_range("FlatMap::at");
        return it->second;
    }
    Value& operator[](std::string_view key) { return try_emplace(key).first->second; }

    template <typename... Args> std::pair<iterator, bool> try_emplace(std::string_view key, Args&&... args)
    {
        const auto it = lower_bound(key);
        if (it != end() && it->first == key) return {it, false};
        return {insertAt(it, std::string(key), Value(std::forward<Args>(args)...)), true};
    }
    template <typename V> std::pair<iterator, bool> insert_or_assign(std::string_view key, V&& value)
    {
        auto [it, inserted] = try_emplace(key);
        it->second = std::forward<V>(value);
        return {it, inserted};
    }
    template <typename K, typename V> std::pair<iterator, bool> emplace(K&& key, V&& value)
    {
        const std::string_view name(key);
        const auto it = lower_bound(name);
        if (it != end() && it->first == name) return {it, false};
        return {insertAt(it, std::string(std::forward<K>(key)), Value(std::forward<V>(value))), true};
    }
    // As std::map's: the hint is where the key goes when it is right, else the key is looked up.
    template <typename K, typename V> iterator emplace_hint(const_iterator hint, K&& key, V&& value)
    {
        const std::string_view name(key);
        const bool fits = (hint == cbegin() || std::prev(hint)->first < name) && (hint == cend() || name < hint->first);
        if (!fits) return emplace(std::forward<K>(key), std::forward<V>(value)).first;
        const auto at = m_items.begin() + (hint - cbegin());
        return insertAt(at, std::string(std::forward<K>(key)), Value(std::forward<V>(value)));
    }

    iterator erase(const_iterator at) { return m_items.erase(at); }
    size_type erase(std::string_view key)
    {
        const auto it = find(key);
        if (it == end()) return 0;
        m_items.erase(it);
        return 1;
    }

    friend bool operator==(const FlatMap& a, const FlatMap& b) { return a.m_items == b.m_items; }

private:
    // Most groups get a handful of values: the first insertion makes room for them at once.
    static constexpr std::size_t FirstCapacity = 4;

    std::size_t position(std::string_view key) const
    {
        const auto it = std::lower_bound(m_items.begin(), m_items.end(), key,
                                         [](const value_type& item, std::string_view k) { return item.first < k; });
        return static_cast<std::size_t>(it - m_items.begin());
    }
    iterator insertAt(iterator at, std::string key, Value value)
    {
        if (m_items.capacity() == 0) {
            m_items.reserve(FirstCapacity);
            at = m_items.begin();
        }
        return m_items.emplace(at, std::move(key), std::move(value));
    }

    std::vector<value_type> m_items;
};
