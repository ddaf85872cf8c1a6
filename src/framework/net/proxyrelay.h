#pragma once

// Private to the relay code: the relay thread's I/O context and the state only
// that thread touches.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <asio.hpp>

class Proxy;
class Session;

struct ProxyRelay
{
    ProxyRelay();

    asio::io_context ioContext;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> workGuard;
    std::set<std::shared_ptr<Proxy>> activeProxies;
    std::map<uint32_t, std::weak_ptr<Session>> sessionsById;
    uint32_t clientInstanceId;
};

ProxyRelay& proxyRelay();

namespace relayframe {

constexpr uint32_t CloseNumber = 0xFFFFFFFF;
constexpr std::size_t HeaderSize = 14; // length field plus the three 32-bit fields

// A frame with its 2-byte length, the three fields and `rest`.
std::shared_ptr<std::vector<uint8_t>> make(uint32_t sessionId, uint32_t number, uint32_t third, const uint8_t* rest,
                                           std::size_t restSize);

inline uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace relayframe
