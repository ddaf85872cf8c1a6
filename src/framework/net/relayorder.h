#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// Puts numbered relay messages back in order and hands each on once, however
// many proxies carried a copy.
class RelayOrder
{
public:
    using Message = std::shared_ptr<std::vector<uint8_t>>;

    uint32_t next() const { return m_next; }
    bool isStale(uint32_t number) const { return number < m_next; }

    template <typename Deliver> void accept(uint32_t number, Message message, Deliver&& deliver)
    {
        if (isStale(number) || !m_held.emplace(number, std::move(message)).second || number != m_next) return;
        while (!m_held.empty() && m_held.begin()->first == m_next) {
            ++m_next;
            const Message ready = std::move(m_held.begin()->second);
            m_held.erase(m_held.begin());
            deliver(ready);
        }
    }

private:
    std::map<uint32_t, Message> m_held;
    uint32_t m_next{1};
};
