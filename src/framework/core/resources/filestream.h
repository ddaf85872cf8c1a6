/*
 * Declares a stream over a PhysicsFS file that can switch to working in memory. The signed
 * accessors are casts around the unsigned ones.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/declarations.h"

struct PHYSFS_File;

// A binary file of the virtual file system. Integers are little-endian;
// strings carry a 16-bit length and no terminator. After cache() every
// operation works on an in-memory copy.
class FileStream : public std::enable_shared_from_this<FileStream>
{
public:
    // Applies to reading and writing alike, in bytes without the length prefix.
    static constexpr std::size_t MaxStringLength = 8191;

    // Takes over the handle: the stream closes it in cache(), close() or the destructor.
    FileStream(std::string name, PHYSFS_File* handle, bool writeable);
    ~FileStream();
    // Two copies would close the same handle, so copying is ruled out.
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    void cache();
    void close();
    void flush();
    // Handle mode returns bytes read, cached mode whole items copied.
    uint32_t read(void* buffer, uint32_t size, uint32_t count = 1);
    void write(const void* buffer, uint32_t count);
    void seek(uint32_t pos);
    void skip(uint32_t count);
    uint32_t size();
    uint32_t tell();
    bool eof();

    uint8_t getU8();
    uint16_t getU16();
    uint32_t getU32();
    uint64_t getU64();
    // Signed values keep their bit pattern: add16(-2) stores the bytes FE FF and get16() turns
    // them back into -2.
    int8_t get8() { return static_cast<int8_t>(getU8()); }
    int16_t get16() { return static_cast<int16_t>(getU16()); }
    int32_t get32() { return static_cast<int32_t>(getU32()); }
    int64_t get64() { return static_cast<int64_t>(getU64()); }
    std::string getString();

    void addU8(uint8_t v);
    void addU16(uint16_t v);
    void addU32(uint32_t v);
    void addU64(uint64_t v);
    void add8(int8_t v) { addU8(static_cast<uint8_t>(v)); }
    void add16(int16_t v) { addU16(static_cast<uint16_t>(v)); }
    void add32(int32_t v) { addU32(static_cast<uint32_t>(v)); }
    void add64(int64_t v) { addU64(static_cast<uint64_t>(v)); }
    void addString(std::string_view v);

    const std::string& name() const { return m_name; }
    bool isWriteable() const { return m_writeable; }
    bool isCached() const { return m_caching; }
    // Works on a stream owned by a shared_ptr; otherwise shared_from_this() throws
    // std::bad_weak_ptr.
    FileStreamPtr asFileStream() { return shared_from_this(); }

    [[noreturn]] void throwError(std::string_view message, bool physfsError = false) const;

private:
    template <typename T> T getLE();
    template <typename T> void addLE(T v);

    std::vector<uint8_t> m_data;
    std::string m_name;
    // Null once cache() has loaded a read-only stream.
    PHYSFS_File* m_fileHandle{nullptr};
    // Index into m_data, used in cached mode and kept at or below its size.
    uint32_t m_pos{0};
    bool m_writeable{false};
    bool m_caching{false};
};
