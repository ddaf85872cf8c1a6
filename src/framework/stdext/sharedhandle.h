#pragma once

#include <memory>
#include <mutex>

namespace stdext {

// One shared handle that threads take and replace whole. Not std::atomic<std::shared_ptr>:
// the standard library's version releases its lock after a load without release ordering,
// which races with the next store.
template <typename T> class SharedHandle
{
public:
    std::shared_ptr<T> load() const
    {
        const std::lock_guard lock(m_mutex);
        return m_value;
    }
    // The old object is released after the lock: its destruction may take time.
    void store(std::shared_ptr<T> value)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_value.swap(value);
        }
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<T> m_value;
};

} // namespace stdext
