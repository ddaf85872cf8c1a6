/*
 * Runs both ends of a loopback connection on one thread. Peer's accept, read and readAll hand
 * pollUntil a check on a non-blocking socket, and between checks the client side gets its turn.
 * The byte helpers build expected frames for comparison. A peer must accept before it can read or
 * send, because its socket is not open until then.
 */
#pragma once

// A blocking peer on 127.0.0.1 for the network tests. The code under test only
// moves inside Connection::poll, so every wait here polls it, bounded by a deadline.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <asio.hpp>
#include <zlib.h>
#include <fmt/format.h>

#include "framework/net/connection.h"

namespace nettest {

uint32_t dataSegmentsIn(int socket);

using namespace std::chrono_literals;

// The condition is tested before the deadline, so one that holds already costs no poll, and the
// effect of the last poll is still seen. Returns false on a timeout.
inline bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Connection::poll();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

inline void pollFor(std::chrono::milliseconds time)
{
    // The condition never holds, so this runs for the full time and the false result means
    // nothing.
    pollUntil([] { return false; }, time);
}

inline std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int value : values) out += static_cast<char>(value);
    return out;
}

// Wire integers are little-endian.
inline std::string le16(uint16_t value)
{
    // 0x1234 becomes 34 12.
    return bytes({value & 0xFF, value >> 8});
}

inline std::string le32(uint32_t value)
{
    return bytes({int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF), int(value >> 24)});
}

// The checksum the framing carries.
inline uint32_t adler(std::string_view data)
{
    return static_cast<uint32_t>(adler32(1, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

inline std::string hex(std::string_view data)
{
    std::string out;
    for (unsigned char c : data) out += fmt::format("{:02X} ", c);
    if (!out.empty()) out.pop_back();
    return out;
}

class Peer
{
public:
    // Port 0 lets the system pick a free port, which port() then reports.
    Peer() : m_acceptor(m_io, {asio::ip::address_v4::loopback(), 0}), m_socket(m_io) {}

    uint16_t port() const { return m_acceptor.local_endpoint().port(); }

    // The client's connect finishes inside poll; the kernel queues it until then.
    bool accept(std::chrono::milliseconds limit = 5000ms)
    {
        // A blocking accept would stop the polling that the client's side of the connect depends
        // on.
        m_acceptor.non_blocking(true);
        bool accepted = false;
        pollUntil(
            [&] {
                std::error_code error;
                m_acceptor.accept(m_socket, error);
                accepted = !error;
                return accepted;
            },
            limit);
        if (accepted) m_socket.non_blocking(true);
        return accepted;
    }

    std::string read(std::size_t size, std::chrono::milliseconds limit = 5000ms)
    {
        std::string data;
        pollUntil(
            [&] {
                char buffer[65536];
                std::error_code error;
                // Asks for no more than is still missing, so later bytes stay in the socket for
                // the next read.
                const std::size_t want = std::min(sizeof(buffer), size - data.size());
                const std::size_t got = m_socket.read_some(asio::buffer(buffer, want), error);
                if (!error) data.append(buffer, got);
                // would_block only means nothing has arrived yet. A close or a timeout ends the
                // wait too, and the result is then shorter than asked.
                return data.size() >= size || (error && error != asio::error::would_block);
            },
            limit);
        return data;
    }

    // Whatever arrives within the time, until the peer closes.
    std::string readAll(std::chrono::milliseconds limit)
    {
        std::string data;
        pollUntil(
            [&] {
                char buffer[65536];
                std::error_code error;
                const std::size_t got = m_socket.read_some(asio::buffer(buffer), error);
                if (!error) data.append(buffer, got);
                return error && error != asio::error::would_block;
            },
            limit);
        return data;
    }

    void send(std::string_view data) { asio::write(m_socket, asio::buffer(data)); }

    // The qualifier is needed: the bare name would find this member itself.
    uint32_t dataSegmentsIn() { return nettest::dataSegmentsIn(m_socket.native_handle()); }

    void close()
    {
        std::error_code ignored;
        m_socket.close(ignored);
    }

    asio::ip::tcp::socket& socket() { return m_socket; }

private:
    // Declared first because the acceptor and the socket are built on it and must be destroyed
    // before it.
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
    asio::ip::tcp::socket m_socket;
};

} // namespace nettest
