/*
 * Pins how a received message keeps track of its bytes through a header position, a read position
 * and a message size. Each test makes a new message, loads it with setBuffer or fillBuffer, and
 * then checks how far reads, peeks and refused reads move the position. The header position
 * depends on the global client version, which the fixture sets before each test and clears
 * afterwards.
 */
#include <gtest/gtest.h>

#include "framework/net/inputmessage.h"
#include "messagetest.h"

using InputMessageTest = MessageTest;

TEST_F(InputMessageTest, FreshMessageIsAtEof)
{
    auto message = InputMessage::create();
    EXPECT_TRUE(message->eof());
    EXPECT_EQ(0, message->getMessageSize());
    expectError([&] { message->getU8(); }, "InputMessage eof reached");
}

TEST_F(InputMessageTest, SetBufferLeavesReadPositionBehindTheBytes)
{
    auto message = InputMessage::create();
    // setBuffer counts its bytes as read already. Tests that go on to read use fillBuffer, which
    // leaves the read position in front of the data.
    message->setBuffer("hello");
    EXPECT_EQ(5, message->getMessageSize());
    EXPECT_EQ(5, message->getReadSize());
    EXPECT_EQ(0, message->getUnreadSize());
    EXPECT_EQ("hello", message->getBuffer());
}

TEST_F(InputMessageTest, HeaderRoomFollowsClientVersionAtEachReset)
{
    auto message = InputMessage::create();
    EXPECT_EQ(8, message->getHeaderPos());
    NetSettings::setClientVersion(1405);
    EXPECT_EQ(8, message->getHeaderPos()) << "taken at the next reset only";
    // Only a reset or a new message takes over the version. The block framing needs 2 size + 4
    // checksum + 1 fill count byte = 7; the classic one needs 2 + 4 + 2 = 8.
    message->reset();
    EXPECT_EQ(7, message->getHeaderPos());
    EXPECT_EQ(7, InputMessage::create()->getReadPos());
}

TEST_F(InputMessageTest, ReadsLittleEndianValues)
{
    auto message = InputMessage::create();
    const uint8_t data[] = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 1, 2, 3, 4, 5, 6, 7, 8, 0xAB, 3, 0, 'a', 'b', 'c'};
    message->fillBuffer(data, sizeof(data));
    EXPECT_EQ(0x1234, message->peekU16());
    EXPECT_EQ(0x1234, message->peekU16());
    EXPECT_EQ(0x1234, message->getU16());
    EXPECT_EQ(0x12345678u, message->getU32());
    EXPECT_EQ(0x0807060504030201ull, message->peekU64());
    EXPECT_EQ(0x0807060504030201ull, message->getU64());
    EXPECT_EQ(0xAB, message->getU8());
    EXPECT_EQ("abc", message->getString());
    EXPECT_TRUE(message->eof());
}

TEST_F(InputMessageTest, GetDoubleRemovesTheOffset)
{
    auto message = InputMessage::create();
    // The leading byte 2 is the number of decimals: raw minus 2147483647 is 150, and 150 / 10^2
    // gives 1.5.
    const uint32_t raw = 2147483647u + 150;
    const uint8_t data[] = {2, uint8_t(raw), uint8_t(raw >> 8), uint8_t(raw >> 16), uint8_t(raw >> 24)};
    message->fillBuffer(data, sizeof(data));
    EXPECT_DOUBLE_EQ(1.5, message->getDouble());
}

TEST_F(InputMessageTest, FailedReadsChangeNothing)
{
    auto message = InputMessage::create();
    // The literal is split because a hex escape takes every hex digit that follows: "\x00ab" would
    // be read as one escape. The length says 5, but only 2 bytes follow.
    message->fillBuffer(reinterpret_cast<const uint8_t*>("\x05\x00"
                                                         "ab"),
                        4);
    expectError([&] { message->getU64(); }, "InputMessage eof reached");
    EXPECT_EQ(0, message->getReadSize());
    // The length field is consumed before the body check fails.
    expectError([&] { message->getString(); }, "InputMessage eof reached");
    EXPECT_EQ(2, message->getReadSize());
    EXPECT_EQ('a', message->getU8());
}

TEST_F(InputMessageTest, SkipBytesIsBoundedByTheMessage)
{
    auto message = InputMessage::create();
    message->fillBuffer(reinterpret_cast<const uint8_t*>("abcd"), 4);
    message->skipBytes(3);
    EXPECT_EQ(1, message->getUnreadSize());
    expectError([&] { message->skipBytes(2); }, "InputMessage eof reached");
    // In 16 bits 3 + 65535 wraps to 2, which would look like a valid position, so the bound must
    // hold without wrapping.
    expectError([&] { message->skipBytes(65535); }, "InputMessage eof reached");
    EXPECT_EQ(3, message->getReadSize());
    EXPECT_EQ('d', message->getU8());
}

TEST_F(InputMessageTest, BufferLimits)
{
    auto message = InputMessage::create();
    expectError([&] { message->setBuffer(std::string(65536 - 8 + 1, 'x')); }, "InputMessage max buffer size reached");
    EXPECT_EQ(0, message->getMessageSize());
    message->setBuffer(std::string(65536 - 8, 'x'));
    EXPECT_EQ(65528, message->getMessageSize());
    EXPECT_EQ(65528u, message->getBuffer().size());

    // From header position 0 a full buffer would wrap the 16-bit size.
    auto wrap = InputMessage::create();
    wrap->setHeaderPos(0);
    const std::vector<uint8_t> chunk(32768, 1);
    wrap->fillBuffer(chunk.data(), 32768);
    wrap->skipBytes(32768);
    // Both chunks together make 65536 bytes, which fit the buffer but become 0 in a 16-bit size.
    expectError([&] { wrap->fillBuffer(chunk.data(), 32768); }, "InputMessage max buffer size reached");
    EXPECT_EQ(32768, wrap->getMessageSize());
}

TEST_F(InputMessageTest, PeekBytesClampsToUnread)
{
    auto message = InputMessage::create();
    message->fillBuffer(reinterpret_cast<const uint8_t*>("abcdef"), 6);
    message->skipBytes(2);
    EXPECT_EQ((std::vector<uint8_t>{'c', 'd'}), message->peekBytes(2));
    EXPECT_EQ((std::vector<uint8_t>{'c', 'd', 'e', 'f'}), message->peekBytes(100));
    // A negative count gives an empty result instead of turning into a huge unsigned one.
    EXPECT_TRUE(message->peekBytes(-1).empty());
    EXPECT_EQ(2, message->getReadSize());
    message->skipBytes(4);
    EXPECT_TRUE(message->peekBytes(3).empty());
}
