/*
 * Opens a listening TCP socket and passes accepted connections to scripts. create() builds the
 * object and runs listen(), turning any exception into a logged error and nullptr. Each
 * acceptNext() call then waits for one connection, so a script has to call it again for the next.
 * The acceptor shares the I/O context of the other connections and sits in Io, which keeps asio
 * out of the header.
 */
#include "server.h"

#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>

#include "framework/core/logger.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/net/connectionio.h"
#include "framework/stdext/exception.h"

struct Server::Io
{
    Io() : acceptor(netIoContext()) {}
    asio::ip::tcp::acceptor acceptor;
};

namespace {

void check(const std::error_code& error, std::string_view step)
{
    if (error) throw std::system_error(error, std::string(step));
}

} // namespace

Server::Server() : m_io(std::make_unique<Io>()) {}

Server::~Server()
{
    // The error_code overload keeps the destructor from throwing. No accept can be pending here,
    // since its handler owns the server.
    std::error_code ignored;
    m_io->acceptor.close(ignored);
}

ServerPtr Server::create(int port, std::string_view address)
{
    try {
        auto server = std::make_shared<Server>();
        server->listen(port, address);
        return server;
    } catch (const std::exception& e) {
        g_logger.error("Failed to initialize server: {}", e.what());
        return nullptr;
    }
}

void Server::listen(int port, std::string_view address)
{
    // Checked before the cast to 16 bits, which would turn 65536 into 0. Port 0 itself passes and
    // lets the system choose a port.
    if (port < 0 || port > UINT16_MAX) throw stdext::exception("invalid port {}", port);
    std::error_code error;
    const auto ip = asio::ip::make_address(std::string(address), error);
    check(error, "address");
    const asio::ip::tcp::endpoint endpoint(ip, static_cast<uint16_t>(port));

    m_open = true;
    auto& acceptor = m_io->acceptor;
    acceptor.open(endpoint.protocol(), error);
    check(error, "open");
    // Has to be set before bind() to affect it.
    acceptor.set_option(asio::socket_base::reuse_address(true), error);
    check(error, "set_option");
    acceptor.bind(endpoint, error);
    check(error, "bind");
    acceptor.listen(asio::socket_base::max_listen_connections, error);
    check(error, "listen");
}

void Server::acceptNext()
{
    auto connection = std::make_shared<Connection>();
    connection->setAcceptState(true, false);
    auto self = std::static_pointer_cast<Server>(shared_from_this());
    const auto link = connection->io().link;
    // The captures keep server, connection and socket alive until completion. The field is called
    // on failure too, with the error's text and value, including when close() cancels the wait.
    m_io->acceptor.async_accept(link->socket, [self, connection, link](const std::error_code& error) {
        // A failed accept leaves the flags as they were; a connection closed meanwhile has another socket.
        if (!error && connection->io().link == link) connection->setAcceptState(false, true);
        self->callLuaField("onAccept", connection, error.message(), error.value());
    });
}

void Server::close()
{
    m_open = false;
    auto& acceptor = m_io->acceptor;
    // A closed acceptor fails here (bad descriptor), so closing twice is the caller's error.
    std::error_code error;
    acceptor.cancel(error);
    if (error) throw std::system_error(error, "cancel");
    acceptor.close(error);
}
