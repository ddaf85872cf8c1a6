/*
 * Pins the layout and limits of a message being written. Bytes are added at a write position that
 * starts behind the header room, while prepends grow the message towards the front into that room.
 * The tests follow the write position, the message size and the header position through adds,
 * moves, resets and refused calls, and compare the resulting bytes.
 */
#include <gtest/gtest.h>

#include "framework/net/outputmessage.h"
#include "messagetest.h"

using OutputMessageTest = MessageTest;

TEST_F(OutputMessageTest, WritesLittleEndianValues)
{
    auto message = OutputMessage::create();
    message->addU16(0x1234);
    message->addU32(0x12345678);
    message->addU8(0xAB);
    message->addU64(0x0807060504030201ull);
    EXPECT_EQ(std::string("\x34\x12\x78\x56\x34\x12\xAB\x01\x02\x03\x04\x05\x06\x07\x08", 15), message->getBuffer());
    EXPECT_EQ(15, message->getMessageSize());
    EXPECT_EQ(8 + 15, message->getWritePos());
}

TEST_F(OutputMessageTest, StringsCarryTheirLength)
{
    auto message = OutputMessage::create();
    message->addString("abc");
    EXPECT_EQ(std::string("\x03\x00"
                          "abc",
                          5),
              message->getBuffer());
    message->addBytes("de");
    // The string took 2 + 3 bytes and addBytes adds its 2 without a length field, so 7.
    EXPECT_EQ(7, message->getMessageSize());
    expectError([&] { message->addString(std::string(65537, 'x')); }, "string length > 65536");
    // This length passes the string limit but not the buffer: 8 + 7 + 2 + 65530 is more than
    // 65536. The size checked below shows that not even the length field was written.
    expectError([&] { message->addString(std::string(65530, 'x')); }, "OutputMessage max buffer size reached");
    EXPECT_EQ(7, message->getMessageSize());
}

TEST_F(OutputMessageTest, PaddingOfNothingChangesNothing)
{
    auto message = OutputMessage::create();
    message->addPaddingBytes(0, 0xFF);
    message->addPaddingBytes(-3, 0xFF);
    EXPECT_EQ(0, message->getMessageSize());
    message->addPaddingBytes(3, 0xEE);
    EXPECT_EQ("\xEE\xEE\xEE", message->getBuffer());
}

TEST_F(OutputMessageTest, HeaderRoomFollowsClientVersion)
{
    EXPECT_EQ(8, OutputMessage::create()->getWritePos());
    NetSettings::setClientVersion(1405);
    EXPECT_EQ(7, OutputMessage::create()->getWritePos());
}

TEST_F(OutputMessageTest, FullBufferRefusesWithoutChange)
{
    auto message = OutputMessage::create();
    // 8 bytes of header room + 65528 fill the buffer to its last byte.
    message->addPaddingBytes(65536 - 8, 1);
    EXPECT_EQ(65536, message->getWritePos() + 0);
    expectError([&] { message->addU8(1); }, "OutputMessage max buffer size reached");
    expectError([&] { message->addBytes("xy"); }, "OutputMessage max buffer size reached");
    EXPECT_EQ(65528, message->getMessageSize());
}

TEST_F(OutputMessageTest, PositionsCannotReachUnwrittenBytes)
{
    auto message = OutputMessage::create();
    message->addString("secret");
    message->reset();
    message->addU16(0x0102);
    // An earlier message's bytes behind the write position must not come back.
    expectError([&] { message->setMessageSize(8); }, "OutputMessage message size 8 covers unwritten bytes");
    expectError([&] { message->setWritePos(7); }, "OutputMessage write position 7 is in front of the message");
    expectError([&] { message->setWritePos(65537); }, "OutputMessage max buffer size reached");
    EXPECT_EQ(2, message->getMessageSize());

    message->setMessageSize(1);
    EXPECT_EQ("\x02", message->getBuffer());
    // Growing back to 2 is allowed because both bytes were written.
    message->setMessageSize(2);
    message->setWritePos(8);
    // An add grows the size by what it writes, wherever the position stands: 2 + 1 = 3, although
    // the byte replaces the first one.
    message->addU8(0xAA);
    // The overwrite grows the message over bytes never written: they come out as zeros.
    EXPECT_EQ(std::string("\xAA\x01\x00", 3), message->getBuffer());

    // A write behind the written bytes: the gap belongs to the message, as zeros.
    message->setWritePos(14);
    // Position 14 is offset 6 behind the 8 header bytes. Offsets 3 to 5 become zeros and the size
    // becomes 7.
    message->addU8(0xBB);
    EXPECT_EQ(std::string("\xAA\x01\x00\x00\x00\x00\xBB", 7), message->getBuffer());
    EXPECT_EQ(15, message->getWritePos());
    // The end of the buffer can be the write position, but nothing fits behind it.
    message->setWritePos(65536);
    expectError([&] { message->addU8(1); }, "OutputMessage max buffer size reached");
    EXPECT_EQ(7, message->getMessageSize());
}

TEST_F(OutputMessageTest, SetBufferReplacesTheMessage)
{
    auto message = OutputMessage::create();
    message->addU32(7);
    message->setBuffer("xyz");
    EXPECT_EQ("xyz", message->getBuffer());
    EXPECT_EQ(11, message->getWritePos());
    expectError([&] { message->setBuffer(std::string(65529, 'x')); }, "OutputMessage max buffer size reached");
    // Unlike a refused add, a refused setBuffer leaves the message empty: the old content is gone
    // before the size check fails.
    EXPECT_EQ(0, message->getMessageSize());
}

TEST_F(OutputMessageTest, PrependGrowsTheMessageFromTheFront)
{
    auto message = OutputMessage::create();
    message->addBytes("abc");
    message->prependU16(3);
    message->prependU32(0x01020304);
    // Each prepend goes in front of the previous one, so the last is first in the buffer. 2 + 4 +
    // 2 bytes use up the 8 of header room, and a further byte has no place.
    message->prependU16(9);
    EXPECT_EQ(std::string("\x09\x00\x04\x03\x02\x01\x03\x00"
                          "abc",
                          11),
              message->getBuffer());
    EXPECT_EQ(0, message->getHeaderPos());
    EXPECT_EQ(11, message->getWritePos());
    EXPECT_THROW(message->prependU8(1), stdext::exception);
}
