#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "framework/luaengine/luaobject.h"
#include "framework/net/declarations.h"
#include "framework/net/xtea.h"

struct z_stream_s;
class PacketPlayer;
class PacketRecorder;

// Turns messages into frames on a byte stream and back: the classic framing
// below client version 1405, the block framing from 1405 on; optional XTEA,
// Adler-32 checksum or sequence numbers, and raw-deflate compression on receive.
// Everything runs on the logic thread.
class Protocol : public LuaObject
{
public:
    Protocol();
    ~Protocol() override;
    Protocol(const Protocol&) = delete;
    Protocol& operator=(const Protocol&) = delete;

    static ProtocolPtr create() { return std::make_shared<Protocol>(); }

    void connect(std::string_view host, uint16_t port);
    void disconnect();

    bool isConnected() const;
    bool isConnecting() const;
    ConnectionPtr getConnection() const { return m_connection; }
    void setConnection(const ConnectionPtr& connection) { m_connection = connection; }

    virtual void send(const OutputMessagePtr& outputMessage, bool rawPacket = false);
    virtual void recv();

    void setXteaKey(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { m_xteaKey = {a, b, c, d}; }
    std::vector<uint32_t> getXteaKey() const { return {m_xteaKey.begin(), m_xteaKey.end()}; }
    void generateXteaKey();
    void enableXteaEncryption() { m_xteaEncryptionEnabled = true; }
    void enableChecksum() { m_checksumEnabled = true; }
    void enabledSequencedPackets() { m_sequencedPackets = true; }

    // Sent and received messages go to the recorder from now on.
    void setRecorder(const std::shared_ptr<PacketRecorder>& recorder) { m_recorder = recorder; }
    // Plays a recording as this protocol's transport: nothing is sent, the
    // recorded messages arrive through onRecv and its end through onError.
    void playRecord(const std::shared_ptr<PacketPlayer>& player);

    ProtocolPtr asProtocol() { return std::static_pointer_cast<Protocol>(shared_from_this()); }

protected:
    virtual void onConnect();
    virtual void onRecv(const InputMessagePtr& inputMessage);
    virtual void onError(const std::error_code& error);
    virtual void onSend() {}

    // The receive pipeline in the steps every transport drives: reset the input
    // message for a frame, read its 2-byte size field (0 when it is refused, after
    // the error was logged), then decode the rest of the frame.
    void prepareRecv();
    uint32_t readFrameSize(const uint8_t* buffer, uint16_t size);
    void receiveFrameBody(const uint8_t* buffer, uint16_t size);

    InputMessagePtr m_inputMessage;
    bool m_disconnected{false};

private:
    void onPlayerPacket(const std::shared_ptr<std::vector<uint8_t>>& packet);
    void onProxyPacket(const std::shared_ptr<std::vector<uint8_t>>& packet);
    void onProxyDisconnected(const std::error_code& error);
    void internalRecvHeader(uint8_t* buffer, uint16_t size);
    void internalRecvData(uint8_t* buffer, uint16_t size);
    bool verifyChecksum();
    bool xteaDecrypt();
    bool decompress();
    uint32_t inflateStream(const uint8_t* input, uint32_t inputSize, int& result);
    void frameMessage(OutputMessage& message);
    uint8_t recvHeaderSize() const;

    xtea::Key m_xteaKey{};
    uint32_t m_packetNumber{0};
    bool m_checksumEnabled{false};
    bool m_sequencedPackets{false};
    bool m_xteaEncryptionEnabled{false};
    uint8_t m_compressionMode{0};
    ConnectionPtr m_connection;
    uint32_t m_proxySessionId{0};
    std::shared_ptr<PacketPlayer> m_player;
    std::shared_ptr<PacketRecorder> m_recorder;
    std::unique_ptr<z_stream_s> m_zstream;
};
