#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

// The memory of one parsed document's nodes, taken in large chunks and handed
// out in order: a parse allocates tens of thousands of nodes, and they usually
// die together. Each node holds a reference, as does the parser while it runs;
// the last one frees every chunk, so a node kept alone keeps its document's
// node memory. Only the parser allocates; references are dropped from any thread.
class KLMLNodeArena
{
public:
    static KLMLNodeArena* create(std::size_t chunkBytes) { return new KLMLNodeArena(chunkBytes); }

    void* allocate(std::size_t bytes, std::size_t alignment)
    {
        std::size_t skip = (alignment - reinterpret_cast<std::uintptr_t>(m_next) % alignment) % alignment;
        if (!m_next || skip + bytes > m_left) {
            const std::size_t size = std::max(m_chunkBytes, bytes + alignment);
            // Left uninitialised: every node is constructed in place.
            m_chunks.emplace_back(new std::byte[size]);
            m_next = m_chunks.back().get();
            m_left = size;
            skip = (alignment - reinterpret_cast<std::uintptr_t>(m_next) % alignment) % alignment;
        }
        std::byte* const block = m_next + skip;
        m_next = block + bytes;
        m_left -= skip + bytes;
        retain();
        return block;
    }

    void retain() { m_references.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

private:
    explicit KLMLNodeArena(std::size_t chunkBytes) : m_chunkBytes(chunkBytes) {}

    std::atomic<std::size_t> m_references{1};
    const std::size_t m_chunkBytes;
    std::vector<std::unique_ptr<std::byte[]>> m_chunks;
    std::byte* m_next{nullptr};
    std::size_t m_left{0};
};

// For allocate_shared: the node and its count in the arena, the arena's reference
// dropped when both are gone.
template <typename T> struct KLMLArenaAllocator
{
    using value_type = T;

    explicit KLMLArenaAllocator(KLMLNodeArena* arena) : arena(arena) {}
    template <typename U> KLMLArenaAllocator(const KLMLArenaAllocator<U>& other) : arena(other.arena) {}

    T* allocate(std::size_t count) { return static_cast<T*>(arena->allocate(count * sizeof(T), alignof(T))); }
    void deallocate(T*, std::size_t) { arena->release(); }

    template <typename U> bool operator==(const KLMLArenaAllocator<U>& other) const { return arena == other.arena; }

    KLMLNodeArena* arena;
};
