// Frames decoded per second by the protocol's receive pipeline, and 1 KiB messages
// framed per second by its send path, each against the same work done by calling
// zlib and a plain XTEA loop directly; 1 KiB messages a connection sends to a
// loopback peer, against the same bytes sent on a plain socket.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <asio.hpp>

#include "framework/net/connection.h"
#include "framework/net/inputmessage.h"
#include "framework/net/netsettings.h"
#include "framework/net/outputmessage.h"
#include "framework/net/protocol.h"
#include "framework/net/xtea.h"

namespace {

// The frame builders, the protocol and the plain loops must all use this one key, or the decoded
// lengths and fill counts would be garbage.
const xtea::Key Key{0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};
constexpr int FrameCount = 64;

// Low byte first: 1024 (0x0400) is written as 00 04.
void put16(std::string& out, uint16_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}
void put32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Text-like payloads, so the compressed frames inflate by a realistic factor.
std::string payload(int index, std::size_t size)
{
    // The number in each phrase depends on the frame index and the length so far, so frames
    // differ: index 0 starts with "creature 0", then "creature 18" once 18 characters are in
    // place. The last phrase is cut to reach the exact size.
    std::string text;
    while (text.size() < size) text += "creature " + std::to_string(index * 31 + text.size() % 97) + " moves; ";
    text.resize(size);
    return text;
}

std::string rawDeflate(const std::string& input)
{
    z_stream stream{};
    // Negative window bits make zlib write a bare deflate stream without header or trailer; the
    // inflating side has to pass -15 as well.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size for this stream, so a single deflate call with
    // Z_FINISH can complete; total_out then trims the string to what was written.
    std::string out(deflateBound(&stream, input.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Classic framing: size, Adler-32, XTEA over (inner length, payload, zero fill).
std::vector<std::string> checksumXteaFrames()
{
    std::vector<std::string> frames;
    for (int i = 0; i < FrameCount; ++i) {
        const std::string body = payload(i, 1024);
        std::string inner;
        put16(inner, static_cast<uint16_t>(body.size()));
        inner += body;
        // XTEA works on whole 8-byte blocks, so the length is rounded up: 2 + 1024 = 1026 bytes
        // become 1032, with six zeros at the end.
        inner.resize((inner.size() + 7) / 8 * 8, '\0');
        xtea::encrypt(reinterpret_cast<uint8_t*>(inner.data()), inner.size(), Key);
        std::string frame;
        // The size counts the checksum but not its own two bytes: 1032 + 4 = 1036.
        put16(frame, static_cast<uint16_t>(inner.size() + 4));
        // The checksum covers the encrypted bytes, so it can only be taken after the encryption.
        // The 1 is Adler-32's starting value.
        put32(frame, static_cast<uint32_t>(adler32(1, reinterpret_cast<const Bytef*>(inner.data()), inner.size())));
        frames.push_back(frame + inner);
    }
    return frames;
}

// Block framing: block count, sequence number with the compressed mark, XTEA over
// (fill count, one whole raw-deflate stream, zero fill).
std::vector<std::string> compressedFrames()
{
    std::vector<std::string> frames;
    for (int i = 0; i < FrameCount; ++i) {
        const std::string deflated = rawDeflate(payload(i, 4096));
        // Makes the count byte, stream and fill a multiple of 8. A stream of 100 bytes gets 7 - 4
        // = 3 fill bytes, 104 in all; one whose length is a multiple of 8 gets 7.
        const uint8_t fill = 7 - deflated.size() % 8;
        std::string area(1, static_cast<char>(fill));
        area += deflated;
        area.append(fill, '\0');
        xtea::encrypt(reinterpret_cast<uint8_t*>(area.data()), area.size(), Key);
        std::string frame;
        // Counts 8-byte blocks and leaves out the sequence number: an area of 104 bytes is written
        // as 13.
        put16(frame, static_cast<uint16_t>(area.size() / 8));
        // The top bit is the compressed mark and the low bits hold the frame's index, so the
        // fourth frame carries 0x80000003.
        put32(frame, 0x80000000u | i);
        frames.push_back(frame + area);
    }
    return frames;
}

class BenchProtocol : public Protocol
{
public:
    // Feeds one frame through the receive steps without a socket. The two size bytes go in first,
    // and the length readFrameSize derives from them tells receiveFrameBody how much to take from
    // the bytes that follow.
    void decode(const std::string& frame)
    {
        const auto* data = reinterpret_cast<const uint8_t*>(frame.data());
        prepareRecv();
        const uint32_t remaining = readFrameSize(data, 2);
        receiveFrameBody(data + 2, static_cast<uint16_t>(remaining));
    }
    // Payload bytes handed to onRecv over the whole run; runProtocol compares the total with zero
    // to notice a pipeline that delivers nothing.
    std::size_t decoded{0};

protected:
    void onRecv(const InputMessagePtr& message) override
    {
        benchmark::DoNotOptimize(message->getReadBuffer());
        decoded += message->getUnreadSize();
    }
};

// Undoes plainXteaEncrypt in place by running its steps backwards, v[1] before v[0]. A tail
// shorter than 8 bytes is left as it is.
void plainXteaDecrypt(uint8_t* data, std::size_t size)
{
    for (std::size_t offset = 0; offset + 8 <= size; offset += 8) {
        uint32_t v[2];
        std::memcpy(v, data + offset, 8);
        // The sum that 32 encryption rounds end on: 32 * 0x9E3779B9 modulo 2^32. Each round takes
        // one step off, so it ends at 0.
        uint32_t sum = 0xC6EF3720;
        for (int i = 0; i < 32; ++i) {
            v[1] -= (((v[0] << 4) ^ (v[0] >> 5)) + v[0]) ^ (sum + Key[(sum >> 11) & 3]);
            sum -= 0x9E3779B9;
            v[0] -= (((v[1] << 4) ^ (v[1] >> 5)) + v[1]) ^ (sum + Key[sum & 3]);
        }
        std::memcpy(data + offset, v, 8);
    }
}

// Shared loop of the two receive benchmarks. The frames arrive ready-made, so building them is not
// timed, and the version and protocol switches are set before the first decode because they have
// to match the framing of those frames.
void runProtocol(benchmark::State& state, uint16_t version, bool sequenced, const std::vector<std::string>& frames)
{
    NetSettings::setClientVersion(version);
    auto protocol = std::make_shared<BenchProtocol>();
    protocol->enableChecksum();
    if (sequenced) protocol->enabledSequencedPackets();
    protocol->enableXteaEncryption();
    protocol->setXteaKey(Key[0], Key[1], Key[2], Key[3]);
    for (auto _ : state)
        for (const auto& frame : frames) protocol->decode(frame);
    // Without this check, a pipeline that rejected every frame would show up as a very fast one.
    if (protocol->decoded == 0) state.SkipWithError("nothing was decoded");
    state.SetItemsProcessed(state.iterations() * frames.size());
}

void BM_ProtocolChecksumXtea(benchmark::State& state)
{
    runProtocol(state, 1098, false, checksumXteaFrames());
}

void BM_DirectChecksumXtea(benchmark::State& state)
{
    const auto frames = checksumXteaFrames();
    std::vector<uint8_t> work(65536);
    for (auto _ : state) {
        for (const auto& frame : frames) {
            // The pipeline decrypts in place too, so the frame is copied first.
            std::memcpy(work.data(), frame.data(), frame.size());
            uint32_t checksum;
            std::memcpy(&checksum, work.data() + 2, 4);
            // Six bytes precede the encrypted area, two of size and four of checksum: 1038 - 6 =
            // 1032.
            const std::size_t size = frame.size() - 6;
            // Checked before decryption, which overwrites the bytes the checksum was taken over.
            if (checksum != adler32(1, work.data() + 6, size)) state.SkipWithError("bad checksum");
            plainXteaDecrypt(work.data() + 6, size);
            // Reads the inner length, the first thing a receiver needs after decryption: 0 | 4 <<
            // 8 = 1024.
            benchmark::DoNotOptimize(work[6] | work[7] << 8);
        }
    }
    state.SetItemsProcessed(state.iterations() * frames.size());
}

void BM_ProtocolXteaInflate(benchmark::State& state)
{
    runProtocol(state, 1405, true, compressedFrames());
}

void BM_DirectXteaInflate(benchmark::State& state)
{
    const auto frames = compressedFrames();
    std::vector<uint8_t> work(65536);
    std::vector<uint8_t> output(65536);
    z_stream stream{};
    // One inflate state serves all frames, so its allocation stays outside the timed loop.
    inflateInit2(&stream, -15);
    for (auto _ : state) {
        for (const auto& frame : frames) {
            std::memcpy(work.data(), frame.data(), frame.size());
            const std::size_t size = frame.size() - 6;
            plainXteaDecrypt(work.data() + 6, size);
            const uint8_t fill = work[6];
            stream.next_in = work.data() + 7;
            // Takes off the count byte and the fill, leaving the deflate stream alone: 104 - 1 - 3
            // = 100.
            stream.avail_in = static_cast<uInt>(size - 1 - fill);
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            if (inflate(&stream, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
            // Readies the state for the next frame's independent stream. It leaves avail_out
            // alone, so the copy below can still work out the inflated length from it.
            inflateReset(&stream);
            // The pipeline hands the payload on in its message buffer: one copy.
            std::memcpy(work.data() + 7, output.data(), output.size() - stream.avail_out);
            benchmark::DoNotOptimize(work.data());
        }
    }
    inflateEnd(&stream);
    state.SetItemsProcessed(state.iterations() * frames.size());
}

// Here the sum climbs from 0, and v[0] is updated before v[1]; plainXteaDecrypt relies on exactly
// this order.
void plainXteaEncrypt(uint8_t* data, std::size_t size)
{
    for (std::size_t offset = 0; offset + 8 <= size; offset += 8) {
        uint32_t v[2];
        std::memcpy(v, data + offset, 8);
        uint32_t sum = 0;
        for (int i = 0; i < 32; ++i) {
            v[0] += (((v[1] << 4) ^ (v[1] >> 5)) + v[1]) ^ (sum + Key[sum & 3]);
            sum += 0x9E3779B9;
            v[1] += (((v[0] << 4) ^ (v[0] >> 5)) + v[0]) ^ (sum + Key[(sum >> 11) & 3]);
        }
        std::memcpy(data + offset, v, 8);
    }
}

// Built once before the benchmarks run and shared by the send and socket pairs, so both sides of
// each comparison handle the same 1024 bytes.
const std::string SendBody = payload(7, 1024);

// Classic framing with checksum and XTEA: inner length, fill, encryption, Adler-32, size.
void BM_ProtocolSendChecksumXtea(benchmark::State& state)
{
    NetSettings::setClientVersion(1098);
    auto protocol = std::make_shared<Protocol>();
    protocol->enableChecksum();
    protocol->enableXteaEncryption();
    protocol->setXteaKey(Key[0], Key[1], Key[2], Key[3]);
    auto message = OutputMessage::create();
    for (auto _ : state) {
        // The body is added on every pass because the message comes back empty from the send.
        message->addBytes(SendBody);
        // Without a connection the frame is built in place and the message reset.
        protocol->send(message);
        benchmark::DoNotOptimize(message.get());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DirectSendChecksumXtea(benchmark::State& state)
{
    std::vector<uint8_t> work(65536);
    for (auto _ : state) {
        // Leaves six bytes in front for the size and checksum, which are known only once the area
        // has been padded and encrypted.
        uint8_t* area = work.data() + 6;
        const auto size = static_cast<uint16_t>(SendBody.size());
        area[0] = static_cast<uint8_t>(size);
        area[1] = static_cast<uint8_t>(size >> 8);
        std::memcpy(area + 2, SendBody.data(), size);
        const std::size_t padded = (size + 2 + 7) / 8 * 8;
        // The buffer is reused, so these six bytes still hold the previous pass's ciphertext and
        // must be cleared each time.
        std::memset(area + 2 + size, 0, padded - size - 2);
        plainXteaEncrypt(area, padded);
        const auto checksum = static_cast<uint32_t>(adler32(1, area, static_cast<uInt>(padded)));
        std::memcpy(work.data() + 2, &checksum, 4);
        const auto frameSize = static_cast<uint16_t>(padded + 4);
        std::memcpy(work.data(), &frameSize, 2);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// The peer side of a loopback stream: takes every byte written to it.
struct LoopbackPeer
{
    // Declared first because the acceptor and socket are built on it and have to be destroyed
    // before it.
    asio::io_context io;
    // Port 0 lets the system choose a free port, which port() then reports to the connecting side.
    asio::ip::tcp::acceptor acceptor{io, {asio::ip::address_v4::loopback(), 0}};
    asio::ip::tcp::socket socket{io};

    uint16_t port() const { return acceptor.local_endpoint().port(); }
    // Non-blocking: the caller polls its own side between reads.
    std::size_t drain(std::vector<char>& into)
    {
        const ssize_t got = ::recv(socket.native_handle(), into.data(), into.size(), MSG_DONTWAIT);
        // Nothing waiting, a closed stream and an error all give 0, so callers simply add the
        // result to their count and try again.
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
};

// One write per pass: the batch timer, the socket write and the stream's return to the spare list.
void BM_ConnectionWrite(benchmark::State& state)
{
    LoopbackPeer peer;
    auto connection = std::make_shared<Connection>();
    bool connected = false;
    connection->connect("127.0.0.1", peer.port(), [&] { connected = true; });
    // The listening socket completes the handshake before it is accepted.
    while (!connected) Connection::poll();
    peer.acceptor.accept(peer.socket);

    std::vector<char> sink(65536);
    const auto* body = reinterpret_cast<const uint8_t*>(SendBody.data());
    for (auto _ : state) {
        connection->write(body, SendBody.size());
        // TCP may deliver the body in pieces, say 600 and then 424 bytes, so the pass lasts until
        // all 1024 have arrived. Polling inside the loop lets the connection go on sending
        // meanwhile.
        for (std::size_t received = 0; received < SendBody.size();) {
            Connection::poll();
            received += peer.drain(sink);
        }
    }
    connection->close();
    // Polls once more so that handlers made ready by the close can run while the peer still
    // exists.
    Connection::poll();
    state.SetBytesProcessed(state.iterations() * SendBody.size());
}

void BM_DirectSocketWrite(benchmark::State& state)
{
    LoopbackPeer peer;
    asio::ip::tcp::socket socket(peer.io);
    // This blocking connect returns before accept is called, since the system completes the
    // handshake for a listening socket; one thread can therefore play both sides.
    socket.connect(peer.acceptor.local_endpoint());
    // Turns off Nagle's algorithm, so a write never waits for an earlier one to be acknowledged.
    socket.set_option(asio::ip::tcp::no_delay(true));
    peer.acceptor.accept(peer.socket);

    std::vector<char> sink(65536);
    for (auto _ : state) {
        if (::send(socket.native_handle(), SendBody.data(), SendBody.size(), 0) < 0) state.SkipWithError("send");
        for (std::size_t received = 0; received < SendBody.size();) received += peer.drain(sink);
    }
    state.SetBytesProcessed(state.iterations() * SendBody.size());
}

} // namespace

// Benchmarks run in the order they are registered, so each pipeline result is reported right above
// its direct counterpart.
BENCHMARK(BM_ProtocolSendChecksumXtea);
BENCHMARK(BM_DirectSendChecksumXtea);
BENCHMARK(BM_ProtocolChecksumXtea);
BENCHMARK(BM_DirectChecksumXtea);
BENCHMARK(BM_ProtocolXteaInflate);
BENCHMARK(BM_DirectXteaInflate);
BENCHMARK(BM_ConnectionWrite);
BENCHMARK(BM_DirectSocketWrite);
