#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "framework/klml/declarations.h"

// A node's children: a vector of handles in sixteen bytes, whose storage can also be
// borrowed from the parse's arena. The parser grows its nodes' lists there, so a parse
// makes no heap allocation for them; borrowed storage is never freed by the list but
// goes with the arena, which outlives the node that owns the list. Growth outside the
// parser moves the children to the heap.
class KLMLChildList
{
public:
    KLMLChildList() = default;
    ~KLMLChildList()
    {
        clear();
        release();
    }
    KLMLChildList(KLMLChildList&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
          m_capacity(std::exchange(other.m_capacity, 0))
    {
    }
    KLMLChildList& operator=(KLMLChildList&& other) noexcept
    {
        KLMLChildList(std::move(other)).swap(*this);
        return *this;
    }
    KLMLChildList(const KLMLChildList&) = delete;
    KLMLChildList& operator=(const KLMLChildList&) = delete;

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t capacity() const { return m_capacity & ~Borrowed; }
    bool full() const { return m_size == capacity(); }
    bool borrowed() const { return (m_capacity & Borrowed) != 0; }

    KLMLNodePtr* begin() { return m_data; }
    KLMLNodePtr* end() { return m_data + m_size; }
    const KLMLNodePtr* begin() const { return m_data; }
    const KLMLNodePtr* end() const { return m_data + m_size; }
    KLMLNodePtr& operator[](std::size_t index) { return m_data[index]; }
    const KLMLNodePtr& operator[](std::size_t index) const { return m_data[index]; }

    void push_back(KLMLNodePtr node)
    {
        if (full()) moveTo(static_cast<KLMLNodePtr*>(::operator new(grown() * sizeof(KLMLNodePtr))), grown(), false);
        new (m_data + m_size) KLMLNodePtr(std::move(node));
        ++m_size;
    }

    void reserve(std::size_t capacity)
    {
        if (capacity > this->capacity())
            moveTo(static_cast<KLMLNodePtr*>(::operator new(capacity * sizeof(KLMLNodePtr))), capacity, false);
    }

    // The children move into `storage` of `capacity` handles, which the list does not free.
    void borrow(void* storage, std::size_t capacity) { moveTo(static_cast<KLMLNodePtr*>(storage), capacity, true); }
    // What the next growth takes.
    std::size_t grown() const { return capacity() == 0 ? 4 : 2 * capacity(); }

    // In order: a parsed tree lies in its arena in that order, and is taken down faster along it.
    void clear()
    {
        for (std::size_t i = 0; i < m_size; ++i) m_data[i].~KLMLNodePtr();
        m_size = 0;
    }

    KLMLNodePtr* erase(KLMLNodePtr* at)
    {
        std::move(at + 1, end(), at);
        m_data[--m_size].~KLMLNodePtr();
        return at;
    }

    // Keeps the order of the children left.
    template <typename Predicate> void eraseIf(const Predicate& predicate)
    {
        KLMLNodePtr* out = begin();
        for (KLMLNodePtr* in = begin(); in != end(); ++in) {
            if (predicate(*in)) continue;
            if (out != in) *out = std::move(*in);
            ++out;
        }
        const std::size_t kept = static_cast<std::size_t>(out - begin());
        for (std::size_t i = kept; i < m_size; ++i) m_data[i].~KLMLNodePtr();
        m_size = static_cast<uint32_t>(kept);
    }

    void swap(KLMLChildList& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

private:
    void moveTo(KLMLNodePtr* storage, std::size_t capacity, bool isBorrowed)
    {
        for (std::size_t i = 0; i < m_size; ++i) {
            new (storage + i) KLMLNodePtr(std::move(m_data[i]));
            m_data[i].~KLMLNodePtr();
        }
        release();
        m_data = storage;
        m_capacity = static_cast<uint32_t>(capacity) | (isBorrowed ? Borrowed : 0);
    }

    void release()
    {
        if (m_data && !borrowed()) ::operator delete(m_data);
        m_data = nullptr;
        m_capacity = 0;
    }

    // Lists are taken to hold fewer than 2^31 children.
    static constexpr uint32_t Borrowed = uint32_t{1} << 31;

    KLMLNodePtr* m_data{nullptr};
    uint32_t m_size{0};
    // The top bit marks borrowed storage.
    uint32_t m_capacity{0};
};

static_assert(sizeof(KLMLChildList) == 16);
