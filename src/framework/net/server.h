#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "framework/luaengine/luaobject.h"
#include "framework/net/declarations.h"

class Server;
using ServerPtr = std::shared_ptr<Server>;

// A listening TCP socket for scripts. Each accepted connection is an ordinary
// Connection that a Protocol can take with setConnection; accepts complete on
// the logic thread inside Connection::poll and raise "onAccept".
class Server : public LuaObject
{
public:
    // Scripts listen on the loopback address unless they name another one.
    static constexpr std::string_view DefaultAddress = "127.0.0.1";

    Server();
    ~Server() override;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // nullptr (after logging the reason) when the socket cannot be set up.
    static ServerPtr create(int port, std::string_view address = DefaultAddress);

    void acceptNext();
    // Cancels pending accepts and closes the socket; a failing cancel (a second close) throws.
    void close();
    bool isOpen() const { return m_open; }

private:
    void listen(int port, std::string_view address);

    struct Io;
    std::unique_ptr<Io> m_io;
    bool m_open{false};
};
