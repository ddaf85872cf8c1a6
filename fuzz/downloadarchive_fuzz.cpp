// A downloaded zip or rar archive as the updater extracts it: whatever the
// archive says, every entry handed on must be a plain relative path below the
// target and stay within the size limits. The first byte picks the archive root
// and whether it is stripped; with bit 3 set the rest is an entry name and a
// root, split at the first NUL, for the path rule alone.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/core/logger.h"
#include "framework/core/resources/unpacker.h"

namespace {

// Relative, no "..", no drive letter, no backslash: a name that stays below the target.
void checkPlain(const std::string& path)
{
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos) std::abort();
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') std::abort();
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        if (rest.substr(0, slash) == "..") std::abort();
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_logger.setLevel(Fw::LogFatal);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    static const char* const Roots[] = {"", "data", "data/", "/game/files/"};
    const uint8_t flags = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool stripRoot = flags & 1;

    if (flags & 8) {
        const std::size_t split = rest.find('\0');
        const std::string entry(rest.substr(0, split));
        const std::string root(split == std::string_view::npos ? std::string_view() : rest.substr(split + 1));
        if (entry.find('\0') == std::string::npos && root.find('\0') == std::string::npos) {
            const std::string path = unpacker::archiveEntryPath(entry, root, stripRoot);
            if (!path.empty()) checkPlain(path);
        }
        return 0;
    }

    std::size_t total = 0;
    unpacker::extractArchive("fuzz.zip", rest, Roots[(flags >> 1) & 3], stripRoot,
                             [&total](const std::string& path, const std::string& contents) {
                                 checkPlain(path);
                                 total += contents.size();
                                 if (contents.size() > unpacker::ArchiveEntryLimit ||
                                     total > unpacker::ArchiveTotalLimit)
                                     std::abort();
                                 return true;
                             });
    return 0;
}
