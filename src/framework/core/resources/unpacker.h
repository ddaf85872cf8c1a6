#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Decoding of downloaded data: xz/LZMA streams and zip/rar archives held in memory.
namespace unpacker {

// A single decode may not produce more than this.
constexpr std::size_t LzmaOutputLimit = 268435456;
// Decoder state (dictionary) a stream may ask for; the largest xz preset needs 64 MiB.
constexpr uint64_t LzmaMemoryLimit = 256ULL << 20;
constexpr std::size_t ArchiveEntryLimit = 268435456;
constexpr std::size_t ArchiveTotalLimit = 1073741824;

// Auto-detected xz or lzma-alone stream; false (logged) on bad data or over the limit.
bool decompressLzma(const std::string& input, std::string& output);

// The path an archive entry is written to, relative to the target; empty when the
// entry lies outside the root or would leave the target.
std::string archiveEntryPath(std::string entry, std::string root, bool stripRoot);

// Called for each file to write; false aborts the extraction.
using EntryWriter = std::function<bool(const std::string& relativePath, const std::string& data)>;

// Reads a zip or rar archive from memory and hands every regular file below the
// root to the writer. True only when at least one file was written. The name is
// used in log lines.
bool extractArchive(const std::string& name, std::string_view bytes, const std::string& archiveRoot, bool stripRoot,
                    const EntryWriter& write);

} // namespace unpacker
