// Feeds arbitrary bytes to the protocol's receive pipeline: size field, sequence
// or checksum, XTEA, inflate in both modes, and then reads every delivered message
// the way scripts may. Input layout: one flags byte (framing and flags), one byte n,
// n bytes of read program (run on each delivered message), then a run of frames as
// a connection would deliver them.
#include <bit>
#include <cstddef>
#include <cstdint>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "framework/core/crypt.h"
#include "framework/core/logger.h"
#include "framework/net/inputmessage.h"
#include "framework/net/netsettings.h"
#include "framework/net/protocol.h"
#include "framework/stdext/exception.h"

namespace {

// Each program byte is one read; the reads an opcode takes an argument from use the next byte.
void runReads(InputMessage& message, const uint8_t* program, std::size_t size)
{
    volatile uint64_t sink = 0;
    for (std::size_t pc = 0; pc < size; ++pc) {
        const uint8_t op = program[pc];
        const uint8_t argument = pc + 1 < size ? program[pc + 1] : 0;
        try {
            switch (op % 16) {
            case 0:
                sink = sink + message.getU8();
                break;
            case 1:
                sink = sink + message.getU16();
                break;
            case 2:
                sink = sink + message.getU32();
                break;
            case 3:
                sink = sink + message.getU64();
                break;
            case 4:
                sink = sink + message.peekU8();
                break;
            case 5:
                sink = sink + message.peekU16();
                break;
            case 6:
                sink = sink + message.peekU32();
                break;
            case 7:
                sink = sink + message.peekU64();
                break;
            case 8:
                sink = sink + message.getString().size();
                break;
            case 9:
                sink = sink + std::bit_cast<uint64_t>(message.getDouble());
                break;
            case 10:
                message.skipBytes(argument);
                ++pc;
                break;
            case 11:
                // The key's own size reaches the decryption; any other size the refusal.
                sink = sink + message.decryptRsa(op & 0x80 ? g_crypt.rsaGetSize() : argument);
                ++pc;
                break;
            case 12:
                sink = sink + message.peekBytes(static_cast<int8_t>(argument)).size();
                ++pc;
                break;
            case 13:
                sink = sink + message.getBuffer().size();
                break;
            case 14:
                sink = sink + message.getReadSize() + message.getUnreadSize();
                break;
            default:
                sink = sink + message.eof() + message.getMessageSize();
                break;
            }
        } catch (const stdext::exception&) {
            // A read past the end is refused; the program goes on with the next read.
        }
    }
}

class FuzzProtocol : public Protocol
{
public:
    FuzzProtocol(const uint8_t* program, std::size_t programSize) : m_program(program), m_programSize(programSize) {}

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
        runReads(*message, m_program, m_programSize);
        // Then to the end, the way a game protocol would.
        volatile uint32_t sink = 0;
        while (message->getUnreadSize() >= 4) sink = sink + message->getU32();
        while (!message->eof()) sink = sink + message->getU8();
        (void)message->getBuffer();
    }
    void onError(const std::error_code&) override { m_failed = true; }

private:
    const uint8_t* m_program;
    std::size_t m_programSize;
    bool m_failed{false};
};

std::string decimal(EVP_PKEY* key, const char* name)
{
    BIGNUM* number = nullptr;
    EVP_PKEY_get_bn_param(key, name, &number);
    char* text = BN_bn2dec(number);
    std::string result(text);
    OPENSSL_free(text);
    BN_free(number);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Malformed frames are logged as errors; the log would cost more than the parsing.
    g_logger.setLevel(Fw::LogFatal);
    // A throwaway key of this run, small so that a decryption stays cheap.
    EVP_PKEY* key = EVP_RSA_gen(512);
    g_crypt.rsaSetPublicKey(decimal(key, OSSL_PKEY_PARAM_RSA_N), decimal(key, OSSL_PKEY_PARAM_RSA_E));
    g_crypt.rsaSetPrivateKey(decimal(key, OSSL_PKEY_PARAM_RSA_FACTOR1), decimal(key, OSSL_PKEY_PARAM_RSA_FACTOR2),
                             decimal(key, OSSL_PKEY_PARAM_RSA_D));
    EVP_PKEY_free(key);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const uint8_t flags = data[0];
    const std::size_t programSize = std::min<std::size_t>(data[1], size - 2);
    NetSettings::setClientVersion((flags & 1) ? 1405 : 1098);

    auto protocol = std::make_shared<FuzzProtocol>(data + 2, programSize);
    if (flags & 2) protocol->enableChecksum();
    if (flags & 4) protocol->enabledSequencedPackets();
    if (flags & 8) protocol->enableXteaEncryption();
    protocol->setXteaKey(0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210);
    protocol->feed(data + 2 + programSize, size - 2 - programSize);
    return 0;
}
