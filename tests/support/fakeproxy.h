/*
 * Accepts TCP connections on a loopback port and runs a read loop for each, cutting the byte
 * stream into frames and storing them in one shared list. The test's thread reads copies of that
 * list under a mutex and changes the ping settings through atomics, while socket work is posted to
 * the I/O thread. A frame with session 0 counts as a ping, other sessions as traffic.
 */
#pragma once

// A relay proxy on 127.0.0.1 for the relay tests, with its own I/O thread. It
// records every frame the client sends, answers pings with pongs (optionally
// late) and lets the test inject frames. Frames are built here from the wire
// format, not with the client's own code.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

namespace fakeproxy {

// Low byte first, so 0x1234 gives 34 12; bits above the sixteenth are dropped.
inline std::string le16(uint32_t v)
{
    return {char(v & 0xFF), char((v >> 8) & 0xFF)};
}
inline std::string le32(uint32_t v)
{
    return le16(v & 0xFFFF) + le16(v >> 16);
}
// Needs four bytes from at onwards; the index is not checked.
inline uint32_t read32(const std::string& s, std::size_t at)
{
    // Without the uint8_t step a signed char of FF would widen to FFFFFFFF and spoil the other
    // bytes.
    const auto b = [&](std::size_t i) { return uint32_t(uint8_t(s[at + i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// A whole frame: length, session id, number, third field, rest.
inline std::string frame(uint32_t session, uint32_t number, uint32_t third, const std::string& rest = {})
{
    // The length leaves out its own two bytes: a rest of 5 bytes gives 17, and 19 on the wire. The
    // rest can hold at most 65523 bytes before the 16-bit length wraps.
    return le16(uint32_t(12 + rest.size())) + le32(session) + le32(number) + le32(third) + rest;
}

struct Frame
{
    std::size_t wireSize = 0;
    uint32_t session = 0, number = 0, third = 0;
    std::string rest;
};

class FakeProxy
{
public:
    // Port 0 lets the system choose a free port, which port() then reports.
    FakeProxy() : m_acceptor(m_io, {asio::ip::address_v4::loopback(), 0})
    {
        accept();
        // Started in the body, once the members declared after m_thread exist, because handlers
        // use them.
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~FakeProxy()
    {
        asio::post(m_io, [this] {
            std::error_code ignored;
            m_acceptor.close(ignored);
            if (m_socket) m_socket->close(ignored);
        });
        m_guard.reset();
        m_io.stop();
        // The handlers use this object, so the thread must end before the members go.
        m_thread.join();
    }

    uint16_t port() const { return m_acceptor.local_endpoint().port(); }
    // Counts connections accepted so far, including closed ones.
    int connections() const { return m_connections; }
    void setPongDelay(std::chrono::milliseconds delay) { m_pongDelay = delay; }
    void setAnswerPings(bool answer) { m_answerPings = answer; }

    std::vector<Frame> frames() const
    {
        std::lock_guard lock(m_mutex);
        return {m_frames.begin(), m_frames.end()};
    }
    std::vector<Frame> sessionFrames() const
    {
        std::vector<Frame> out;
        for (auto& f : frames())
            if (f.session != 0) out.push_back(f);
        return out;
    }

    // Sends the bytes as they are to the newest connection, and drops them if there is none yet.
    void send(std::string bytes)
    {
        asio::post(m_io, [this, bytes = std::make_shared<std::string>(std::move(bytes))] {
            if (m_socket) asio::async_write(*m_socket, asio::buffer(*bytes), [bytes](auto, auto) {});
        });
    }

private:
    void accept()
    {
        m_acceptor.async_accept([this](const std::error_code& error, asio::ip::tcp::socket socket) {
            if (error) return;
            ++m_connections;
            // An older connection keeps its read loop, which holds its own pointer to the socket.
            m_socket = std::make_shared<asio::ip::tcp::socket>(std::move(socket));
            readFrame(m_socket);
            accept();
        });
    }

    void readFrame(const std::shared_ptr<asio::ip::tcp::socket>& socket)
    {
        auto length = std::make_shared<std::string>(2, '\0');
        asio::async_read(*socket, asio::buffer(length->data(), 2),
                         [this, socket, length](const std::error_code& error, std::size_t) {
                             if (error) return;
                             const std::size_t size = uint8_t((*length)[0]) | uint8_t((*length)[1]) << 8;
                             auto body = std::make_shared<std::string>(size, '\0');
                             asio::async_read(*socket, asio::buffer(body->data(), size),
                                              [this, socket, body](const std::error_code& bodyError, std::size_t) {
                                                  // The three header fields take 12 bytes; a shorter
                                                  // body ends this connection's reading.
                                                  if (bodyError || body->size() < 12) return;
                                                  Frame f{body->size() + 2, read32(*body, 0), read32(*body, 4),
                                                          read32(*body, 8), body->substr(12)};
                                                  {
                                                      std::lock_guard lock(m_mutex);
                                                      m_frames.push_back(f);
                                                  }
                                                  if (f.session == 0 && m_answerPings) pong(socket);
                                                  readFrame(socket);
                                              });
                         });
    }

    void pong(const std::shared_ptr<asio::ip::tcp::socket>& socket)
    {
        // The handler holds the timer, as destroying it would cancel the wait.
        auto timer = std::make_shared<asio::steady_timer>(m_io, m_pongDelay.load());
        timer->async_wait([socket, timer](const std::error_code&) {
            auto bytes = std::make_shared<std::string>(frame(0, 0, 0));
            asio::async_write(*socket, asio::buffer(*bytes), [bytes](auto, auto) {});
        });
    }

    asio::io_context m_io;
    // Keeps run() from returning when no work is pending.
    asio::executor_work_guard<asio::io_context::executor_type> m_guard{asio::make_work_guard(m_io)};
    asio::ip::tcp::acceptor m_acceptor;
    std::shared_ptr<asio::ip::tcp::socket> m_socket;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::deque<Frame> m_frames;
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_answerPings{true};
    std::atomic<std::chrono::milliseconds> m_pongDelay{std::chrono::milliseconds(0)};
};

} // namespace fakeproxy
