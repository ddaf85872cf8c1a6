#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace stdext {

// Maps bytes of zero pages that the system backs with memory only where they are written.
// Throws stdext::exception when the address space is exhausted.
void* mapZeroedPages(std::size_t bytes);
void unmapZeroedPages(void* pages, std::size_t bytes);

// A large, sparsely written table of zero-initialised trivial values: it costs the pages it
// has written, not its size.
template <typename T> class ZeroedPages
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>);

public:
    ZeroedPages() = default;
    explicit ZeroedPages(std::size_t count)
        : m_values(static_cast<T*>(mapZeroedPages(count * sizeof(T)))), m_count(count)
    {
    }
    ~ZeroedPages() { release(); }
    ZeroedPages(ZeroedPages&& other) noexcept
        : m_values(std::exchange(other.m_values, nullptr)), m_count(std::exchange(other.m_count, 0))
    {
    }
    ZeroedPages& operator=(ZeroedPages&& other) noexcept
    {
        if (this != &other) {
            release();
            m_values = std::exchange(other.m_values, nullptr);
            m_count = std::exchange(other.m_count, 0);
        }
        return *this;
    }
    ZeroedPages(const ZeroedPages&) = delete;
    ZeroedPages& operator=(const ZeroedPages&) = delete;

    explicit operator bool() const { return m_values != nullptr; }
    std::size_t size() const { return m_count; }
    T& operator[](std::size_t index) const { return m_values[index]; }

private:
    void release()
    {
        if (m_values) unmapZeroedPages(m_values, m_count * sizeof(T));
        m_values = nullptr;
        m_count = 0;
    }

    T* m_values{nullptr};
    std::size_t m_count{0};
};

} // namespace stdext
