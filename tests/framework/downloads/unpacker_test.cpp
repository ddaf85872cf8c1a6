/*
 * Checks xz decoding, the mapping of archive entry names to output paths, and the extraction of
 * zip archives, with the input built in memory. xzOf and xzZeros encode the streams, while zipOf
 * turns a list of entries into a zip. The extraction tests go through extract, whose callback
 * collects path and data pairs in the order they arrive, or pass their own callback to make the
 * writer fail. LogCapture holds the logged errors, so a test can tell a quiet refusal from a
 * reported one.
 */
#include <string>
#include <utility>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <lzma.h>

#include "framework/core/resources/unpacker.h"
#include "support/logcapture.h"
#include "zipwriter.h"

namespace {

// An xz stream of `size` zero bytes, fed in large steps so a quarter GiB stays quick.
std::string xzZeros(std::size_t size)
{
    lzma_stream stream = LZMA_STREAM_INIT;
    // Preset 0 and no integrity check keep the encoder cheap, as the size of the output matters
    // here and not the ratio.
    EXPECT_EQ(lzma_easy_encoder(&stream, 0, LZMA_CHECK_NONE), LZMA_OK);
    const std::string zeros(std::size_t{1} << 22, '\0');
    std::string out;
    std::vector<uint8_t> window(1 << 16);
    std::size_t left = size;
    for (;;) {
        // Input is refilled once the encoder has used up the last step. For 268435457 bytes that
        // makes 64 steps of 4 MiB and a last one of 1 byte.
        if (stream.avail_in == 0 && left > 0) {
            const std::size_t step = std::min(left, zeros.size());
            stream.next_in = reinterpret_cast<const uint8_t*>(zeros.data());
            stream.avail_in = step;
            left -= step;
        }
        stream.next_out = window.data();
        stream.avail_out = window.size();
        // left reaches 0 as the last step is handed over, so LZMA_FINISH begins with that input
        // still pending. From then on the refill above cannot run, which liblzma needs: input must
        // not grow after LZMA_FINISH.
        const lzma_ret ret = lzma_code(&stream, left == 0 ? LZMA_FINISH : LZMA_RUN);
        out.append(reinterpret_cast<const char*>(window.data()), window.size() - stream.avail_out);
        if (ret == LZMA_STREAM_END) break;
        EXPECT_EQ(ret, LZMA_OK);
        // EXPECT_EQ does not leave the function, so without this break a failing encoder would
        // keep the loop running.
        if (ret != LZMA_OK) break;
    }
    lzma_end(&stream);
    return out;
}

std::string xzOf(const std::string& data)
{
    // The bound is the worst case for this input size, so one call is enough and the string is cut
    // to the bytes used afterwards.
    std::string out(lzma_stream_buffer_bound(data.size()), '\0');
    std::size_t used = 0;
    EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(data.data()),
                                      data.size(), reinterpret_cast<uint8_t*>(out.data()), &used, out.size()),
              LZMA_OK);
    out.resize(used);
    return out;
}

TEST(Lzma, DecodesXzData)
{
    const std::string text = "sprite sheet bytes \x01\x02 repeated repeated repeated";
    // Old content shows that the decoder replaces the output instead of appending to it.
    std::string out = "stale";
    ASSERT_TRUE(unpacker::decompressLzma(xzOf(text), out));
    EXPECT_EQ(out, text);
}

TEST(Lzma, RejectsDataThatIsNotLzma)
{
    std::string out;
    EXPECT_FALSE(unpacker::decompressLzma("plain text, not a stream", out));
    // Half of a valid stream still has its header, so this fails later than the plain text above:
    // the stream never reaches its end.
    std::string truncated = xzOf(std::string(10000, 'q'));
    truncated.resize(truncated.size() / 2);
    EXPECT_FALSE(unpacker::decompressLzma(truncated, out));
}

TEST(Lzma, OutputLimitIsInclusive)
{
    std::string out;
    ASSERT_TRUE(unpacker::decompressLzma(xzZeros(unpacker::LzmaOutputLimit), out));
    EXPECT_EQ(out.size(), unpacker::LzmaOutputLimit);
    out = {};

    LogCapture log;
    // One byte over the limit must fail, and the message names the limit, not the size reached.
    EXPECT_FALSE(unpacker::decompressLzma(xzZeros(unpacker::LzmaOutputLimit + 1), out));
    ASSERT_FALSE(log.errors().empty());
    EXPECT_EQ(log.errors().back(), "LZMA decompression output exceeded limit (268435456 bytes)");
}

TEST(ArchiveEntryPath, RootStripAndTraversal)
{
    struct Case
    {
        const char* entry;
        const char* root;
        bool strip;
        const char* expected;
    };
    // An empty result means the entry is refused. The root matches whole path parts, so "kg" does
    // not match "pkg", and parts before the root are dropped even without strip. With an empty
    // root, strip removes the first directory but leaves a lone "single.txt" as it is. Backslashes
    // count as separators, and a climb such as "pkg/../../evil.txt" is refused even when strip
    // would remove its first part.
    const Case cases[] = {
        {"./pkg/data/a.txt", "pkg", true, "data/a.txt"},
        {"./pkg/data/a.txt", "pkg", false, "pkg/data/a.txt"},
        {"./pkg/data/a.txt", "kg", true, ""},
        {"x/pkg/data/a.txt", "/pkg", true, "data/a.txt"},
        {"x/pkg/data/a.txt", "pkg", false, "pkg/data/a.txt"},
        {"pkg\\data\\a.txt", "pkg\\", true, "data/a.txt"},
        {"pkg/readme.txt", "pkg/readme.txt", false, "pkg/readme.txt"},
        {"pkg/readme.txt", "pkg/readme.txt", true, ""},
        {"top/a/b.txt", "", true, "a/b.txt"},
        {"single.txt", "", true, "single.txt"},
        {"top/a/b.txt", "", false, "top/a/b.txt"},
        {"a/./b//c.txt", "", false, "a/b/c.txt"},
        {"../evil.txt", "", false, ""},
        {"a/../../evil.txt", "", false, ""},
        {"C:/evil.txt", "", false, ""},
        {"/etc/evil.txt", "", false, ""},
        {"\\etc\\evil.txt", "", false, ""},
        {"top/../../evil.txt", "", true, ""},
        {"pkg/../../evil.txt", "pkg", true, ""},
        {"a/..", "", false, ""},
        {"pkg/", "pkg", true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unpacker::archiveEntryPath(c.entry, c.root, c.strip), c.expected)
            << c.entry << " root '" << c.root << "' strip " << c.strip;
}

std::string zipOf(const std::vector<zipwriter::Entry>& entries)
{
    std::string zip = zipwriter::zipOf(entries);
    EXPECT_FALSE(zip.empty()) << "libarchive refused the archive";
    return zip;
}

using Written = std::vector<std::pair<std::string, std::string>>;

// The name "test.zip" is fixed because the expected log messages quote it. Results are appended,
// so a caller that extracts twice must clear written in between.
bool extract(const std::string& bytes, const std::string& root, bool strip, Written& written)
{
    return unpacker::extractArchive("test.zip", bytes, root, strip,
                                    [&](const std::string& path, const std::string& data) {
                                        written.emplace_back(path, data);
                                        return true;
                                    });
}

TEST(ExtractArchive, WritesFilesBelowTheRootAndSkipsTheRest)
{
    const std::string zip = zipOf({
        {"pkg/", "", AE_IFDIR},
        {"pkg/data/a.txt", "alpha"},
        {"pkg/b.bin", std::string("\0\1\2", 3)},
        {"other/c.txt", "outside the root"},
        {"pkg/../../evil.txt", "climbs out"},
        {"/abs/evil.txt", "absolute"},
        {"pkg/link", "/etc/passwd", AE_IFLNK},
    });
    LogCapture log;
    Written written;
    ASSERT_TRUE(extract(zip, "pkg", true, written));
    // The explicit length 3 keeps the zero byte at the front, where a plain literal would end at
    // once.
    EXPECT_EQ(written, (Written{{"data/a.txt", "alpha"}, {"b.bin", std::string("\0\1\2", 3)}}));
    EXPECT_TRUE(log.errors().empty());

    written.clear();
    ASSERT_TRUE(extract(zip, "", false, written));
    // Without a root the file under "other" is written too, while the directory, the link and the
    // two escaping paths are still left out.
    EXPECT_EQ(written, (Written{{"pkg/data/a.txt", "alpha"},
                                {"pkg/b.bin", std::string("\0\1\2", 3)},
                                {"other/c.txt", "outside the root"}}));
}

TEST(ExtractArchive, NothingToWriteIsFalseWithoutErrors)
{
    LogCapture log;
    Written written;
    // Two ways to end up with nothing: an archive of directories, and a file that lies outside the
    // root.
    EXPECT_FALSE(extract(zipOf({{"dir/", "", AE_IFDIR}, {"dir/sub/", "", AE_IFDIR}}), "", false, written));
    EXPECT_FALSE(extract(zipOf({{"other/a.txt", "x"}}), "pkg", true, written));
    EXPECT_TRUE(written.empty());
    EXPECT_TRUE(log.errors().empty());
}

TEST(ExtractArchive, BadArchivesAndWriterFailures)
{
    LogCapture log;
    Written written;
    EXPECT_FALSE(extract("this is not an archive at all", "", false, written));
    ASSERT_EQ(log.errors().size(), 1U);
    // The prefix alone is compared, since the rest of the message is libarchive's own text.
    EXPECT_TRUE(log.errors()[0].starts_with("Unable to open downloaded archive 'test.zip': ")) << log.errors()[0];

    // A local header cut short: libarchive stops with no text for why, which must not end the program.
    log.restart();
    // The length 30 must be given, as the zero bytes would otherwise end the string after 8
    // characters.
    const std::string cut(
        "PK\x03\x04\x0a\xff\xff\xff\x00\x00\x00\x01\xf1\xff\xff\xff\x26\xfc\x7f\x00\x00\x01\x00\x00\x00"
        "\x00\x00\x00\x00\x00",
        30);
    EXPECT_FALSE(extract(cut, "", false, written));
    ASSERT_EQ(log.errors().size(), 1U);
    EXPECT_EQ(log.errors()[0], "Unable to read archive 'test.zip': libarchive gave no reason");

    const std::string zip = zipOf({{"a.txt", "1"}, {"b.txt", "2"}});
    int calls = 0;
    // A writer that returns false stops the extraction, so the second file is never offered.
    EXPECT_FALSE(unpacker::extractArchive("test.zip", zip, "", false, [&](const std::string&, const std::string&) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1);
}

TEST(ExtractArchive, EntryOverTheSizeLimitIsRefused)
{
    // Zeros deflate to a small archive, so the limit is reached without a large download.
    const std::string zip =
        zipOf({{"small.txt", "ok"}, {"huge.bin", std::string(unpacker::ArchiveEntryLimit + 1, '\0')}});
    ASSERT_LT(zip.size(), std::size_t{1} << 20);
    LogCapture log;
    Written written;
    EXPECT_FALSE(extract(zip, "", false, written));
    // Files before the oversized entry have already reached the writer when the extraction fails,
    // so false does not mean that nothing was written.
    EXPECT_EQ(written, (Written{{"small.txt", "ok"}}));
    ASSERT_EQ(log.errors().size(), 1U);
    EXPECT_EQ(log.errors()[0], "Archive entry 'huge.bin' in 'test.zip' exceeds the size limit (268435456 bytes)");
}

} // namespace
