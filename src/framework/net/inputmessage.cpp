/*
 * Holds one received message in a fixed buffer and moves a read position through it, throwing
 * before a read, seek or fill could leave the bounds. The message spans its size in bytes from the
 * header position, and reads, skips and seeks are measured against that span. reset leaves room
 * for the largest header in front; setHeaderPos can then move the start back into that room, and
 * setMessageSize fixes the end.
 */
#include "inputmessage.h"

#include "framework/stdext/endian.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/core/crypt.h"
#include "framework/net/netsettings.h"
#include "framework/stdext/exception.h"

namespace {

const char* const EofReached = "InputMessage eof reached";
const char* const MaxBufferReached = "InputMessage max buffer size reached";

} // namespace

InputMessage::InputMessage()
{
    reset();
}

void InputMessage::reset()
{
    m_maxHeaderSize = NetSettings::maxHeaderSize();
    m_headerPos = m_maxHeaderSize;
    m_readPos = m_maxHeaderSize;
    m_messageSize = 0;
}

// The read position ends up behind the copied bytes, so nothing counts as unread until it is moved
// back. A buffer that is too large throws after the reset, which leaves the message empty.
void InputMessage::setBuffer(std::string_view buffer)
{
    reset();
    if (buffer.size() > BufferMaxSize - m_headerPos) throw stdext::exception(MaxBufferReached);
    std::memcpy(m_buffer.data() + m_headerPos, buffer.data(), buffer.size());
    m_readPos += static_cast<uint16_t>(buffer.size());
    m_messageSize += static_cast<uint16_t>(buffer.size());
}

std::string_view InputMessage::getBuffer() const
{
    const std::size_t size = std::min<std::size_t>(m_messageSize, BufferMaxSize - m_headerPos);
    return {reinterpret_cast<const char*>(m_buffer.data()) + m_headerPos, size};
}

void InputMessage::fillBuffer(const uint8_t* buffer, uint16_t size)
{
    // The size field is 16 bits wide: a message that would outgrow it is as full as the buffer.
    if (m_readPos + static_cast<uint32_t>(size) > BufferMaxSize ||
        static_cast<uint32_t>(m_messageSize) + size > UINT16_MAX)
        throw stdext::exception(MaxBufferReached);
    std::memcpy(m_buffer.data() + m_readPos, buffer, size);
    m_messageSize += size;
}

void InputMessage::skipBytes(uint16_t bytes)
{
    checkRead(bytes);
    m_readPos += bytes;
}

void InputMessage::setReadPos(uint32_t pos)
{
    if (pos < m_headerPos || pos > m_headerPos + m_messageSize) throw stdext::exception(EofReached);
    m_readPos = pos;
}

void InputMessage::throwEof()
{
    throw stdext::exception(EofReached);
}

void InputMessage::checkCount(uint32_t count, uint32_t minEntrySize) const
{
    // The product is taken in 64 bits: 0x40000000 entries of 4 bytes would wrap to 0 in 32 bits
    // and pass.
    if (static_cast<uint64_t>(count) * minEntrySize > static_cast<uint64_t>(std::max(getUnreadSize(), 0))) throwEof();
}

std::string InputMessage::getString()
{
    const uint16_t length = getU16();
    checkRead(length);
    std::string text(reinterpret_cast<const char*>(m_buffer.data()) + m_readPos, length);
    m_readPos += length;
    return text;
}

double InputMessage::getDouble()
{
    const uint8_t precision = getU8();
    // The value travels offset by INT32_MAX so that negative numbers stay unsigned on the wire.
    const auto value = static_cast<int32_t>(getU32() - static_cast<uint32_t>(INT32_MAX));
    // Precision 2 with 2147483797 on the wire gives 150 * 0.01 = 1.5.
    return value * std::pow(10.0, -precision);
}

std::vector<uint8_t> InputMessage::peekBytes(int count) const
{
    const int unread = std::min<int>(getUnreadSize(), static_cast<int>(BufferMaxSize) - m_readPos);
    if (unread <= 0 || count <= 0) return {};
    const int size = std::min(count, unread);
    return {m_buffer.begin() + m_readPos, m_buffer.begin() + m_readPos + size};
}

// Throws if fewer than size bytes are left; a wrong size or a failed decryption returns false with
// the read position unmoved. After a decryption the first byte is consumed even when it is not 0
// and the result is false.
bool InputMessage::decryptRsa(int size)
{
    if (size < 0) return false;
    checkRead(static_cast<uint32_t>(size));
    // Only a block of exactly the key's size can be the one the key encrypted.
    if (size != g_crypt.rsaGetSize() || !g_crypt.rsaDecrypt(m_buffer.data() + m_readPos, size)) return false;
    // Reading goes on inside the decrypted block, whose first byte must be 0.
    return getU8() == 0;
}

void InputMessage::setHeaderPos(uint16_t pos)
{
    if (pos > m_maxHeaderSize) throw stdext::exception(MaxBufferReached);
    m_headerPos = pos;
    m_readPos = pos;
}

void InputMessage::setMessageSize(uint32_t size)
{
    // The second test also catches a size near 2^32, whose sum with the header position wraps to a
    // small number.
    if (m_headerPos + size > BufferMaxSize || size > UINT16_MAX) throw stdext::exception(MaxBufferReached);
    m_messageSize = static_cast<uint16_t>(size);
}
