/*
 * Checks the protocol against a raw socket peer, so that every frame is compared with bytes built
 * by hand from the framing rules. A test usually sets the client version, connects through the
 * fixture with its flags, then sends messages and reads the wire, or calls recv() and lets the
 * peer send frames. TestProtocol records what the callbacks deliver, and the logger's history
 * shows why a frame was refused. Client version, world name and log history are global, so the
 * fixture resets the first two and marks its place in the third.
 */
#include <gtest/gtest.h>

// The generator is replaced with the old method interface to see where a key comes from.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rand.h>
#include <zlib.h>

#include "framework/core/logger.h"
#include "framework/luaengine/luavaluecasts.h"
#include "framework/net/inputmessage.h"
#include "framework/net/netsettings.h"
#include "framework/net/outputmessage.h"
#include "framework/net/protocol.h"
#include "nettest.h"

using namespace nettest;

namespace {

// Records what a script would see through "onConnect", "onRecv" and "onError".
class TestProtocol : public Protocol
{
public:
    int connects = 0;
    std::vector<std::string> received;
    std::vector<std::error_code> errors;
    // One recv() delivers one message. With this on, onRecv asks for the next; a test that turns
    // it off must call recv() itself.
    bool keepReceiving = true;
    // Off for frames a game protocol makes without the world-name line of the base class.
    bool baseConnect = true;

protected:
    void onConnect() override
    {
        if (baseConnect) Protocol::onConnect();
        ++connects;
    }
    void onRecv(const InputMessagePtr& message) override
    {
        const int unread = message->getUnreadSize();
        // The unread bytes are copied before the base class gets the message, so the record does
        // not depend on what is read from it later.
        received.emplace_back(reinterpret_cast<const char*>(message->getReadBuffer()), std::max(unread, 0));
        Protocol::onRecv(message);
        if (keepReceiving) recv();
    }
    void onError(const std::error_code& error) override
    {
        errors.push_back(error);
        Protocol::onError(error);
    }
};

std::string encrypted(std::string data, const xtea::Key& key)
{
    // XTEA works on 8-byte blocks, so callers fill the data up to a multiple of 8 first.
    xtea::encrypt(reinterpret_cast<uint8_t*>(data.data()), data.size(), key);
    return data;
}
std::string decrypted(std::string data, const xtea::Key& key)
{
    xtea::decrypt(reinterpret_cast<uint8_t*>(data.data()), data.size(), key);
    return data;
}

// Raw deflate made with zlib: one whole stream, or successive sync-flushed pieces of one stream.
class Deflater
{
public:
    // Negative window bits select raw deflate without a zlib header or trailer; 15 gives the 32 KB
    // window.
    Deflater() { deflateInit2(&m_stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); }
    ~Deflater() { deflateEnd(&m_stream); }
    std::string run(std::string_view input, int flush)
    {
        // deflate is called once, so the output must have room for the whole result. The extra
        // 1024 bytes cover input that does not shrink.
        std::string out(input.size() + 1024, '\0');
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        m_stream.avail_in = static_cast<uInt>(input.size());
        m_stream.next_out = reinterpret_cast<Bytef*>(out.data());
        m_stream.avail_out = static_cast<uInt>(out.size());
        // Z_FINISH closes the stream. Z_SYNC_FLUSH only brings out what was put in so far and
        // keeps the history, so a later piece can refer back to earlier text.
        deflate(&m_stream, flush);
        out.resize(out.size() - m_stream.avail_out);
        return out;
    }

private:
    // Must start zeroed: null allocator fields tell zlib to use its own.
    z_stream m_stream{};
};

const xtea::Key Key{0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};

class ProtocolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NetSettings::setClientVersion(1098);
        clearLogs();
    }
    void TearDown() override
    {
        NetSettings::setClientVersion(0);
        NetSettings::setWorldName("");
        // Gives handlers still pending from this test a chance to run before the next one starts.
        pollFor(20ms);
    }

    // A protocol connected to the peer, with the flags applied before the connect.
    // What a game session turns on after the login: checksums, sequence numbers and XTEA.
    static void secureSession(TestProtocol& p)
    {
        // With both flags on, the sequence number takes the place of the checksum in the four
        // header bytes.
        p.enableChecksum();
        p.enabledSequencedPackets();
        p.enableXteaEncryption();
        p.setXteaKey(Key[0], Key[1], Key[2], Key[3]);
    }

    std::shared_ptr<TestProtocol> connect(Peer& peer, const std::function<void(TestProtocol&)>& setup = {})
    {
        auto protocol = std::make_shared<TestProtocol>();
        // The flags must be set before the connect, because onConnect can already send the
        // world-name line and turn sequence numbers on. Reception is not started here: a test that
        // expects messages calls recv().
        if (setup) setup(*protocol);
        protocol->connect("127.0.0.1", peer.port());
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(peer.accept());
        EXPECT_TRUE(pollUntil([&] { return protocol->connects > 0; }));
        return protocol;
    }

    void sendMessage(TestProtocol& protocol, std::string_view body)
    {
        auto message = OutputMessage::create();
        message->addBytes(body);
        protocol.send(message);
        EXPECT_EQ(0, message->getMessageSize()) << "send resets the message";
    }

    // The errors logged since the last clearLogs(), read from the logger's history.
    std::vector<std::string> errorsLogged() const
    {
        std::vector<std::string> found;
        const auto& history = g_logger.history();
        // Walks back from the newest entry to the mark; inserting at the front restores the order
        // in which the errors were logged.
        for (auto it = history.rbegin(); it != history.rend() && it->message != m_logMark; ++it)
            if (it->level >= Fw::LogError) found.insert(found.begin(), it->message);
        return found;
    }
    bool logged(std::string_view text) const
    {
        const auto found = errorsLogged();
        return std::any_of(found.begin(), found.end(),
                           [&](const std::string& log) { return log.find(text) != std::string::npos; });
    }
    std::string firstLog() const
    {
        const auto found = errorsLogged();
        return found.empty() ? "nothing logged" : found.front();
    }
    void clearLogs()
    {
        // Nothing is erased: older entries stay in the history, but the walk back stops at this
        // mark. It is logged as info, below the level that is collected.
        m_logMark = fmt::format("test mark {}", ++m_marks);
        g_logger.info(m_logMark);
    }

private:
    std::string m_logMark;
    int m_marks = 0;
};

} // namespace

TEST_F(ProtocolTest, SendFramesGolden)
{
    // worldLine: the connect sends the world-name line and turns sequence numbers on
    // (from version 1200); off for a protocol that connects without them.
    struct Case
    {
        const char* name;
        uint16_t version;
        bool checksum, sequence, xteaOn, worldLine;
        std::string body;
        // Gets the body and returns the expected frame, without the world-name line.
        std::function<std::string(const std::string&)> frame;
    };
    const std::string seven = "1234567", eight = "12345678", six = "123456";
    const Case cases[] = {
        {"classic plain", 1098, false, false, false, true, "abc",
         [](auto&) {
             // The classic size field counts the bytes behind it, not its own two.
             return bytes({0x03, 0x00}) + "abc";
         }},
        {"classic checksum", 1098, true, false, false, true, "abc",
         [](auto&) {
             // The size is 4 checksum bytes + 3. The checksum of "abc" is 0x024D0127: the low half
             // is 1 + 97 + 98 + 99 = 295 = 0x127, the high half the sum 98 + 196 + 295 = 589 =
             // 0x24D.
             return bytes({0x07, 0x00, 0x27, 0x01, 0x4D, 0x02}) + "abc";
         }},
        {"classic sequence over checksum", 1098, true, true, false, true, "abc",
         [](auto&) {
             return bytes({0x07, 0x00}) + le32(0) + "abc";
         }},
        {"classic xtea, no fill", 1098, false, false, true, true, six,
         [](auto& b) { return le16(8) + encrypted(le16(6) + b, Key); }},
        {"classic xtea, seven fill bytes", 1098, true, false, true, true, seven,
         [](auto& b) {
             // The inner length and body take 2 + 7 = 9 bytes, filled up to 16. The checksum
             // covers the encrypted bytes, and the size is 4 + 16 = 20.
             const std::string area = encrypted(le16(7) + b + std::string(7, '\0'), Key);
             return le16(20) + le32(adler(area)) + area;
         }},
        {"block checksum, 7 bytes", 1405, true, false, false, false, seven,
         [](auto& b) {
             // The block framing puts a fill count in front of the body, and its size field counts
             // 8-byte blocks without the checksum: 1 + 7 bytes make one block.
             const std::string area = bytes({0}) + b;
             return le16(1) + le32(adler(area)) + area;
         }},
        {"block checksum, 8 bytes", 1405, true, false, false, false, eight,
         [](auto& b) {
             // One byte more than the case above: 1 + 8 = 9 needs 7 fill bytes to reach 16, so two
             // blocks. The fill happens without XTEA too.
             const std::string area = bytes({7}) + b + std::string(7, '\0');
             return le16(2) + le32(adler(area)) + area;
         }},
        {"block xtea and checksum", 1405, true, false, true, false, "abc",
         [](auto& b) {
             // 1 + 3 + 4 = 8, so the fill count is 4. It is encrypted along with the body.
             const std::string area = encrypted(bytes({4}) + b + std::string(4, '\0'), Key);
             return le16(1) + le32(adler(area)) + area;
         }},
        {"block after the world-name line", 1405, true, false, false, true, seven,
         [](auto& b) { return le16(1) + le32(0) + bytes({0}) + b; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetSettings::setClientVersion(c.version);
        Peer peer;
        auto protocol = connect(peer, [&](TestProtocol& p) {
            if (c.checksum) p.enableChecksum();
            if (c.sequence) p.enabledSequencedPackets();
            if (c.xteaOn) p.enableXteaEncryption();
            // The key is set in every case; only the XTEA flag decides whether it is used.
            p.setXteaKey(Key[0], Key[1], Key[2], Key[3]);
            p.baseConnect = c.worldLine;
        });
        sendMessage(*protocol, c.body);
        const std::string expected = (c.worldLine && c.version >= 1200 ? "\n" : "") + c.frame(c.body);
        // Compared as hex so that a mismatch is readable. A frame that is too short shows up as
        // missing bytes once the read times out.
        EXPECT_EQ(hex(expected), hex(peer.read(expected.size())));
    }
}

TEST_F(ProtocolTest, SequenceNumbersCountUp)
{
    Peer peer;
    auto protocol = connect(peer, [](TestProtocol& p) {
        p.enableChecksum();
        p.enabledSequencedPackets();
    });
    // Nothing polls between the sends, so the three messages are queued together and must keep
    // their order and separate numbers.
    for (int i = 0; i < 3; ++i) sendMessage(*protocol, "x");
    // All three went out in one pass.
    const std::string wire = peer.read(3 * 7);
    EXPECT_EQ(hex(le16(5) + le32(0) + "x" + le16(5) + le32(1) + "x" + le16(5) + le32(2) + "x"), hex(wire));
}

TEST_F(ProtocolTest, WorldNameLineFromVersion1200)
{
    NetSettings::setWorldName("Veldor");
    {
        NetSettings::setClientVersion(1199);
        Peer peer;
        auto protocol = connect(peer, [](TestProtocol& p) { p.enableChecksum(); });
        sendMessage(*protocol, "a");
        EXPECT_EQ(hex(le16(5) + le32(adler("a")) + "a"), hex(peer.read(7)));
    }
    {
        NetSettings::setClientVersion(1200);
        Peer peer;
        auto protocol = connect(peer, [](TestProtocol& p) { p.enableChecksum(); });
        sendMessage(*protocol, "a");
        // Only the checksum was asked for, yet the field holds sequence number 0: sending the
        // world-name line switched it over. The line and the frame are 7 bytes each.
        EXPECT_EQ(hex("Veldor\n" + le16(5) + le32(0) + "a"), hex(peer.read(14)));
    }
}

TEST_F(ProtocolTest, ReceivesFramesOfBothFramings)
{
    {
        Peer peer;
        auto protocol = connect(peer, [](TestProtocol& p) { p.enableChecksum(); });
        protocol->recv();
        // Two frames in one write: the receiver has to split them by their size fields, 4 + 3 = 7
        // and 4 + 2 = 6.
        peer.send(le16(7) + le32(adler("abc")) + "abc" + le16(6) + le32(adler("de")) + "de");
        ASSERT_TRUE(pollUntil([&] { return protocol->received.size() == 2; }));
        EXPECT_EQ("abc", protocol->received[0]);
        EXPECT_EQ("de", protocol->received[1]);
    }
    {
        NetSettings::setClientVersion(1405);
        Peer peer;
        auto protocol = connect(peer, [](TestProtocol& p) {
            p.enableChecksum();
            p.enableXteaEncryption();
            p.setXteaKey(Key[0], Key[1], Key[2], Key[3]);
        });
        protocol->recv();
        // 1 + 7 + 8 = 16 bytes, so two blocks. With a fill count of 0 the trailing letters belong
        // to the payload and must be delivered.
        const std::string area = encrypted(bytes({0}) + "payload" + std::string(8, 'Z'), Key);
        // Sequence numbers are on from the world-name line: the field is not compared.
        peer.send(le16(2) + le32(12345) + area);
        ASSERT_TRUE(pollUntil([&] { return !protocol->received.empty(); }));
        EXPECT_EQ("payload" + std::string(8, 'Z'), protocol->received[0]);
    }
}

TEST_F(ProtocolTest, WholeMessageCompressionIsModeOne)
{
    Peer peer;
    auto protocol = connect(peer, secureSession);
    protocol->recv();
    const std::string text(300, 'q');
    const auto sendCompressed = [&](const std::string& deflated) {
        // The inner length gives the deflated size, so the zeros added below to reach a full block
        // are not taken for compressed data. Rounding example: 13 bytes become (13 + 7) / 8 * 8 =
        // 16.
        std::string inner = le16(static_cast<uint16_t>(deflated.size())) + deflated;
        inner.resize((inner.size() + 7) / 8 * 8, '\0');
        // The top bit of the sequence field marks a compressed message. The 5 in the low bits is
        // accepted on the first frame, so the number itself is not compared.
        const std::string body = le32(0x80000000u | 5) + encrypted(inner, Key);
        peer.send(le16(static_cast<uint16_t>(body.size())) + body);
    };
    sendCompressed(Deflater().run(text, Z_FINISH));
    ASSERT_TRUE(pollUntil([&] { return protocol->received.size() == 1; }));
    EXPECT_EQ(text, protocol->received[0]);

    // Mode 1 stays: a piece of a stream is no whole message.
    Deflater stream;
    // A sync-flushed piece has no final block, so it cannot inflate as a whole message.
    sendCompressed(stream.run("partial", Z_SYNC_FLUSH));
    ASSERT_TRUE(pollUntil([&] { return logged("failed to decompress message - "); }));
    // Goes on polling after the log entry, so that a message delivered by mistake would still be
    // counted.
    pollFor(30ms);
    EXPECT_EQ(1u, protocol->received.size());
    EXPECT_TRUE(protocol->errors.empty()) << "a failed inflate drops the message only";
}

// The inflated payload replaces the compressed one: only the payload itself must fit
// behind the header, not both together.
TEST_F(ProtocolTest, LargeInflatedMessageReplacesItsCompressedFrame)
{
    Peer peer;
    auto protocol = connect(peer, secureSession);
    protocol->recv();
    std::string text;
    // Pseudo-random bytes that deflate cannot shrink. The byte comes from bits 16 to 23 because
    // the lowest bits of such a generator repeat quickly; the unsigned overflow is well defined.
    for (uint32_t seed = 1; text.size() < 30000; seed = seed * 1103515245 + 12345)
        text += static_cast<char>(seed >> 16);
    // This half shrinks to almost nothing. The frame thus stays small enough to send while the
    // inflated text has 60000 bytes.
    text += std::string(30000, 'z');
    const std::string deflated = Deflater().run(text, Z_FINISH);
    // Checks the premise: the two together exceed what a 16-bit size can hold, so inflating behind
    // the compressed bytes would not work.
    ASSERT_GT(deflated.size() + text.size(), 65535u);
    std::string inner = le16(static_cast<uint16_t>(deflated.size())) + deflated;
    inner.resize((inner.size() + 7) / 8 * 8, '\0');
    const std::string body = le32(0x80000000u) + encrypted(inner, Key);
    peer.send(le16(static_cast<uint16_t>(body.size())) + body);
    // An error ends the wait as well, so a refused frame fails at once with its log text.
    ASSERT_TRUE(pollUntil([&] { return !protocol->received.empty() || !protocol->errors.empty(); })) << firstLog();
    ASSERT_EQ(1u, protocol->received.size()) << firstLog();
    // A plain comparison keeps a failure from printing 60000 bytes.
    EXPECT_TRUE(protocol->received[0] == text);
}

TEST_F(ProtocolTest, ContinuousStreamIsModeTwo)
{
    NetSettings::setClientVersion(1405);
    Peer peer;
    auto protocol = connect(peer, secureSession);
    protocol->recv();
    const auto sendCompressed = [&](const std::string& deflated) {
        // The count byte, the data and the fill must make whole blocks: for 10 bytes the fill is 7
        // - 2 = 5, and 1 + 10 + 5 = 16.
        const uint8_t fill = 7 - deflated.size() % 8;
        const std::string area = encrypted(bytes({fill}) + deflated + std::string(fill, '\0'), Key);
        peer.send(le16(static_cast<uint16_t>(area.size() / 8)) + le32(0x80000000u) + area);
    };
    Deflater stream;
    std::string first = stream.run("first message, first message", Z_SYNC_FLUSH);
    // Made by the same stream, so it can refer back to the first piece. It inflates only if the
    // receiver keeps its state between messages.
    std::string second = stream.run("second refers to the first message", Z_SYNC_FLUSH);
    // A sync flush ends in an empty stored block, whose last four bytes are this marker. The first
    // message is sent with it and the second without, so both forms are covered.
    ASSERT_EQ(bytes({0, 0, 0xFF, 0xFF}), second.substr(second.size() - 4));
    second.resize(second.size() - 4); // the marker comes back on receive
    sendCompressed(first);
    sendCompressed(second);
    ASSERT_TRUE(pollUntil([&] { return protocol->received.size() == 2; }));
    EXPECT_EQ("first message, first message", protocol->received[0]);
    EXPECT_EQ("second refers to the first message", protocol->received[1]);
    EXPECT_TRUE(errorsLogged().empty()) << firstLog();
}

TEST_F(ProtocolTest, MalformedFramesAreReported)
{
    struct Case
    {
        const char* name;
        uint16_t version;
        std::function<std::string()> frame;
        std::string log;
        std::errc error;
    };
    // Too large by two: the 8 bytes of header room + 65530 = 65538, while the buffer holds 65536.
    // As zeros it still deflates to a small frame.
    const std::string zeros(65530, '\0');
    const Case cases[] = {
        {"classic frame shorter than its sequence field", 1098, [] { return le16(2) + "ab"; },
         "InputMessage eof reached", std::errc::bad_message},
        {"classic xtea without its inner length", 1098, [] { return le16(4) + le32(0); }, "InputMessage eof reached",
         std::errc::bad_message},
        {"block count 0", 1405, [] { return le16(0) + le32(0); }, "InputMessage eof reached", std::errc::bad_message},
        {"fill count larger than the data", 1405,
         [] { return le16(1) + le32(0) + encrypted(bytes({200}) + std::string(7, 'x'), Key); },
         "fill count 200 larger than the 8 decrypted bytes", std::errc::bad_message},
        {"inflated message too large", 1098,
         [&] {
             // The length is a placeholder until the deflated size is known; it is then replaced
             // by the size without its own two bytes.
             std::string inner = le16(0) + Deflater().run(zeros, Z_FINISH);
             const uint16_t size = static_cast<uint16_t>(inner.size() - 2);
             inner.replace(0, 2, le16(size));
             inner.resize((inner.size() + 7) / 8 * 8, '\0');
             const std::string body = le32(0x80000000u) + encrypted(inner, Key);
             return le16(static_cast<uint16_t>(body.size())) + body;
         },
         "decompressed message of 65530 bytes does not fit", std::errc::bad_message},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts a new mark, otherwise an error logged by an earlier case with the same
        // text would satisfy this one.
        clearLogs();
        NetSettings::setClientVersion(c.version);
        Peer peer;
        // The checksum flag keeps the payload at the header size; sequence numbers replace it.
        auto protocol = connect(peer, secureSession);
        protocol->recv();
        peer.send(c.frame());
        ASSERT_TRUE(pollUntil([&] { return !protocol->errors.empty(); }));
        EXPECT_EQ(std::make_error_code(c.error), protocol->errors.front());
        EXPECT_TRUE(logged(c.log)) << firstLog();
        EXPECT_TRUE(protocol->received.empty());
        EXPECT_FALSE(protocol->isConnected()) << "the error disconnects";
        // readAll returns early when the connection closes. Apart from the world-name line from
        // version 1200 on, nothing was sent in answer to the bad frame.
        EXPECT_EQ(c.version >= 1200 ? "\n" : "", peer.readAll(500ms)) << "the peer sees the close";
    }
}

// A refused size field, a bad checksum or a failed decryption ends reception; the
// connection stays open and nothing is reported to the protocol.
TEST_F(ProtocolTest, DroppedMessagesStopReception)
{
    struct Case
    {
        const char* name;
        uint16_t version;
        bool xteaOn;
        std::string frame;
        std::string log;
    };
    // The limits count the whole frame: 65534 + 2 size bytes = 65536, one more than 16 bits hold,
    // and 8192 blocks * 8 + 4 checksum bytes = 65540. The bad checksum is one too high, so its
    // first byte is 28 instead of 27, and the logged size is 2 + 4 + 3 = 9. In the last case the
    // inner length says 7 while only 6 bytes follow it in the block.
    const Case cases[] = {
        {"classic size 0", 1098, false, le16(0), "invalid packet size = 0"},
        // Beyond the buffer behind the size field, so also refused (the 16-bit limit alone would take it).
        {"classic frame larger than the buffer", 1098, false, le16(65535), "invalid packet size = 65535"},
        {"classic frame one past the 16-bit message size", 1098, false, le16(65534), "invalid packet size = 65534"},
        {"block frame larger than the buffer", 1405, false, le16(8192), "invalid packet size = 65540"},
        {"bad checksum", 1098, false, le16(7) + le32(adler("abc") + 1) + "abc",
         "got a network message with invalid checksum, header: 07 00 28 01 4D 02 , size: 9"},
        {"encrypted size not a multiple of 8", 1098, true, le16(11) + le32(adler("abcdefg")) + "abcdefg",
         "invalid encrypted network message"},
        {"inner length beyond the block", 1098, true,
         le16(12) + le32(adler(encrypted(le16(7) + "abcdef", Key))) + encrypted(le16(7) + "abcdef", Key),
         "invalid decrypted network message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearLogs();
        NetSettings::setClientVersion(c.version);
        Peer peer;
        auto protocol = connect(peer, [&](TestProtocol& p) {
            p.enableChecksum();
            if (c.xteaOn) p.enableXteaEncryption();
            p.setXteaKey(Key[0], Key[1], Key[2], Key[3]);
        });
        protocol->recv();
        // A valid frame follows each bad one. If reception went on, it would be delivered, so its
        // absence shows that reception stopped.
        peer.send(c.frame + le16(7) + le32(adler("abc")) + "abc");
        ASSERT_TRUE(pollUntil([&] { return logged(c.log); })) << firstLog();
        pollFor(30ms);
        EXPECT_TRUE(protocol->received.empty()) << "reception stopped";
        EXPECT_TRUE(protocol->errors.empty());
        EXPECT_TRUE(protocol->isConnected());
    }
}

TEST_F(ProtocolTest, DisconnectDuringConnectRaisesNothing)
{
    Peer peer;
    auto protocol = std::make_shared<TestProtocol>();
    protocol->connect("127.0.0.1", peer.port());
    // No poll has run since the connect, so it is still under way and the disconnect falls in the
    // middle of it.
    EXPECT_TRUE(protocol->isConnecting());
    protocol->disconnect();
    EXPECT_FALSE(protocol->isConnecting());
    EXPECT_EQ(nullptr, protocol->getConnection());
    // Lets the handlers of the cancelled connect run; they must not reach the protocol.
    pollFor(50ms);
    EXPECT_EQ(0, protocol->connects);
    EXPECT_TRUE(protocol->errors.empty());

    // The same protocol connects again.
    protocol->connect("127.0.0.1", peer.port());
    // The peer never accepts here: the connection completes in the listening socket's queue, which
    // is enough for the client.
    EXPECT_TRUE(pollUntil([&] { return protocol->connects == 1; }));
    EXPECT_TRUE(protocol->isConnected());
}

TEST_F(ProtocolTest, ConnectionErrorReachesOnErrorAndDisconnects)
{
    Peer peer;
    auto protocol = connect(peer);
    // A read has to be pending for the close to be noticed.
    protocol->recv();
    peer.close();
    ASSERT_TRUE(pollUntil([&] { return !protocol->errors.empty(); }));
    EXPECT_EQ(asio::error::eof, protocol->errors.front());
    EXPECT_FALSE(protocol->isConnected());
    EXPECT_EQ(nullptr, protocol->getConnection());
}

TEST_F(ProtocolTest, DisconnectSendsWhatWasQueued)
{
    Peer peer;
    auto protocol = connect(peer);
    const std::string body(60000, 'b');
    // 40 frames of 60002 bytes, about 2.4 MB. No poll runs before the disconnect, so the data is
    // still waiting when the protocol lets go of the connection.
    for (int i = 0; i < 40; ++i) sendMessage(*protocol, body);
    protocol->disconnect();
    // Reading also polls, which is what moves the remaining data out. It ends when the connection
    // closes after the last byte.
    const std::string wire = peer.readAll(10000ms);
    EXPECT_EQ(40u * (body.size() + 2), wire.size());
}

TEST_F(ProtocolTest, XteaRoundTripBetweenTwoProtocols)
{
    NetSettings::setClientVersion(1405);
    Peer peer;
    auto protocol = connect(peer, [](TestProtocol& p) {
        p.enableChecksum();
        p.enableXteaEncryption();
        p.generateXteaKey();
    });
    const auto key = protocol->getXteaKey();
    ASSERT_EQ(4u, key.size());
    sendMessage(*protocol, "round trip");
    EXPECT_EQ("\n", peer.read(1));
    // 2 size + 4 sequence + 16 encrypted bytes: the count byte and the 10 characters make 11, and
    // 5 fill bytes complete the second block.
    const std::string frame = peer.read(2 + 4 + 16);
    EXPECT_EQ(hex(le16(2) + le32(0)), hex(frame.substr(0, 6)));
    const std::string area = decrypted(frame.substr(6), {key[0], key[1], key[2], key[3]});
    EXPECT_EQ(5, area[0]);
    EXPECT_EQ("round trip", area.substr(1, 10));

    protocol->recv();
    // The protocol gets its own frame back. This works because both directions share the key and
    // the framing, and it shows that the 5 fill bytes are removed again.
    peer.send(frame);
    ASSERT_TRUE(pollUntil([&] { return !protocol->received.empty(); }));
    EXPECT_EQ("round trip", protocol->received[0]);
}

TEST_F(ProtocolTest, ConnectAgainLeavesTheOldConnection)
{
    Peer first, second;
    auto protocol = connect(first);
    protocol->recv();
    // The first connection is still open with a read pending, so its later end could be reported
    // to the wrong session.
    protocol->connect("127.0.0.1", second.port());
    EXPECT_TRUE(second.accept());
    ASSERT_TRUE(pollUntil([&] { return protocol->connects == 2; }));
    // Ends the old connection only after the new one is up, then polls long enough for a stray
    // error to arrive.
    first.close();
    pollFor(50ms);
    EXPECT_TRUE(protocol->errors.empty()) << "the old connection's end is not this protocol's";
    EXPECT_TRUE(protocol->isConnected());
}

TEST_F(ProtocolTest, FillGoesBehindAMessageRewrittenInPlace)
{
    NetSettings::setClientVersion(1405);
    Peer peer;
    auto protocol = connect(peer, [](TestProtocol& p) {
        p.enableChecksum();
        p.baseConnect = false;
    });
    auto message = OutputMessage::create();
    message->addBytes("abcdef");
    // A writer patches the first byte and leaves the write position there.
    message->setWritePos(message->getHeaderPos());
    message->addU8('A');
    // The overwrite counted as growth, 6 + 1 = 7, so the size is set back. The write position
    // stays behind the first byte, where fill written at that position would damage the message.
    message->setMessageSize(6);
    protocol->send(message);
    // 1 + 6 = 7 leaves one fill byte, which must come behind the "f".
    const std::string area = bytes({1}) + "Abcdef" + bytes({0});
    EXPECT_EQ(hex(le16(1) + le32(adler(area)) + area), hex(peer.read(14)));
}

// Scripts drive a bare protocol through its "onConnect", "onRecv" and "onError" fields.
TEST_F(ProtocolTest, ScriptFieldsAreRaised)
{
    g_lua.init();
    // The script API registers these; the test needs only their metatables.
    g_lua.registerClass<Protocol>();
    g_lua.registerClass<TestProtocol, Protocol>();
    g_lua.registerClass<InputMessage>();
    Peer peer;
    auto protocol = std::make_shared<TestProtocol>();
    // The test calls recv() once for the message and once for the close, so the order of events is
    // fixed.
    protocol->keepReceiving = false;
    // The chunk receives the protocol as its argument. The events table is global so that the
    // second chunk below can read it.
    g_lua.loadBuffer(R"(
local p = ...
events = {}
p.onConnect = function(self) events[#events + 1] = 'connect' end
p.onRecv = function(self, message) events[#events + 1] = 'recv:' .. type(message) end
p.onError = function(self, text, value)
    events[#events + 1] = 'error:' .. type(text) .. ':' .. type(value)
end
)",
                     "@protocol_test");
    g_lua.pushObject(protocol);
    // One argument, no results.
    g_lua.safeCall(1, 0);

    protocol->connect("127.0.0.1", peer.port());
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(pollUntil([&] { return protocol->connects > 0; }));
    protocol->recv();
    peer.send(le16(3) + "abc");
    ASSERT_TRUE(pollUntil([&] { return protocol->received.size() == 1; }));
    // The second read is the one that meets the close and raises onError.
    protocol->recv();
    peer.close();
    ASSERT_TRUE(pollUntil([&] { return !protocol->errors.empty(); }));

    g_lua.loadBuffer("return table.concat(events, ' ')", "@protocol_test");
    g_lua.safeCall(0, 1);
    // Only the types of the arguments are recorded, since error text and number differ between
    // systems.
    EXPECT_EQ("connect recv:userdata error:string:number", g_lua.popValue<std::string>());
    g_lua.terminate();
}

// A frame whose inflated payload cannot fit the buffer is dropped with onError, and the
// protocol still chooses its compression mode from the messages that follow.
TEST_F(ProtocolTest, OversizedInflateLeavesTheCompressionModeOpen)
{
    struct Case
    {
        const char* name;
        std::size_t hostileSize;
        // Also decides below whether both following messages share one stream.
        int followFlush; // Z_FINISH: whole messages (mode 1); Z_SYNC_FLUSH: one stream (mode 2)
    };
    // Both sizes exceed the room for a message, but the second is also larger than the 65536-byte
    // buffer itself. The two cases follow up with different modes, so a mode fixed by the refused
    // frame would fail in at least one of them.
    const Case cases[] = {
        {"whole stream larger than the room behind the header", 65530, Z_SYNC_FLUSH},
        {"whole stream larger than the inflate buffer", 70000, Z_FINISH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearLogs();
        // One protocol serves both connections of a case, because the question is what state the
        // refused frame leaves in it for the next one.
        auto protocol = std::make_shared<TestProtocol>();
        secureSession(*protocol);
        const auto sendCompressed = [&](Peer& peer, const std::string& deflated) {
            std::string inner = le16(static_cast<uint16_t>(deflated.size())) + deflated;
            inner.resize((inner.size() + 7) / 8 * 8, '\0');
            const std::string body = le32(0x80000000u) + encrypted(inner, Key);
            peer.send(le16(static_cast<uint16_t>(body.size())) + body);
        };
        {
            Peer hostile;
            protocol->connect("127.0.0.1", hostile.port());
            ASSERT_TRUE(hostile.accept());
            ASSERT_TRUE(pollUntil([&] { return protocol->connects == 1; }));
            protocol->recv();
            sendCompressed(hostile, Deflater().run(std::string(c.hostileSize, '\0'), Z_FINISH));
            ASSERT_TRUE(pollUntil([&] { return !protocol->errors.empty(); }));
            EXPECT_EQ(std::make_error_code(std::errc::bad_message), protocol->errors.front());
            EXPECT_TRUE(logged("bytes does not fit the buffer")) << firstLog();
        }
        Peer server;
        protocol->connect("127.0.0.1", server.port());
        // The refused frame ended the first connection, so reception has to be started again on
        // this one. The flags and the key set above still apply.
        ASSERT_TRUE(server.accept());
        ASSERT_TRUE(pollUntil([&] { return protocol->connects == 2; }));
        protocol->recv();
        Deflater stream, fresh;
        sendCompressed(server, stream.run("first after the hostile frame", c.followFlush));
        // Whole messages each need a stream of their own, while in mode 2 the second piece must
        // continue the first.
        sendCompressed(server, (c.followFlush == Z_FINISH ? fresh : stream).run("and the next", c.followFlush));
        EXPECT_TRUE(pollUntil([&] { return protocol->received.size() == 2; }, 2000ms)) << firstLog();
        EXPECT_EQ((std::vector<std::string>{"first after the hostile frame", "and the next"}), protocol->received);
        // The count still includes the error from the first connection, so 1 means that no new one
        // was added.
        EXPECT_EQ(1u, protocol->errors.size());
    }
}

// Session keys come from the system's cryptographic generator, whatever else is random.
TEST_F(ProtocolTest, XteaKeyComesFromTheCryptographicGenerator)
{
    // OpenSSL keeps the pointer, so the table must outlive the call; hence static. It starts as a
    // copy of the current methods, and only the byte source is replaced.
    static RAND_METHOD pattern = *RAND_get_rand_method();
    pattern.bytes = [](unsigned char* out, int size) {
        for (int i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(0xA0 + i);
        // 1 tells OpenSSL that the bytes were produced.
        return 1;
    };
    ASSERT_EQ(1, RAND_set_rand_method(&pattern));
    auto protocol = Protocol::create();
    protocol->generateXteaKey();
    // Null brings back the default generator. This comes before the check so that a failed
    // comparison cannot leave the pattern in place for other tests.
    RAND_set_rand_method(nullptr);
    // The 16 bytes run from A0 to AF. Each word holds four of them with the lowest first, so A0 A1
    // A2 A3 becomes 0xA3A2A1A0; a key from another source would not match.
    EXPECT_EQ((std::vector<uint32_t>{0xA3A2A1A0, 0xA7A6A5A4, 0xABAAA9A8, 0xAFAEADAC}), protocol->getXteaKey());
}
