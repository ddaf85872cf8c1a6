/*
 * Publishes the networking classes to Lua: servers, connections, protocols and the messages they
 * exchange. Each function registers one class and then adds its static functions, called on the
 * class, and its member functions, called on an object. Most entries point directly at a C++
 * method; small lambdas step in where the script signature has to differ, as for the server
 * address, raw buffers and the write position. Those written as members go through bindMember, so
 * they treat a nil object like the rest.
 */
#include "framework/luafunctions/luafunctions.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/luaengine/luabinder.h"
#include "framework/luaengine/luainterface.h"
#include "framework/net/connection.h"
#include "framework/net/inputmessage.h"
#include "framework/net/outputmessage.h"
#include "framework/net/protocol.h"
#include "framework/net/server.h"

namespace luafunctions {

namespace {

// Binds f(object, arguments...) as a member of C: a nil object skips the call with the
// nil-object warning, as for the members bound directly.
template <class C, typename R, typename... A> void bindMember(std::string_view name, R (*f)(C&, A...))
{
    // The caller names C, while R and A are deduced from the function pointer. The object comes
    // first as a reference, and the remaining parameters are what the script passes.
    g_lua.bindClassMemberFunction<C>(name, f);
}

// setBuffer takes the whole script string, zero bytes included, where a plain
// text view would end at the first zero byte.
template <class M> void bindSetBuffer()
{
    // The unary plus turns the lambda into a plain function pointer. Template deduction does not
    // look through that conversion, so without it bindMember could not find R and A. This works
    // only for lambdas that capture nothing. The std::string parameter is what keeps the zero
    // bytes, so it should not become a string_view.
    bindMember<M>(
        "setBuffer", +[](M& message, const std::string& data) { message.setBuffer(data); });
}

} // namespace

// create is wrapped in a lambda because default arguments are not part of a function's type:
// binding &Server::create itself would turn its other parameters into script arguments.
void registerServer()
{
    g_lua.registerClass<Server>();
    // Scripts listen on the default local address only.
    g_lua.bindClassStaticFunction<Server>("create", [](int port) { return Server::create(port); });
    g_lua.bindClassMemberFunction<Server>("close", &Server::close);
    g_lua.bindClassMemberFunction<Server>("isOpen", &Server::isOpen);
    g_lua.bindClassMemberFunction<Server>("acceptNext", &Server::acceptNext);
}

// No create is bound, so scripts cannot make a Connection from this class and get one from
// elsewhere, such as getConnection of a Protocol.
void registerConnection()
{
    g_lua.registerClass<Connection>();
    g_lua.bindClassMemberFunction<Connection>("getIp", &Connection::getIp);
}

// The methods are bound by their bare address, which compiles only while each has a single
// overload. A second send or recv would need a static_cast here, as the level functions in
// registerLogger have.
void registerProtocol()
{
    g_lua.registerClass<Protocol>();
    g_lua.bindClassStaticFunction<Protocol>("create", &Protocol::create);
    g_lua.bindClassMemberFunction<Protocol>("connect", &Protocol::connect);
    g_lua.bindClassMemberFunction<Protocol>("disconnect", &Protocol::disconnect);
    g_lua.bindClassMemberFunction<Protocol>("isConnected", &Protocol::isConnected);
    g_lua.bindClassMemberFunction<Protocol>("isConnecting", &Protocol::isConnecting);
    g_lua.bindClassMemberFunction<Protocol>("getConnection", &Protocol::getConnection);
    g_lua.bindClassMemberFunction<Protocol>("setConnection", &Protocol::setConnection);
    g_lua.bindClassMemberFunction<Protocol>("send", &Protocol::send);
    g_lua.bindClassMemberFunction<Protocol>("recv", &Protocol::recv);
    g_lua.bindClassMemberFunction<Protocol>("setXteaKey", &Protocol::setXteaKey);
    g_lua.bindClassMemberFunction<Protocol>("getXteaKey", &Protocol::getXteaKey);
    g_lua.bindClassMemberFunction<Protocol>("generateXteaKey", &Protocol::generateXteaKey);
    g_lua.bindClassMemberFunction<Protocol>("enableXteaEncryption", &Protocol::enableXteaEncryption);
    g_lua.bindClassMemberFunction<Protocol>("enabledSequencedPackets", &Protocol::enabledSequencedPackets);
    g_lua.bindClassMemberFunction<Protocol>("enableChecksum", &Protocol::enableChecksum);
}

// setBuffer goes through bindSetBuffer rather than straight to the method, since message data is
// binary and may hold zero bytes anywhere.
void registerInputMessage()
{
    g_lua.registerClass<InputMessage>();
    g_lua.bindClassStaticFunction<InputMessage>("create", &InputMessage::create);
    bindSetBuffer<InputMessage>();
    g_lua.bindClassMemberFunction<InputMessage>("getBuffer", &InputMessage::getBuffer);
    g_lua.bindClassMemberFunction<InputMessage>("skipBytes", &InputMessage::skipBytes);
    g_lua.bindClassMemberFunction<InputMessage>("getU8", &InputMessage::getU8);
    g_lua.bindClassMemberFunction<InputMessage>("getU16", &InputMessage::getU16);
    g_lua.bindClassMemberFunction<InputMessage>("getU32", &InputMessage::getU32);
    g_lua.bindClassMemberFunction<InputMessage>("getU64", &InputMessage::getU64);
    g_lua.bindClassMemberFunction<InputMessage>("getString", &InputMessage::getString);
    g_lua.bindClassMemberFunction<InputMessage>("peekU8", &InputMessage::peekU8);
    g_lua.bindClassMemberFunction<InputMessage>("peekU16", &InputMessage::peekU16);
    g_lua.bindClassMemberFunction<InputMessage>("peekU32", &InputMessage::peekU32);
    g_lua.bindClassMemberFunction<InputMessage>("peekU64", &InputMessage::peekU64);
    g_lua.bindClassMemberFunction<InputMessage>("decryptRsa", &InputMessage::decryptRsa);
    g_lua.bindClassMemberFunction<InputMessage>("getReadSize", &InputMessage::getReadSize);
    g_lua.bindClassMemberFunction<InputMessage>("getUnreadSize", &InputMessage::getUnreadSize);
    g_lua.bindClassMemberFunction<InputMessage>("getMessageSize", &InputMessage::getMessageSize);
    g_lua.bindClassMemberFunction<InputMessage>("eof", &InputMessage::eof);
}

// Shares bindSetBuffer with InputMessage, so raw data is loaded the same way in both classes. Only
// the write position needs lambdas of its own, to fix its number type.
void registerOutputMessage()
{
    g_lua.registerClass<OutputMessage>();
    g_lua.bindClassStaticFunction<OutputMessage>("create", &OutputMessage::create);
    bindSetBuffer<OutputMessage>();
    g_lua.bindClassMemberFunction<OutputMessage>("getBuffer", &OutputMessage::getBuffer);
    g_lua.bindClassMemberFunction<OutputMessage>("reset", &OutputMessage::reset);
    g_lua.bindClassMemberFunction<OutputMessage>("addU8", &OutputMessage::addU8);
    g_lua.bindClassMemberFunction<OutputMessage>("addU16", &OutputMessage::addU16);
    g_lua.bindClassMemberFunction<OutputMessage>("addU32", &OutputMessage::addU32);
    g_lua.bindClassMemberFunction<OutputMessage>("addU64", &OutputMessage::addU64);
    g_lua.bindClassMemberFunction<OutputMessage>("addString", &OutputMessage::addString);
    g_lua.bindClassMemberFunction<OutputMessage>("addBytes", &OutputMessage::addBytes);
    g_lua.bindClassMemberFunction<OutputMessage>("addPaddingBytes", &OutputMessage::addPaddingBytes);
    g_lua.bindClassMemberFunction<OutputMessage>("encryptRsa", &OutputMessage::encryptRsa);
    g_lua.bindClassMemberFunction<OutputMessage>("getMessageSize", &OutputMessage::getMessageSize);
    g_lua.bindClassMemberFunction<OutputMessage>("setMessageSize", &OutputMessage::setMessageSize);
    // The write position is a 16-bit number for scripts.
    bindMember<OutputMessage>(
        "getWritePos", +[](OutputMessage& message) { return static_cast<uint16_t>(message.getWritePos()); });
    // Takes the same 16-bit type that getWritePos returns, so a script can save a position, move
    // elsewhere to write, and hand the saved value back unchanged.
    bindMember<OutputMessage>(
        "setWritePos", +[](OutputMessage& message, uint16_t pos) { message.setWritePos(pos); });
}

} // namespace luafunctions
