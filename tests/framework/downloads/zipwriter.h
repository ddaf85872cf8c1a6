#pragma once

// Zip archives written in memory through libarchive, as a download server would
// offer them: for the archive tests and the archive fuzz target's seeds.
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

namespace zipwriter {

struct Entry
{
    std::string path;
    std::string data; // a link's target for AE_IFLNK
    unsigned type = AE_IFREG;
};

// compression is "deflate" or "store". Empty when libarchive refuses the archive or an entry.
inline std::string zipOf(const std::vector<Entry>& entries, const char* compression = "deflate")
{
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    bool ok = archive_write_set_format_option(writer, "zip", "compression", compression) == ARCHIVE_OK;
    std::string out(1 << 20, '\0');
    std::size_t used = 0;
    ok = ok && archive_write_open_memory(writer, out.data(), out.size(), &used) == ARCHIVE_OK;
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, 0644);
        if (e.type == AE_IFLNK)
            archive_entry_set_symlink(entry, e.data.c_str());
        else
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        ok = ok && archive_write_header(writer, entry) == ARCHIVE_OK;
        if (ok && e.type == AE_IFREG && !e.data.empty()) archive_write_data(writer, e.data.data(), e.data.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    out.resize(ok ? used : 0);
    return out;
}

} // namespace zipwriter
