#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "framework/luaengine/luaobject.h"
#include "framework/net/declarations.h"

// A message being composed. Values are appended at the write position; the
// protocol later prepends its frame fields into the room kept in front of the
// header position. Bytes of the message that were not written since the last
// reset go out as zeros, so a reused buffer cannot leak an older message.
class OutputMessage : public LuaObject
{
public:
    static constexpr uint32_t BufferMaxSize = 65536;
    static constexpr uint32_t MaxStringLength = 65536;

    OutputMessage();
    static OutputMessagePtr create() { return std::make_shared<OutputMessage>(); }

    void reset();
    void setBuffer(std::string_view buffer);
    std::string_view getBuffer() const;

    void addU8(uint8_t value);
    void addU16(uint16_t value);
    void addU32(uint32_t value);
    void addU64(uint64_t value);
    void addString(std::string_view buffer);
    void addBytes(std::string_view bytes);
    void addPaddingBytes(int bytes, uint8_t byte = 0);

    void encryptRsa();

    // A secret message (the login) is never recorded; wipe() zeroes the whole buffer.
    void setSecret(bool secret) { m_secret = secret; }
    bool isSecret() const { return m_secret; }
    void wipe();

    uint16_t getMessageSize() const { return m_messageSize; }
    void setMessageSize(uint16_t size);
    uint32_t getWritePos() const { return m_writePos; }
    void setWritePos(uint32_t writePos);

    // Framing access for the protocol: each prepend moves the header position back
    // by the field's width and grows the message size by it.
    uint32_t getHeaderPos() const { return m_headerPos; }
    uint8_t getMaxHeaderSize() const { return m_maxHeaderSize; }
    void prependU8(uint8_t value);
    void prependU16(uint16_t value);
    void prependU32(uint32_t value);
    uint8_t* getHeaderBuffer() { return m_buffer.data() + m_headerPos; }
    // Whether bytes more can be appended.
    bool canWrite(uint32_t bytes) const;

private:
    void checkWrite(uint32_t bytes) const;
    template <typename T> void addValue(T value);
    template <typename T> void prependValue(T value);
    void append(const uint8_t* bytes, uint32_t size);
    void appendFill(uint8_t byte, uint32_t count);
    void fillGap();
    void commitWrite(uint32_t size);

    uint8_t m_maxHeaderSize{8};
    // 32 bits: a position may reach the buffer end, one past the last 16-bit offset.
    uint32_t m_headerPos{8};
    uint32_t m_writePos{8};
    uint16_t m_messageSize{0};
    bool m_secret{false};
    // One past the last byte written since the reset.
    uint32_t m_writtenEnd{8};
    std::array<uint8_t, BufferMaxSize> m_buffer;
};
