/*
 * Decodes downloaded data held in memory, either one compressed stream into a string or the files
 * of an archive into a caller's writer. Archive work starts by binding libarchive's functions into
 * a table on first use, and each later call goes through that table. Every entry's name then
 * passes through the path mapping, which gives a path relative to the target or an empty string
 * that makes the entry be skipped. Remaining entries are read whole, checked against the size
 * limits and handed to the writer one at a time. Files written before a later failure are not
 * rolled back here.
 */
#include "framework/core/resources/unpacker.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <lzma.h>

#include "framework/core/logger.h"

namespace unpacker {

namespace {

// Size in bytes of the stack buffers through which both decoders pass their output.
constexpr std::size_t Step = 8192;

// Paths are compared and split at '/' only. On POSIX std::filesystem takes a backslash for an
// ordinary character, so "..\x" would pass as a single harmless-looking name if it were not
// converted first.
void replaceBackslashes(std::string& text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
}

// "." and ".." count as having no extension, as does a leading dot.
bool lastComponentHasExtension(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string_view last = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    if (last == "." || last == "..") return false;
    // The search starts at index 1 to pass over a leading dot: "a.lua" has an extension, ".git"
    // has none, and "data/" leaves an empty component, which has none either.
    return last.size() > 1 && last.find('.', 1) != std::string_view::npos;
}

// POSIX std::filesystem sees "C:/x" as a relative path, so the test for a leading '/' does not
// catch it. The cast matters because isalpha is undefined for negative char values.
bool startsWithDrive(const std::string& path)
{
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// libarchive and what it pulls in (XML, ICU, ACLs, nettle, lz4, bzip2) are loaded with the first
// archive instead of at every start-up: eight shared libraries fewer before the first frame.
#define ARCHIVE_FUNCTIONS(X)                                                                                           \
    X(read_new)                                                                                                        \
    X(read_free)                                                                                                       \
    X(read_support_format_zip)                                                                                         \
    X(read_support_format_rar)                                                                                         \
    X(read_support_format_rar5)                                                                                        \
    X(read_support_filter_all)                                                                                         \
    X(read_open_memory)                                                                                                \
    X(read_next_header)                                                                                                \
    X(read_data)                                                                                                       \
    X(read_data_skip)                                                                                                  \
    X(error_string)                                                                                                    \
    X(entry_pathname_utf8)                                                                                             \
    X(entry_pathname)                                                                                                  \
    X(entry_filetype)                                                                                                  \
    X(entry_size_is_set)                                                                                               \
    X(entry_size)

// One pointer per listed function, typed from the libarchive header, so that calls through the
// table are checked like direct ones. A function added to the list is declared here and bound in
// archiveLibrary() without further edits.
struct ArchiveLibrary
{
#define DECLARE_FUNCTION(name) decltype(&archive_##name) name{};
    ARCHIVE_FUNCTIONS(DECLARE_FUNCTION)
#undef DECLARE_FUNCTION
};

// Null, logged once, when the library or one of its functions is missing.
const ArchiveLibrary* archiveLibrary()
{
    // The static initialiser runs once, also when several threads arrive together. A failure is
    // kept as well, so a library that could not be loaded is not tried again until the program
    // restarts.
    static const std::optional<ArchiveLibrary> library = []() -> std::optional<ArchiveLibrary> {
        void* handle = dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            g_logger.error("Unable to load libarchive: {}", dlerror());
            return std::nullopt;
        }
        ArchiveLibrary functions;
        bool found = true;
// One missing symbol clears the flag for good, so a table that is handed out has no null pointers
// and callers need not test single functions.
#define BIND_FUNCTION(name)                                                                                            \
    functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(handle, "archive_" #name));                      \
    found = found && functions.name != nullptr;
        ARCHIVE_FUNCTIONS(BIND_FUNCTION)
#undef BIND_FUNCTION
        if (!found) {
            g_logger.error("Unable to load libarchive: a function is missing");
            dlclose(handle);
            return std::nullopt;
        }
        // The library stays loaded for the rest of the program.
        return functions;
    }();
    return library ? &*library : nullptr;
}

#undef ARCHIVE_FUNCTIONS

// libarchive may stop without a text for why; fmt refuses a null string.
const char* archiveError(const ArchiveLibrary* library, archive* reader)
{
    const char* text = library->error_string(reader);
    return text ? text : "libarchive gave no reason";
}

// Carries the table because read_free can be reached only through it. unique_ptr does not call the
// deleter for a null reader, so the library pointer may be null in that case.
struct ArchiveDeleter
{
    const ArchiveLibrary* library;
    void operator()(archive* reader) const { library->read_free(reader); }
};

} // namespace

// The input must not be the same string as the output, which is cleared before decoding. After a
// failure in mid-stream the output still holds what was decoded up to then, so callers must go by
// the return value.
bool decompressLzma(const std::string& input, std::string& output)
{
    lzma_stream stream = LZMA_STREAM_INIT;
    const lzma_ret init = lzma_auto_decoder(&stream, LzmaMemoryLimit, 0);
    if (init != LZMA_OK) {
        g_logger.error("Unable to initialize LZMA decoder: {}", static_cast<int>(init));
        return false;
    }
    output.clear();
    stream.next_in = reinterpret_cast<const uint8_t*>(input.data());
    stream.avail_in = input.size();

    uint8_t window[Step];
    for (;;) {
        stream.next_out = window;
        stream.avail_out = sizeof(window);
        // LZMA_FINISH tells the decoder that no more input will follow. A truncated stream
        // therefore ends in LZMA_BUF_ERROR once no progress is possible, instead of keeping this
        // loop running.
        const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
        if (ret != LZMA_OK && ret != LZMA_STREAM_END) {
            lzma_end(&stream);
            g_logger.error("LZMA decompression failed: {}", static_cast<int>(ret));
            return false;
        }
        const std::size_t produced = sizeof(window) - stream.avail_out;
        // Checked before the append, so the output never grows past the limit, however small the
        // input that expands to it.
        if (output.size() + produced > LzmaOutputLimit) {
            lzma_end(&stream);
            g_logger.error("LZMA decompression output exceeded limit ({} bytes)", LzmaOutputLimit);
            return false;
        }
        output.append(reinterpret_cast<const char*>(window), produced);
        if (ret == LZMA_STREAM_END) {
            lzma_end(&stream);
            return true;
        }
    }
}

// With stripping, root "data" maps "x/data/ui/a.lua" to "ui/a.lua"; without it the result is
// "data/ui/a.lua". The root may thus lie below other directories of the archive.
std::string archiveEntryPath(std::string entry, std::string root, bool stripRoot)
{
    replaceBackslashes(entry);
    replaceBackslashes(root);
    while (entry.starts_with("./")) entry.erase(0, 2);
    const std::size_t rootStart = root.find_first_not_of('/');
    root.erase(0, rootStart == std::string::npos ? root.size() : rootStart);
    // A root without an extension is taken for a directory and closed with '/', so that "data"
    // does not match "database/a". A root such as "init.lua" names a file and stays as it is.
    if (!root.empty() && !lastComponentHasExtension(root) && !root.ends_with('/')) root += '/';

    std::string relative;
    if (!root.empty()) {
        std::size_t at = 0;
        for (;; ++at) {
            at = entry.find(root, at);
            if (at == std::string::npos) return {};
            // A match counts only at the start of a component. For root "data/" the entry
            // "mydata/x/data/y" is passed over at index 2 and accepted at index 9.
            if (at == 0 || entry[at - 1] == '/') break;
        }
        relative = stripRoot ? entry.substr(at + root.size()) : entry.substr(at);
    } else {
        relative = entry;
        const std::size_t slash = entry.find('/');
        // With no root given, stripping drops the first component: "top/a/b.txt" becomes
        // "a/b.txt", while a bare "b.txt" is kept whole.
        if (stripRoot && slash != std::string::npos) relative = entry.substr(slash + 1);
    }
    if (relative.empty()) return {};

    // Normalising first folds inner ".." parts, so only the front needs a look: "a/../b" becomes
    // "b" and is accepted, "a/../../b" becomes "../b" and is refused.
    const std::string normal = std::filesystem::path(relative).lexically_normal().generic_string();
    if (normal.empty() || startsWithDrive(normal) || normal.front() == '/' || normal == "." || normal == ".." ||
        normal.starts_with("../"))
        return {};
    return normal;
}

// Skipped entries are no error, but an archive from which nothing was written returns false
// without a log line of its own. The writer sees entries in archive order, and one path occurring
// twice reaches it twice.
bool extractArchive(const std::string& name, std::string_view bytes, const std::string& archiveRoot, bool stripRoot,
                    const EntryWriter& write)
{
    const ArchiveLibrary* const library = archiveLibrary();
    const std::unique_ptr<archive, ArchiveDeleter> reader(library ? library->read_new() : nullptr,
                                                          ArchiveDeleter{library});
    if (!reader) {
        g_logger.error("Unable to initialize archive reader for '{}'", name);
        return false;
    }
    library->read_support_format_zip(reader.get());
    library->read_support_format_rar(reader.get());
    library->read_support_format_rar5(reader.get());
    library->read_support_filter_all(reader.get());
    // libarchive reads from this buffer without copying it, so the bytes must stay valid and
    // unchanged until the reader is freed.
    if (library->read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
        g_logger.error("Unable to open downloaded archive '{}': {}", name, archiveError(library, reader.get()));
        return false;
    }

    bool result = false;
    std::size_t total = 0;
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = library->read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const char* utf8 = library->entry_pathname_utf8(entry);
        // The UTF-8 form is null when the stored name cannot be converted; the raw name is used
        // then. With neither, the path is empty and the entry is skipped below.
        const char* plain = utf8 ? utf8 : library->entry_pathname(entry);
        const std::string path = plain ? plain : "";
        const bool isDirectory = path.ends_with('/') || path.ends_with('\\');
        // Links and devices have no bytes of their own to install.
        const auto type = library->entry_filetype(entry);
        // Type 0 means that the archive recorded no file type; such an entry is treated as a
        // regular file.
        const bool isRegular = type == 0 || type == AE_IFREG;
        const std::string relative = archiveEntryPath(path, archiveRoot, stripRoot);
        if (isDirectory || !isRegular || relative.empty()) {
            library->read_data_skip(reader.get());
            continue;
        }
        // A declared size over the limit ends the extraction before any of the entry is
        // decompressed.
        if (library->entry_size_is_set(entry) &&
            library->entry_size(entry) > static_cast<la_int64_t>(ArchiveEntryLimit)) {
            g_logger.error("Archive entry '{}' in '{}' exceeds the size limit ({} bytes)", path, name,
                           ArchiveEntryLimit);
            return false;
        }

        std::string data;
        char chunk[Step];
        for (;;) {
            const la_ssize_t got = library->read_data(reader.get(), chunk, sizeof(chunk));
            if (got == 0) break;
            if (got < 0) {
                g_logger.error("Unable to read archive entry '{}' from '{}': {}", path, name,
                               archiveError(library, reader.get()));
                return false;
            }
            // Sizes in headers can lie; count what really comes out.
            if (data.size() + static_cast<std::size_t>(got) > ArchiveEntryLimit ||
                total + data.size() + static_cast<std::size_t>(got) > ArchiveTotalLimit) {
                g_logger.error("Archive entry '{}' in '{}' exceeds the size limit ({} bytes)", path, name,
                               data.size() + static_cast<std::size_t>(got) > ArchiveEntryLimit ? ArchiveEntryLimit
                                                                                               : ArchiveTotalLimit);
                return false;
            }
            data.append(chunk, static_cast<std::size_t>(got));
        }
        // Only finished entries are added here; the check in the loop adds the current one itself.
        // After 900 MiB of finished entries, one of 200 MiB is stopped when the sum passes 1024
        // MiB.
        total += data.size();
        if (!write(relative, data)) return false;
        result = true;
    }
    // Only a proper end of the archive counts as success. Any other status that ended the loop, a
    // warning included, fails the call even though files may have been written.
    if (status != ARCHIVE_EOF) {
        g_logger.error("Unable to read archive '{}': {}", name, archiveError(library, reader.get()));
        return false;
    }
    return result;
}

} // namespace unpacker
