// Feeds arbitrary bytes to the protocol's receive pipeline: size field, sequence
// or checksum, XTEA, inflate in both modes. The first byte picks the framing
// and the flags; the rest is a run of frames, as a connection would deliver them.
#include <cstddef>
#include <cstdint>

#include "framework/core/logger.h"
#include "framework/net/inputmessage.h"
#include "framework/net/netsettings.h"
#include "framework/net/protocol.h"

namespace {

class FuzzProtocol : public Protocol
{
public:
    void feed(const uint8_t* data, std::size_t size)
    {
        while (size >= 2 && !m_failed) {
            prepareRecv();
            const uint32_t remaining = readFrameSize(data, 2);
            data += 2;
            size -= 2;
            if (remaining == 0) return;
            const auto body = static_cast<uint16_t>(std::min<std::size_t>(remaining, size));
            receiveFrameBody(data, body);
            data += body;
            size -= body;
        }
    }

protected:
    void onRecv(const InputMessagePtr& message) override
    {
        // Read the payload the way a game protocol would, to the end.
        volatile uint32_t sink = 0;
        while (message->getUnreadSize() >= 4) sink = sink + message->getU32();
        while (!message->eof()) sink = sink + message->getU8();
        (void)message->getBuffer();
    }
    void onError(const std::error_code&) override { m_failed = true; }

private:
    bool m_failed{false};
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Malformed frames are logged as errors; the log would cost more than the parsing.
    g_logger.setLevel(Fw::LogFatal);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    NetSettings::setClientVersion((flags & 1) ? 1405 : 1098);

    auto protocol = std::make_shared<FuzzProtocol>();
    if (flags & 2) protocol->enableChecksum();
    if (flags & 4) protocol->enabledSequencedPackets();
    if (flags & 8) protocol->enableXteaEncryption();
    protocol->setXteaKey(0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210);
    protocol->feed(data + 1, size - 1);
    return 0;
}
