#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/klml/klmlsourcefile.h"

// Full-size chunks of arenas that are gone, for the next large parse: memory taken
// fresh from the allocator is mostly memory it has just handed back to the system,
// and a parse of a large file would fault its pages in again one by one. Bounded,
// so what a large file once needed is not all held for good.
class KLMLSpareChunks
{
public:
    static constexpr std::size_t ChunkBytes = 256 * 1024;

    static std::unique_ptr<std::byte[]> take()
    {
        Spare& spare = instance();
        const std::lock_guard lock(spare.mutex);
        if (spare.chunks.empty()) return nullptr;
        auto chunk = std::move(spare.chunks.back());
        spare.chunks.pop_back();
        return chunk;
    }

    static void give(std::unique_ptr<std::byte[]> chunk)
    {
        Spare& spare = instance();
        const std::lock_guard lock(spare.mutex);
        if (spare.chunks.size() < Kept) spare.chunks.push_back(std::move(chunk));
    }

private:
    // 16 MB: the nodes of a few megabytes of text.
    static constexpr std::size_t Kept = 64;

    struct Spare
    {
        std::mutex mutex;
        std::vector<std::unique_ptr<std::byte[]>> chunks;
    };
    // Never destroyed: nodes held by other statics give their arena back after this file's statics are gone.
    static Spare& instance()
    {
        static Spare* const spare = new Spare;
        return *spare;
    }
};

// The memory of one parsed document's nodes, taken in large chunks and handed
// out in order: a parse allocates tens of thousands of nodes, and they usually
// die together. Each node holds a reference, as does the parser while it runs;
// the last one frees every chunk, so a node kept alone keeps its document's
// node memory and the file name its source borrows. Only the parser allocates;
// references are dropped from any thread.
class KLMLNodeArena
{
public:
    // The arena holds a reference to the file for as long as any of its nodes lives.
    static KLMLNodeArena* create(std::size_t chunkBytes, const KLMLSourceFile* sourceFile)
    {
        return new KLMLNodeArena(chunkBytes, sourceFile);
    }
    KLMLNodeArena(const KLMLNodeArena&) = delete;
    KLMLNodeArena& operator=(const KLMLNodeArena&) = delete;

    const KLMLSourceFile* sourceFile() const { return m_sourceFile; }

    // The block comes with a reference for the node, taken from the parser's
    // reserve: no atomic operation per node while the text is read.
    void* allocate(std::size_t bytes, std::size_t alignment)
    {
        ++m_handedOut;
        return take(bytes, alignment);
    }

    // Storage for a node of this arena, with no reference: its node's keeps the arena.
    void* allocateStorage(std::size_t bytes, std::size_t alignment) { return take(bytes, alignment); }

    // The parser's own reference: what is left of its reserve goes at once.
    void releaseReserve()
    {
        const std::size_t kept = Reserve - m_handedOut;
        if (m_references.fetch_sub(kept, std::memory_order_acq_rel) == kept) delete this;
    }

    void release(std::size_t count = 1)
    {
        if (m_references.fetch_sub(count, std::memory_order_acq_rel) == count) delete this;
    }

private:
    void* take(std::size_t bytes, std::size_t alignment)
    {
        // Alignments are powers of two: no division on a path taken for every node.
        std::size_t skip = -reinterpret_cast<std::uintptr_t>(m_next) & (alignment - 1);
        if (!m_next || skip + bytes > m_left) {
            const std::size_t size = std::max(m_chunkBytes, bytes + alignment);
            // Left uninitialised: every node is constructed in place.
            auto chunk = size == KLMLSpareChunks::ChunkBytes ? KLMLSpareChunks::take() : nullptr;
            if (!chunk) chunk.reset(new std::byte[size]);
            m_next = chunk.get();
            m_left = size;
            m_chunks.push_back({std::move(chunk), size});
            skip = -reinterpret_cast<std::uintptr_t>(m_next) & (alignment - 1);
        }
        std::byte* const block = m_next + skip;
        m_next = block + bytes;
        m_left -= skip + bytes;
        return block;
    }

    KLMLNodeArena(std::size_t chunkBytes, const KLMLSourceFile* sourceFile)
        : m_chunkBytes(chunkBytes), m_sourceFile(sourceFile)
    {
        if (m_sourceFile) m_sourceFile->retain();
    }
    ~KLMLNodeArena()
    {
        if (m_sourceFile) m_sourceFile->release();
        for (Chunk& chunk : m_chunks)
            if (chunk.size == KLMLSpareChunks::ChunkBytes) KLMLSpareChunks::give(std::move(chunk.memory));
    }

    // Counts the parser's reserve and every live node's reference. The parser
    // hands its reserve out one by one without touching the count, so the count
    // stays above the live nodes until releaseReserve gives back the rest.
    static constexpr std::size_t Reserve = std::size_t{1} << 62;

    std::atomic<std::size_t> m_references{Reserve};
    std::size_t m_handedOut{0};
    const std::size_t m_chunkBytes;
    const KLMLSourceFile* const m_sourceFile;
    struct Chunk
    {
        std::unique_ptr<std::byte[]> memory;
        std::size_t size;
    };
    std::vector<Chunk> m_chunks;
    std::byte* m_next{nullptr};
    std::size_t m_left{0};
};

// While a node takes its children down, the references they give back are counted
// on the thread and handed to their arena in one step when the outermost such node
// is done, rather than one atomic operation each. That node's own reference goes
// after, so the arena outlives the count.
class KLMLArenaReleases
{
public:
    static void enter() { ++t_depth; }
    static void leave()
    {
        if (--t_depth == 0) flush();
    }
    static void release(KLMLNodeArena* arena)
    {
        if (t_depth == 0) {
            arena->release();
            return;
        }
        if (arena != t_arena) {
            flush();
            t_arena = arena;
        }
        ++t_pending;
    }

private:
    static void flush()
    {
        if (t_pending > 0) t_arena->release(t_pending);
        t_pending = 0;
        t_arena = nullptr;
    }

    // The library is never loaded late, so the fixed offset is safe and spares a call per access.
    [[gnu::tls_model("initial-exec")]] static inline thread_local int t_depth = 0;
    [[gnu::tls_model("initial-exec")]] static inline thread_local KLMLNodeArena* t_arena = nullptr;
    [[gnu::tls_model("initial-exec")]] static inline thread_local std::size_t t_pending = 0;
};

// For allocate_shared: the node and its count in the arena, the arena's reference
// dropped when both are gone.
template <typename T> struct KLMLArenaAllocator
{
    using value_type = T;

    explicit KLMLArenaAllocator(KLMLNodeArena* arena) : arena(arena) {}
    template <typename U> KLMLArenaAllocator(const KLMLArenaAllocator<U>& other) : arena(other.arena) {}

    T* allocate(std::size_t count) { return static_cast<T*>(arena->allocate(count * sizeof(T), alignof(T))); }
    void deallocate(T*, std::size_t) { KLMLArenaReleases::release(arena); }

    template <typename U> bool operator==(const KLMLArenaAllocator<U>& other) const { return arena == other.arena; }

    KLMLNodeArena* arena;
};
