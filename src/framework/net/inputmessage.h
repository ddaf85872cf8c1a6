#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/luaengine/luaobject.h"
#include "framework/net/declarations.h"

// A received message, read front to back. The bytes in front of the header
// position are room for the frame fields the protocol reads first. Every check
// runs before the bytes or positions it guards change.
class InputMessage : public LuaObject
{
public:
    static constexpr uint32_t BufferMaxSize = 65536;

    InputMessage();
    static InputMessagePtr create() { return std::make_shared<InputMessage>(); }

    void reset();
    void setBuffer(std::string_view buffer);
    std::string_view getBuffer() const;
    // Appends at the read position without moving it.
    void fillBuffer(const uint8_t* buffer, uint16_t size);
    void skipBytes(uint16_t bytes);

    uint8_t getU8();
    uint16_t getU16();
    uint32_t getU32();
    uint64_t getU64();
    uint8_t peekU8();
    uint16_t peekU16();
    uint32_t peekU32();
    uint64_t peekU64();
    std::string getString();
    double getDouble();
    std::vector<uint8_t> peekBytes(int count) const;

    bool decryptRsa(int size);

    int getReadSize() const { return static_cast<int>(m_readPos) - static_cast<int>(m_headerPos); }
    int getUnreadSize() const { return static_cast<int>(m_messageSize + m_headerPos) - static_cast<int>(m_readPos); }
    uint16_t getMessageSize() const { return m_messageSize; }
    bool eof() const { return getReadSize() >= m_messageSize; }

    // Framing access for the protocol.
    uint8_t getMaxHeaderSize() const { return m_maxHeaderSize; }
    uint32_t getHeaderPos() const { return m_headerPos; }
    uint32_t getReadPos() const { return m_readPos; }
    // Back to a position read before (a parser that looked ahead); never outside the message.
    void setReadPos(uint32_t pos);
    // Moves header and read position to pos (at most the maximum header size).
    void setHeaderPos(uint16_t pos);
    // The message spans [header position, header position + size); it must end inside the buffer.
    void setMessageSize(uint32_t size);
    uint8_t* getReadBuffer() { return m_buffer.data() + m_readPos; }
    const uint8_t* data() const { return m_buffer.data(); }

private:
    void checkRead(uint32_t bytes) const;
    template <typename T> T peekValue() const;

    uint8_t m_maxHeaderSize{8};
    // 32 bits: a position may reach the buffer end, one past the last 16-bit offset.
    uint32_t m_headerPos{8};
    uint32_t m_readPos{8};
    uint16_t m_messageSize{0};
    std::array<uint8_t, BufferMaxSize> m_buffer{};
};
