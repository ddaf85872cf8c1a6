#pragma once

// Private to the relay code: the relay thread's I/O context and the state only
// that thread touches.
#include <cstddef>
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

// What a received body (the bytes after the length field) says.
struct Incoming
{
    enum Kind
    {
        Pong,
        Close,
        Data,
        // A data frame too short for its message's length field.
        ShortData,
        // A data frame whose message claims more bytes than it holds.
        OverlongData,
    };
    Kind kind;
    uint32_t sessionId;
    uint32_t number;
    uint32_t third;
    // Of a Data frame: where its game message lies in the body, length field included.
    std::size_t messageOffset;
    std::size_t messageSize;
};

// Reads nothing past `size`, which must be at least 12. Under block framing a
// message's length counts 8-byte blocks and the framing adds a 4-byte field.
Incoming read(const uint8_t* body, std::size_t size, bool blockFraming);

} // namespace relayframe
