#pragma once

// Private to the network code: the asio objects behind a Connection.
#include <cstddef>
#include <memory>
#include <vector>

#include <asio.hpp>

#include "framework/net/connection.h"

// The one I/O context shared by every connection, server and posted protocol step.
asio::io_context& netIoContext();

struct Connection::Io
{
    explicit Io(asio::io_context& context)
        : readTimer(context), writeTimer(context), delayedWriteTimer(context), resolver(context), socket(context)
    {
    }

    asio::steady_timer readTimer;
    asio::steady_timer writeTimer;
    asio::steady_timer delayedWriteTimer;
    asio::ip::tcp::resolver resolver;
    asio::ip::tcp::socket socket;
    std::shared_ptr<asio::streambuf> outputStream;
    std::vector<uint8_t> inputBuffer;
    std::vector<asio::ip::tcp::endpoint> endpoints;
    std::size_t nextEndpoint{0};
    // Bumped at every arm and cancel, so a guard that expired just before it was
    // cancelled cannot fire into the step that followed.
    uint64_t readGuard{0};
    uint64_t writeGuard{0};
};
