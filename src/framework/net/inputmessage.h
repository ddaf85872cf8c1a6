#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/luaengine/luaobject.h"
#include "framework/net/declarations.h"
#include "framework/stdext/endian.h"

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

    // Inline: a message is read a few bytes at a time, so a call per read would cost more than
    // the read; only the throw is out of line.
    uint8_t getU8() { return getValue<uint8_t>(); }
    uint16_t getU16() { return getValue<uint16_t>(); }
    uint32_t getU32() { return getValue<uint32_t>(); }
    uint64_t getU64() { return getValue<uint64_t>(); }
    uint8_t peekU8() const { return peekValue<uint8_t>(); }
    uint16_t peekU16() const { return peekValue<uint16_t>(); }
    uint32_t peekU32() const { return peekValue<uint32_t>(); }
    uint64_t peekU64() const { return peekValue<uint64_t>(); }
    std::string getString();
    double getDouble();
    std::vector<uint8_t> peekBytes(int count) const;
    // A list of count entries, each at least minEntrySize bytes, that cannot fit in what is left
    // ends the message before anything is kept for it.
    void checkCount(uint32_t count, uint32_t minEntrySize) const;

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
    bool canRead(uint32_t bytes) const
    {
        // Positions stay below 2^17, so the sums cannot wrap.
        return m_readPos + bytes <= m_headerPos + m_messageSize && m_readPos + bytes <= BufferMaxSize;
    }
    void checkRead(uint32_t bytes) const
    {
        if (!canRead(bytes)) [[unlikely]]
            throwEof();
    }
    [[noreturn]] static void throwEof();
    template <typename T> T peekValue() const
    {
        checkRead(sizeof(T));
        return stdext::readLE<T>(m_buffer.data() + m_readPos);
    }
    template <typename T> T getValue()
    {
        const T value = peekValue<T>();
        m_readPos += sizeof(T);
        return value;
    }

    uint8_t m_maxHeaderSize{8};
    // 32 bits: a position may reach the buffer end, one past the last 16-bit offset.
    uint32_t m_headerPos{8};
    uint32_t m_readPos{8};
    uint16_t m_messageSize{0};
    std::array<uint8_t, BufferMaxSize> m_buffer{};
};
