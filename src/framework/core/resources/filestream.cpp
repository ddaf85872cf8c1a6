/*
 * Reads and writes one binary file through PhysicsFS in two modes. In handle mode the open
 * PHYSFS_File keeps the position; in cached mode m_data and m_pos take over. cache() makes the
 * switch: a read-only stream is loaded whole and its handle closed, while a writeable one collects
 * its writes in memory until flush() copies them to the file. Integers funnel through getLE and
 * addLE, and failures leave through throwError as stdext::exception.
 */
#include "framework/core/resources/filestream.h"

#include "framework/stdext/endian.h"

#include <array>
#include <cstring>
#include <type_traits>

#include <physfs.h>

#include "framework/stdext/exception.h"

namespace {

// Fetching the code also resets it inside PhysicsFS, so the text has to be taken once, right after
// the failure.
std::string lastPhysfsError()
{
    const char* text = PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    return text ? text : "";
}

} // namespace

FileStream::FileStream(std::string name, PHYSFS_File* handle, bool writeable)
    : m_name(std::move(name)), m_fileHandle(handle), m_writeable(writeable)
{
}

FileStream::~FileStream()
{
    try {
        close();
    } catch (const stdext::exception&) {
        // Destruction does not fail; writers flush and close themselves.
    }
}

void FileStream::cache()
{
    m_caching = true;
    // A writeable stream keeps its handle because flush() needs it later; the bytes already in the
    // file are not loaded.
    if (m_writeable || !m_fileHandle) return;

    // The position is taken before the seek to 0, so reading goes on where it was: a handle at
    // byte 4 of 10 gives m_pos = 4.
    const PHYSFS_sint64 pos = PHYSFS_tell(m_fileHandle);
    const PHYSFS_sint64 length = PHYSFS_fileLength(m_fileHandle);
    // m_pos and size() are 32 bits wide, so a longer file is refused rather than cut.
    if (pos < 0 || length < 0 || length > UINT32_MAX || PHYSFS_seek(m_fileHandle, 0) == 0)
        throwError("unable to read file data", true);

    m_data.resize(static_cast<std::size_t>(length));
    const PHYSFS_sint64 got = PHYSFS_readBytes(m_fileHandle, m_data.data(), static_cast<PHYSFS_uint64>(length));
    // A short read would leave zeros that look like file data.
    if (got != length) throwError("unable to read file data", true);

    m_pos = static_cast<uint32_t>(std::min<PHYSFS_sint64>(pos, length));
    PHYSFS_close(m_fileHandle);
    m_fileHandle = nullptr;
}

// Cached bytes are dropped, not written, so a caching writer has to call flush() first.
void FileStream::close()
{
    if (m_fileHandle && PHYSFS_isInit()) {
        PHYSFS_File* handle = m_fileHandle;
        // Cleared before the close, so that when the error below is thrown the destructor does not
        // close the same handle again.
        m_fileHandle = nullptr;
        const bool closed = PHYSFS_close(handle) != 0;
        m_data.clear();
        m_pos = 0;
        if (!closed) throwError("close failed", true);
        return;
    }
    m_data.clear();
    m_pos = 0;
}

void FileStream::flush()
{
    if (!m_writeable) throwError("filestream is not writeable");
    if (!m_fileHandle) return;

    if (m_caching) {
        // Each flush rewrites the whole buffer from the start, so flushing twice does not append
        // the data twice.
        if (PHYSFS_seek(m_fileHandle, 0) == 0) throwError("flush seek failed", true);
        const auto size = static_cast<PHYSFS_sint64>(m_data.size());
        if (PHYSFS_writeBytes(m_fileHandle, m_data.data(), static_cast<PHYSFS_uint64>(size)) != size)
            throwError("flush write failed", true);
    }
    if (PHYSFS_flush(m_fileHandle) == 0) throwError("flush failed", true);
}

uint32_t FileStream::read(void* buffer, uint32_t size, uint32_t count)
{
    if (!m_caching) {
        if (!m_fileHandle) throwError("read failed");
        const PHYSFS_sint64 got = PHYSFS_readBytes(m_fileHandle, buffer, static_cast<PHYSFS_uint64>(size) * count);
        if (got < 0) throwError("read failed", true);
        return static_cast<uint32_t>(got);
    }

    // Empty items are all there; the buffer of an empty read may be null.
    if (size == 0) return count;
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        // Items are copied whole or not at all: with 10 bytes left and size 4, two items are
        // copied, 2 is returned and 2 bytes stay unread. The subtraction cannot wrap because m_pos
        // stays within m_data.
        if (m_data.size() - m_pos < size) return i;
        std::memcpy(out, m_data.data() + m_pos, size);
        out += size;
        m_pos += size;
    }
    return count;
}

void FileStream::write(const void* buffer, uint32_t count)
{
    if (!m_caching) {
        if (!m_fileHandle) throwError("write failed");
        if (PHYSFS_writeBytes(m_fileHandle, buffer, count) != static_cast<PHYSFS_sint64>(count))
            throwError("write failed", true);
        return;
    }

    // Overwrites in place and grows just past the old end: 6 bytes written at position 2 of a
    // 4-byte buffer make it 8 bytes long.
    if (m_data.size() < static_cast<std::size_t>(m_pos) + count) m_data.resize(static_cast<std::size_t>(m_pos) + count);
    if (count > 0) std::memcpy(m_data.data() + m_pos, buffer, count);
    m_pos += count;
}

void FileStream::seek(uint32_t pos)
{
    if (!m_caching) {
        if (!m_fileHandle || PHYSFS_seek(m_fileHandle, pos) == 0) throwError("seek failed", true);
        return;
    }
    // A position equal to the size is allowed; it is the end, where write() appends.
    if (pos > m_data.size()) throwError("seek failed");
    m_pos = pos;
}

void FileStream::skip(uint32_t count)
{
    seek(tell() + count);
}

uint32_t FileStream::size()
{
    if (m_caching) return static_cast<uint32_t>(m_data.size());
    const PHYSFS_sint64 length = m_fileHandle ? PHYSFS_fileLength(m_fileHandle) : -1;
    if (length < 0) throwError("unable to get file size", true);
    return static_cast<uint32_t>(length);
}

uint32_t FileStream::tell()
{
    if (m_caching) return m_pos;
    const PHYSFS_sint64 pos = m_fileHandle ? PHYSFS_tell(m_fileHandle) : -1;
    if (pos < 0) throwError("unable to tell position", true);
    return static_cast<uint32_t>(pos);
}

bool FileStream::eof()
{
    if (m_caching) return m_pos >= m_data.size();
    return !m_fileHandle || PHYSFS_eof(m_fileHandle) != 0;
}

template <typename T> T FileStream::getLE()
{
    static_assert(std::is_unsigned_v<T>);
    std::array<uint8_t, sizeof(T)> bytes{};
    if (m_caching) {
        // Checked before copying, so a failed cached read leaves m_pos where it was.
        if (m_data.size() - m_pos < sizeof(T)) throwError("read failed");
        std::memcpy(bytes.data(), m_data.data() + m_pos, sizeof(T));
        m_pos += sizeof(T);
    } else {
        if (!m_fileHandle || PHYSFS_readBytes(m_fileHandle, bytes.data(), sizeof(T)) != sizeof(T))
            throwError("read failed", true);
    }
    return stdext::readLE<T>(bytes.data());
}

template <typename T> void FileStream::addLE(T v)
{
    static_assert(std::is_unsigned_v<T>);
    std::array<uint8_t, sizeof(T)> bytes{};
    stdext::writeLE(bytes.data(), v);
    // Goes through write(), so integers land in the buffer or the file according to the mode.
    write(bytes.data(), sizeof(T));
}

uint8_t FileStream::getU8()
{
    return getLE<uint8_t>();
}
uint16_t FileStream::getU16()
{
    return getLE<uint16_t>();
}
uint32_t FileStream::getU32()
{
    return getLE<uint32_t>();
}
uint64_t FileStream::getU64()
{
    return getLE<uint64_t>();
}

void FileStream::addU8(uint8_t v)
{
    addLE(v);
}
void FileStream::addU16(uint16_t v)
{
    addLE(v);
}
void FileStream::addU32(uint32_t v)
{
    addLE(v);
}
void FileStream::addU64(uint64_t v)
{
    addLE(v);
}

std::string FileStream::getString()
{
    const uint16_t len = getU16();
    if (len == 0) return {};
    // Keeps len within the stack buffer below. The two length bytes are already consumed when this
    // throws.
    if (len > MaxStringLength) throwError("[FileStream::getString] - Read failed because string is too big");

    // A writeable stream keeps its handle even when cached, and reads from the file.
    if (m_fileHandle) {
        std::array<char, MaxStringLength + 1> buffer;
        if (PHYSFS_readBytes(m_fileHandle, buffer.data(), len) != len) throwError("read failed", true);
        return std::string(buffer.data(), len);
    }

    if (m_data.size() - m_pos < len) throwError("[FileStream::getString] - Read failed");
    std::string value(reinterpret_cast<const char*>(m_data.data()) + m_pos, len);
    m_pos += len;
    return value;
}

void FileStream::addString(std::string_view v)
{
    // Tested before the length goes out, so an oversized string leaves the stream unchanged; the
    // limit also makes the 16-bit cast lossless.
    if (v.size() > MaxStringLength) throwError("[FileStream::addString] - string is too big");
    addU16(static_cast<uint16_t>(v.size()));
    write(v.data(), static_cast<uint32_t>(v.size()));
}

void FileStream::throwError(std::string_view message, bool physfsError) const
{
    std::string text = fmt::format("in file '{}': {}", m_name, message);
    if (physfsError) text += ": " + lastPhysfsError();
    throw stdext::exception(text);
}
