#pragma once

// Private to the network code: the asio objects behind a Connection.
#include <cstddef>
#include <memory>
#include <vector>

#include <asio.hpp>

#include "framework/net/connection.h"

// The one I/O context shared by every connection, server and posted protocol step.
asio::io_context& netIoContext();

// One socket with the buffer its reads fill and the chain of its writes. A connection
// works on its current link; a close that leaves output on its way hands the link over
// to send that output and close by itself, and the connection goes on with a new link.
struct SocketLink
{
    explicit SocketLink(asio::io_context& context) : socket(context), writeTimer(context) {}

    asio::ip::tcp::socket socket;
    // Owned by the link, so that a read still pending on a handed-over socket never
    // writes into the buffer of the connection's next read.
    std::vector<uint8_t> inputBuffer;
    asio::steady_timer writeTimer;
    uint64_t writeGuard{0};
    bool writing{false};
    // Handed over by a close: what is left of the output follows the write under way,
    // then the socket closes.
    bool retired{false};
    std::shared_ptr<asio::streambuf> leftover;
    // The connection lives while its last output is sent, as for any pending handler.
    ConnectionPtr holder;
};

struct Connection::Io
{
    explicit Io(asio::io_context& context)
        : readTimer(context), delayedWriteTimer(context), resolver(context), link(std::make_shared<SocketLink>(context))
    {
    }

    asio::steady_timer readTimer;
    asio::steady_timer delayedWriteTimer;
    asio::ip::tcp::resolver resolver;
    std::shared_ptr<SocketLink> link;
    std::shared_ptr<asio::streambuf> outputStream;
    // Bumped at every arm and cancel, so a guard that expired just before it was
    // cancelled cannot fire into the step that followed.
    uint64_t readGuard{0};
};
