#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <utility>

// The name of the file a document was read from, one per document for all of
// its nodes' sources. Counted by hand so that the nodes of a parse can borrow it
// from their arena, which holds it for them, without a count each.
class KLMLSourceFile
{
public:
    // With one reference, the caller's.
    static const KLMLSourceFile* create(std::string name) { return new KLMLSourceFile(std::move(name)); }

    const std::string& name() const { return m_name; }

    void retain() const { m_references.fetch_add(1, std::memory_order_relaxed); }
    void release() const
    {
        if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

private:
    explicit KLMLSourceFile(std::string name) : m_name(std::move(name)) {}

    mutable std::atomic<std::size_t> m_references{1};
    const std::string m_name;
};
