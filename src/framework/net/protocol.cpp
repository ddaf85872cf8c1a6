#include "protocol.h"

#include <array>
#include <cstring>
#include <utility>

#include <asio/post.hpp>
#include <openssl/rand.h>
#include <zlib.h>

#include "framework/core/logger.h"
#include "framework/luaengine/luaobject_calls.h"
#include "framework/net/connection.h"
#include "framework/net/connectionio.h"
#include "framework/net/inputmessage.h"
#include "framework/net/netsettings.h"
#include "framework/net/outputmessage.h"
#include "framework/net/packetplayer.h"
#include "framework/net/packetrecorder.h"
#include "framework/net/proxymanager.h"
#include "framework/stdext/exception.h"

namespace {

constexpr uint32_t CompressedFlag = 0x80000000;
constexpr uint32_t InflateRoom = 65536;
constexpr std::array<uint8_t, 4> SyncFlushMarker{0x00, 0x00, 0xFF, 0xFF};

// Every protocol inflates into the same buffer; only the logic thread receives.
std::array<uint8_t, InflateRoom>& inflateBuffer()
{
    static std::array<uint8_t, InflateRoom> buffer;
    return buffer;
}

uint32_t adler(const uint8_t* data, std::size_t size)
{
    return static_cast<uint32_t>(adler32_z(adler32_z(0, nullptr, 0), data, size));
}

const char* zlibMessage(const z_stream& stream)
{
    return stream.msg ? stream.msg : "";
}

// A frame whose fields contradict each other or its own length.
class MalformedFrame : public stdext::exception
{
public:
    using stdext::exception::exception;
};

} // namespace

Protocol::Protocol() : m_inputMessage(InputMessage::create()), m_zstream(std::make_unique<z_stream>())
{
    std::memset(m_zstream.get(), 0, sizeof(z_stream));
    // Raw deflate: the messages carry no zlib header.
    if (inflateInit2(m_zstream.get(), -15) != Z_OK) throw stdext::exception("failed to initialise the inflate stream");
}

Protocol::~Protocol()
{
    disconnect();
    inflateEnd(m_zstream.get());
}

namespace {

bool isRelayHost(std::string_view host)
{
    return host == "proxy" || host == "0.0.0.0" || (host == "127.0.0.1" && g_proxy.hasProxies());
}

} // namespace

void Protocol::connect(std::string_view host, uint16_t port)
{
    m_disconnected = false;
    // The previous transport's callbacks would otherwise still reach this protocol.
    if (m_connection) m_connection->close();
    if (m_proxySessionId) g_proxy.removeSession(std::exchange(m_proxySessionId, 0));
    std::weak_ptr<Protocol> weak = asProtocol();
    if (isRelayHost(host)) {
        m_connection = nullptr;
        m_proxySessionId = g_proxy.addSession(
            port,
            [weak](const std::shared_ptr<std::vector<uint8_t>>& packet) {
                if (auto self = weak.lock()) self->onProxyPacket(packet);
            },
            [weak](const std::error_code& error) {
                if (auto self = weak.lock()) self->onProxyDisconnected(error);
            });
        onConnect();
        return;
    }
    m_connection = std::make_shared<Connection>();
    m_connection->setErrorCallback([weak](const std::error_code& error) {
        if (auto self = weak.lock()) self->onError(error);
    });
    m_connection->connect(host, port, [weak] {
        if (auto self = weak.lock(); self && !self->m_disconnected) self->onConnect();
    });
}

void Protocol::disconnect()
{
    m_disconnected = true;
    // A playback ends with its protocol: no further steps, nothing kept alive.
    if (m_player) {
        m_player->stop();
        m_player = nullptr;
    }
    // The session id is cleared, so the protocol can connect directly later.
    if (m_proxySessionId) g_proxy.removeSession(std::exchange(m_proxySessionId, 0));
    if (m_connection) {
        m_connection->close();
        m_connection = nullptr;
    }
}

bool Protocol::isConnected() const
{
    if (m_proxySessionId) return !m_disconnected;
    return m_connection && m_connection->isConnected();
}

bool Protocol::isConnecting() const
{
    return !m_proxySessionId && m_connection && m_connection->isConnecting();
}

void Protocol::generateXteaKey()
{
    // A session key: drawn from the system's cryptographic generator.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(m_xteaKey.data()), sizeof(m_xteaKey)) != 1)
        throw stdext::exception("random generator failed");
}

void Protocol::send(const OutputMessagePtr& outputMessage, bool rawPacket)
{
    // Scripts may pass nil or another object: an error for the script, not for the program.
    if (!outputMessage) throw stdext::exception("Protocol::send needs an OutputMessage");
    if (m_player) {
        m_player->onOutputPacket(outputMessage);
        return;
    }
    if (m_recorder) m_recorder->addOutputPacket(outputMessage, rawPacket);
    if (!rawPacket) frameMessage(*outputMessage);
    onSend();
    if (m_proxySessionId) {
        const uint8_t* frame = outputMessage->getHeaderBuffer();
        g_proxy.send(m_proxySessionId,
                     std::make_shared<std::vector<uint8_t>>(frame, frame + outputMessage->getMessageSize()));
    } else if (m_connection) {
        m_connection->write(outputMessage->getHeaderBuffer(), outputMessage->getMessageSize());
    }
    outputMessage->reset();
}

void Protocol::frameMessage(OutputMessage& message)
{
    const bool blockFraming = NetSettings::useBlockFraming();
    const uint16_t size = message.getMessageSize();
    // The fill belongs behind the message even when the writer last moved the write position back.
    message.setWritePos(message.getHeaderPos() + size);

    // The tail goes on first: it is the only step that can run out of room, and it
    // checks before it writes, so a refused message is left as it was.
    if (blockFraming) {
        // 1 + size + fill is a multiple of 8.
        const uint8_t fill = 7 - size % 8;
        message.addPaddingBytes(fill);
        message.prependU8(fill);
    } else if (m_xteaEncryptionEnabled) {
        message.addPaddingBytes((8 - (size + 2) % 8) % 8);
        message.prependU16(size);
    }

    if (m_xteaEncryptionEnabled) xtea::encrypt(message.getHeaderBuffer(), message.getMessageSize(), m_xteaKey);

    if (m_sequencedPackets)
        message.prependU32(m_packetNumber++);
    else if (m_checksumEnabled)
        message.prependU32(adler(message.getHeaderBuffer(), message.getMessageSize()));

    if (blockFraming)
        message.prependU16((message.getMessageSize() - 4) / 8);
    else
        message.prependU16(message.getMessageSize());
}

uint8_t Protocol::recvHeaderSize() const
{
    // Size field, the 4-byte field and the inner length (classic) or fill count (block),
    // so that a decoded payload always starts at the maximum header size.
    if (NetSettings::useBlockFraming()) return m_checksumEnabled ? 7 : 3;
    return 2 + (m_checksumEnabled ? 4 : 0) + (m_xteaEncryptionEnabled ? 2 : 0);
}

void Protocol::prepareRecv()
{
    m_inputMessage->reset();
    m_inputMessage->setHeaderPos(m_inputMessage->getMaxHeaderSize() - recvHeaderSize());
}

void Protocol::recv()
{
    // A relay session pushes its frames through onProxyPacket.
    if (m_proxySessionId) return;
    prepareRecv();
    if (!m_connection) return;
    std::weak_ptr<Protocol> weak = asProtocol();
    m_connection->read(2, [weak](uint8_t* buffer, uint16_t size) {
        if (auto self = weak.lock()) self->internalRecvHeader(buffer, size);
    });
}

uint32_t Protocol::readFrameSize(const uint8_t* buffer, uint16_t size)
{
    m_inputMessage->fillBuffer(buffer, size);
    const uint16_t field = m_inputMessage->getU16();
    const uint32_t remaining = NetSettings::useBlockFraming() ? field * 8u + 4 : field;
    // The frame must fit the buffer behind the size field, and its size the 16-bit message size.
    const uint32_t room = std::min<uint32_t>(InputMessage::BufferMaxSize - m_inputMessage->getReadPos(),
                                             UINT16_MAX - m_inputMessage->getMessageSize());
    if (remaining == 0 || remaining > room) {
        // Nothing more is read on this protocol; the connection stays open.
        g_logger.traceError("invalid packet size = {}", remaining);
        return 0;
    }
    return remaining;
}

void Protocol::internalRecvHeader(uint8_t* buffer, uint16_t size)
{
    const uint32_t remaining = readFrameSize(buffer, size);
    if (remaining == 0 || !m_connection) return;
    std::weak_ptr<Protocol> weak = asProtocol();
    m_connection->read(static_cast<uint16_t>(remaining), [weak](uint8_t* data, uint16_t dataSize) {
        if (auto self = weak.lock()) self->internalRecvData(data, dataSize);
    });
}

void Protocol::internalRecvData(uint8_t* buffer, uint16_t size)
{
    if (!isConnected()) {
        g_logger.traceError("received data while disconnected");
        return;
    }
    receiveFrameBody(buffer, size);
}

void Protocol::receiveFrameBody(const uint8_t* buffer, uint16_t size)
{
    try {
        m_inputMessage->fillBuffer(buffer, size);

        bool compressed = false;
        if (m_sequencedPackets) {
            // Only the top bit means anything: the number itself is not compared.
            compressed = (m_inputMessage->getU32() & CompressedFlag) != 0;
        } else if (m_checksumEnabled && !verifyChecksum()) {
            return;
        }

        if (m_xteaEncryptionEnabled && !xteaDecrypt()) {
            g_logger.traceError("failed to decrypt message");
            return;
        }
        if (compressed && !decompress()) return;
    } catch (const stdext::exception& e) {
        g_logger.traceError("malformed network message: {}", e.what());
        onError(std::make_error_code(std::errc::bad_message));
        return;
    }

    if (m_recorder) m_recorder->addInputPacket(m_inputMessage);
    onRecv(m_inputMessage);
}

void Protocol::playRecord(const std::shared_ptr<PacketPlayer>& player)
{
    m_disconnected = false;
    if (m_player) m_player->stop();
    m_player = player;
    std::weak_ptr<Protocol> weak = asProtocol();
    player->start(
        [weak](const PacketPlayer::Packet& packet) {
            if (auto self = weak.lock()) self->onPlayerPacket(packet);
        },
        [weak](const std::error_code& error) {
            if (auto self = weak.lock()) self->onProxyDisconnected(error);
        });
    onConnect();
}

void Protocol::onPlayerPacket(const std::shared_ptr<std::vector<uint8_t>>& packet)
{
    if (m_disconnected) return;
    std::weak_ptr<Protocol> weak = asProtocol();
    asio::post(netIoContext(), [weak, packet] {
        auto self = weak.lock();
        if (!self || self->m_disconnected) return;
        InputMessage& message = *self->m_inputMessage;
        message.reset();
        // A recording is a file anyone could have edited: it must fit the buffer.
        const uint32_t room = InputMessage::BufferMaxSize - message.getMaxHeaderSize();
        if (packet->size() > std::min<uint32_t>(room, UINT16_MAX)) {
            g_logger.traceError("recorded message of {} bytes is too large", packet->size());
            return;
        }
        if (!packet->empty()) message.fillBuffer(packet->data(), static_cast<uint16_t>(packet->size()));
        message.setMessageSize(static_cast<uint32_t>(packet->size()));
        self->onRecv(self->m_inputMessage);
    });
}

void Protocol::onProxyPacket(const std::shared_ptr<std::vector<uint8_t>>& packet)
{
    if (m_disconnected) return;
    std::weak_ptr<Protocol> weak = asProtocol();
    asio::post(netIoContext(), [weak, packet] {
        auto self = weak.lock();
        if (!self || self->m_disconnected || packet->size() < 2) return;
        // The frame's own size field is skipped, not checked: the relay checked it.
        self->prepareRecv();
        self->m_inputMessage->fillBuffer(packet->data(), 2);
        self->m_inputMessage->getU16();
        self->internalRecvData(packet->data() + 2, static_cast<uint16_t>(packet->size() - 2));
    });
}

void Protocol::onProxyDisconnected(const std::error_code& error)
{
    if (m_disconnected) return;
    std::weak_ptr<Protocol> weak = asProtocol();
    asio::post(netIoContext(), [weak, error] {
        auto self = weak.lock();
        if (!self || self->m_disconnected) return;
        self->m_disconnected = true;
        self->onError(error);
    });
}

bool Protocol::verifyChecksum()
{
    const uint32_t checksum = m_inputMessage->getU32();
    const auto unread = static_cast<std::size_t>(std::max(m_inputMessage->getUnreadSize(), 0));
    if (checksum == adler(m_inputMessage->getReadBuffer(), unread)) return true;

    std::string header;
    for (int pos = m_inputMessage->getHeaderPos(); pos < m_inputMessage->getMaxHeaderSize(); ++pos)
        header += fmt::format("{:02X} ", m_inputMessage->data()[pos]);
    g_logger.traceError("got a network message with invalid checksum, header: {}, size: {}", header,
                        m_inputMessage->getMessageSize());
    return false;
}

bool Protocol::xteaDecrypt()
{
    InputMessage& message = *m_inputMessage;
    const int encryptedSize = message.getUnreadSize();
    if (encryptedSize % 8 != 0) {
        g_logger.traceError("invalid encrypted network message");
        return false;
    }
    xtea::decrypt(message.getReadBuffer(), encryptedSize, m_xteaKey);

    if (!NetSettings::useBlockFraming()) {
        const uint16_t decryptedSize = message.getU16();
        if (decryptedSize + 2 > encryptedSize) {
            g_logger.traceError("invalid decrypted network message");
            return false;
        }
        message.setMessageSize(message.getMessageSize() + decryptedSize + 2 - encryptedSize);
        return true;
    }

    const uint8_t fill = message.getU8();
    if (fill + 1 > encryptedSize)
        throw MalformedFrame("fill count {} larger than the {} decrypted bytes", fill, encryptedSize);
    message.setMessageSize(message.getMaxHeaderSize() - message.getHeaderPos() + encryptedSize - fill - 1);
    return true;
}

uint32_t Protocol::inflateStream(const uint8_t* input, uint32_t inputSize, int& result)
{
    // One continuous stream cut at sync-flush points: a message that lost its
    // marker gets it back, fed as a second chunk so the frame is never grown.
    z_stream& stream = *m_zstream;
    auto& output = inflateBuffer();
    stream.next_out = output.data();
    stream.avail_out = InflateRoom;
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = inputSize;
    result = inflate(&stream, Z_SYNC_FLUSH);

    const bool hasMarker =
        inputSize >= SyncFlushMarker.size() &&
        std::memcmp(input + inputSize - SyncFlushMarker.size(), SyncFlushMarker.data(), SyncFlushMarker.size()) == 0;
    // No progress on an empty input is no error while the marker is still to come.
    const bool fed = result == Z_OK || (result == Z_BUF_ERROR && stream.avail_in == 0 && stream.avail_out > 0);
    if (!hasMarker && fed) {
        stream.next_in = const_cast<Bytef*>(SyncFlushMarker.data());
        stream.avail_in = SyncFlushMarker.size();
        result = inflate(&stream, Z_SYNC_FLUSH);
    }
    return InflateRoom - stream.avail_out;
}

bool Protocol::decompress()
{
    InputMessage& message = *m_inputMessage;
    const uint32_t payloadStart = message.getMaxHeaderSize();
    const uint32_t messageEnd = message.getHeaderPos() + message.getMessageSize();
    if (messageEnd < payloadStart) throw MalformedFrame("compressed message shorter than its header");
    const uint8_t* input = message.data() + payloadStart;
    const uint32_t inputSize = messageEnd - payloadStart;
    // The output replaces the payload; the message keeps its header in front of it.
    const uint32_t headerSize = payloadStart - message.getHeaderPos();
    const uint32_t room =
        std::min<uint32_t>(InputMessage::BufferMaxSize - message.getReadPos(), UINT16_MAX - headerSize);

    z_stream& stream = *m_zstream;
    auto& output = inflateBuffer();
    uint32_t produced = 0;
    int result = Z_OK;
    if (m_compressionMode != 2) {
        stream.next_in = const_cast<Bytef*>(input);
        stream.avail_in = inputSize;
        stream.next_out = output.data();
        stream.avail_out = InflateRoom;
        result = inflate(&stream, Z_FINISH);
        produced = InflateRoom - stream.avail_out;
        const bool outOfRoom = result != Z_STREAM_END && stream.avail_out == 0;
        const std::string error = zlibMessage(stream);
        inflateReset(&stream);
        // A message too large for the buffer is dropped before it can decide the mode:
        // one hostile frame must not fix the mode for the rest of the session.
        if ((result == Z_STREAM_END && produced > room) || outOfRoom)
            throw MalformedFrame("decompressed message of {} bytes does not fit the buffer", produced);
        if (result == Z_STREAM_END && produced > 0) {
            m_compressionMode = 1;
        } else if (m_compressionMode == 1) {
            g_logger.traceError("failed to decompress message - {}", error);
            return false;
        } else {
            m_compressionMode = 2;
        }
    }
    if (m_compressionMode == 2) {
        produced = inflateStream(input, inputSize, result);
        if (result != Z_OK && result != Z_STREAM_END) {
            g_logger.traceError("failed to decompress message - {}", zlibMessage(stream));
            return false;
        }
        if (produced > room || stream.avail_out == 0)
            throw MalformedFrame("decompressed message of {} bytes does not fit the buffer", produced);
    }

    if (produced == 0) {
        g_logger.traceError("invalid size of decompressed message - {}", produced);
        return false;
    }
    message.setMessageSize(headerSize);
    message.fillBuffer(output.data(), static_cast<uint16_t>(produced));
    return true;
}

void Protocol::onConnect()
{
    if (NetSettings::getClientVersion() >= NetSettings::WorldNameVersion) {
        auto message = OutputMessage::create();
        message->addBytes(NetSettings::getWorldName());
        message->addU8('\n');
        send(message, true);
        enabledSequencedPackets();
    }
    callLuaField("onConnect");
}

void Protocol::onRecv(const InputMessagePtr& inputMessage)
{
    callLuaField("onRecv", inputMessage);
}

void Protocol::onError(const std::error_code& error)
{
    // Disconnected first: a handler that connects again keeps its new connection.
    disconnect();
    callLuaField("onError", error.message(), error.value());
}
