#include "outputmessage.h"

#include "framework/stdext/endian.h"

#include <cstring>

#include <openssl/crypto.h>

#include "framework/core/crypt.h"
#include "framework/net/netsettings.h"
#include "framework/stdext/exception.h"

namespace {

const char* const MaxBufferReached = "OutputMessage max buffer size reached";

} // namespace

OutputMessage::OutputMessage()
{
    reset();
}

void OutputMessage::reset()
{
    m_maxHeaderSize = NetSettings::maxHeaderSize();
    m_headerPos = m_maxHeaderSize;
    m_writePos = m_maxHeaderSize;
    m_messageSize = 0;
    m_writtenEnd = m_maxHeaderSize;
}

void OutputMessage::wipe()
{
    OPENSSL_cleanse(m_buffer.data(), m_buffer.size());
    reset();
}

void OutputMessage::setBuffer(std::string_view buffer)
{
    reset();
    addBytes(buffer);
}

std::string_view OutputMessage::getBuffer() const
{
    return {reinterpret_cast<const char*>(m_buffer.data()) + m_headerPos, m_messageSize};
}

bool OutputMessage::canWrite(uint32_t bytes) const
{
    // A write grows the message as well as the write position, and after
    // setWritePos the message may end behind or in front of the write position.
    const uint32_t messageEnd =
        std::max<uint32_t>(static_cast<uint32_t>(m_headerPos) + m_messageSize + bytes, m_writePos + bytes);
    return messageEnd <= BufferMaxSize && messageEnd - m_headerPos <= UINT16_MAX;
}

void OutputMessage::checkWrite(uint32_t bytes) const
{
    if (!canWrite(bytes)) throw stdext::exception(MaxBufferReached);
}

void OutputMessage::fillGap()
{
    // A write position moved behind the written bytes leaves a gap: it is sent as
    // zeros, never as whatever the buffer held before.
    if (m_writePos > m_writtenEnd) {
        std::memset(m_buffer.data() + m_writtenEnd, 0, m_writePos - m_writtenEnd);
        m_writtenEnd = m_writePos;
    }
}

void OutputMessage::commitWrite(uint32_t size)
{
    m_writePos += size;
    m_writtenEnd = std::max<uint32_t>(m_writtenEnd, m_writePos);
    // The message reaches at least to the write position, so a gap in front of the
    // write belongs to it.
    m_messageSize = static_cast<uint16_t>(std::max<uint32_t>(m_messageSize + size, m_writePos - m_headerPos));
    // A write behind the end still grows the message; the bytes it brings in are zeroed
    // rather than sent as whatever the buffer held before.
    const uint32_t messageEnd = static_cast<uint32_t>(m_headerPos) + m_messageSize;
    if (messageEnd > m_writtenEnd) {
        std::memset(m_buffer.data() + m_writtenEnd, 0, messageEnd - m_writtenEnd);
        m_writtenEnd = messageEnd;
    }
}

void OutputMessage::append(const uint8_t* bytes, uint32_t size)
{
    checkWrite(size);
    fillGap();
    if (size > 0) std::memcpy(m_buffer.data() + m_writePos, bytes, size);
    commitWrite(size);
}

void OutputMessage::appendFill(uint8_t byte, uint32_t count)
{
    checkWrite(count);
    fillGap();
    std::memset(m_buffer.data() + m_writePos, byte, count);
    commitWrite(count);
}

template <typename T> void OutputMessage::addValue(T value)
{
    uint8_t bytes[sizeof(T)];
    stdext::writeLE(bytes, value);
    append(bytes, sizeof(T));
}

void OutputMessage::addU8(uint8_t value)
{
    addValue(value);
}
void OutputMessage::addU16(uint16_t value)
{
    addValue(value);
}
void OutputMessage::addU32(uint32_t value)
{
    addValue(value);
}
void OutputMessage::addU64(uint64_t value)
{
    addValue(value);
}

void OutputMessage::addString(std::string_view buffer)
{
    if (buffer.size() > MaxStringLength) throw stdext::exception("string length > {}", MaxStringLength);
    checkWrite(static_cast<uint32_t>(buffer.size()) + 2);
    addU16(static_cast<uint16_t>(buffer.size()));
    addBytes(buffer);
}

void OutputMessage::addBytes(std::string_view bytes)
{
    if (bytes.size() > BufferMaxSize) throw stdext::exception(MaxBufferReached);
    append(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

void OutputMessage::addPaddingBytes(int bytes, uint8_t byte)
{
    if (bytes <= 0) return;
    if (static_cast<uint32_t>(bytes) > BufferMaxSize) throw stdext::exception(MaxBufferReached);
    appendFill(byte, static_cast<uint32_t>(bytes));
}

void OutputMessage::encryptRsa()
{
    const int size = g_crypt.rsaGetSize();
    // The block ends at the write position and must lie inside the message.
    if (m_messageSize < size || m_writePos < m_headerPos + static_cast<uint32_t>(std::max(size, 0)) ||
        m_writePos > m_headerPos + m_messageSize)
        throw stdext::exception("insufficient bytes in buffer to encrypt");
    if (!g_crypt.rsaEncrypt(m_buffer.data() + m_writePos - size, size))
        throw stdext::exception("rsa encryption failed");
}

void OutputMessage::setMessageSize(uint16_t size)
{
    if (static_cast<uint32_t>(m_headerPos) + size > m_writtenEnd)
        throw stdext::exception("OutputMessage message size {} covers unwritten bytes", size);
    m_messageSize = size;
}

void OutputMessage::setWritePos(uint32_t writePos)
{
    if (writePos < m_headerPos)
        throw stdext::exception("OutputMessage write position {} is in front of the message", writePos);
    if (writePos > BufferMaxSize) throw stdext::exception(MaxBufferReached);
    m_writePos = writePos;
}

template <typename T> void OutputMessage::prependValue(T value)
{
    if (m_headerPos < sizeof(T) || m_messageSize + sizeof(T) > UINT16_MAX)
        throw stdext::exception("OutputMessage header room exhausted");
    m_headerPos -= sizeof(T);
    stdext::writeLE(m_buffer.data() + m_headerPos, value);
    m_messageSize += sizeof(T);
}

void OutputMessage::prependU8(uint8_t value)
{
    prependValue(value);
}
void OutputMessage::prependU16(uint16_t value)
{
    prependValue(value);
}
void OutputMessage::prependU32(uint32_t value)
{
    prependValue(value);
}
