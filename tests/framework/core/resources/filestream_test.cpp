/*
 * Checks binary file streams against real files in a temporary directory, in two modes: working
 * through the open file handle, and working on contents held in memory after cache(). The fixture
 * starts the global g_resources for each test and makes the directory its write directory, which
 * is searched too, so a file placed there by writeRaw can be opened by name. Round trips pair
 * writeAllWidths with expectAllWidths, and the two must keep the same order. Error texts are
 * compared in full where they are fixed and by prefix where a further reason follows.
 */
#include <cstring>
#include <limits>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <physfs.h>

#include "framework/core/resources/filestream.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/platform/tempdir.h"
#include "framework/stdext/exception.h"

using namespace testing_fs;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

class FileStreamTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_resources.init("test_resources");
        ASSERT_TRUE(g_resources.setWriteDir(m_dir.path().string()));
    }
    void TearDown() override { g_resources.terminate(); }

    std::string errorOf(const std::function<void()>& operation)
    {
        // Turns the outcome into a string, so one comparison checks both that an exception came
        // and what it says. Other exception types pass through and fail the test.
        try {
            operation();
        } catch (const stdext::exception& e) {
            return e.what();
        }
        return "no exception";
    }

    void writeRaw(const std::string& name, const std::string& bytes) { writeText(m_dir / name, bytes); }

    FileStreamPtr open(const std::string& name, bool cached)
    {
        FileStreamPtr stream = g_resources.openFile(name);
        // Cached here before anything is read, so both modes start at offset 0. Caching in
        // mid-file is covered by CachedReadsSeeksAndWrites.
        if (cached) stream->cache();
        return stream;
    }

    // As a member it outlives TearDown, so g_resources is shut down before this object is
    // destroyed.
    TempDir m_dir;
};

std::string u16le(uint16_t v)
{
    // Low byte first, like the length prefix of a stored string: 8192 is 0x2000 and gives the
    // bytes 00 20.
    return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
}

void writeAllWidths(FileStream& out)
{
    out.addU8(0xfe);
    out.addU16(0xbeef);
    out.addU32(0xdeadbeef);
    out.addU64(0x0123456789abcdefULL);
    // The minimums set just the sign bit of each width and the later -1 sets every bit, so a lost
    // sign or swapped bytes would show.
    out.add8(std::numeric_limits<int8_t>::min());
    out.add16(std::numeric_limits<int16_t>::min());
    out.add32(std::numeric_limits<int32_t>::min());
    out.add64(std::numeric_limits<int64_t>::min());
    out.add64(-1);
    out.addString("");
    out.addString("hello");
    out.addString(std::string(FileStream::MaxStringLength, 'x'));
}

void expectAllWidths(FileStream& in)
{
    EXPECT_EQ(0xfe, in.getU8());
    EXPECT_EQ(0xbeef, in.getU16());
    EXPECT_EQ(0xdeadbeefu, in.getU32());
    EXPECT_EQ(0x0123456789abcdefULL, in.getU64());
    EXPECT_EQ(std::numeric_limits<int8_t>::min(), in.get8());
    EXPECT_EQ(std::numeric_limits<int16_t>::min(), in.get16());
    EXPECT_EQ(std::numeric_limits<int32_t>::min(), in.get32());
    EXPECT_EQ(std::numeric_limits<int64_t>::min(), in.get64());
    EXPECT_EQ(-1, in.get64());
    EXPECT_EQ("", in.getString());
    EXPECT_EQ("hello", in.getString());
    EXPECT_EQ(std::string(FileStream::MaxStringLength, 'x'), in.getString());
    EXPECT_TRUE(in.eof());
}

} // namespace

TEST_F(FileStreamTest, RoundTripsEveryWidthInBothModes)
{
    for (const bool cachedWrite : {false, true}) {
        FileStreamPtr out = g_resources.createFile("widths.bin");
        if (cachedWrite) out->cache();
        writeAllWidths(*out);
        out->flush();
        out->close();

        const std::string bytes = readText(m_dir / "widths.bin");
        // The terms follow writeAllWidths: nine integers, then three strings with a two-byte
        // length each. "" takes 2 bytes and "hello" 2 + 5 = 7.
        ASSERT_EQ(1 + 2 + 4 + 8 + 1 + 2 + 4 + 8 + 8 + 2 + 7 + 2 + FileStream::MaxStringLength, bytes.size());
        // Little-endian on disk whatever the host.
        EXPECT_EQ(std::string("\xfe\xef\xbe\xef\xbe\xad\xde", 7), bytes.substr(0, 7));

        for (const bool cachedRead : {false, true}) {
            SCOPED_TRACE(testing::Message() << "cached write " << cachedWrite << ", cached read " << cachedRead);
            FileStreamPtr in = open("/widths.bin", cachedRead);
            expectAllWidths(*in);
        }
    }
}

TEST_F(FileStreamTest, StringLengthLimit)
{
    // All 8192 bytes are present, so the failure can come from the length alone. The longest
    // accepted string is covered by the round trip.
    writeRaw("big.bin", u16le(8192) + std::string(8192, 'y'));
    // The prefix promises ten bytes and three follow. The cached stream reports this with its own
    // fixed text, the handle with a reason after the prefix.
    writeRaw("short.bin", u16le(10) + "abc");
    writeRaw("empty-string.bin", u16le(0) + "z");

    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "handle");
        EXPECT_EQ("in file '/big.bin': [FileStream::getString] - Read failed because string is too big",
                  errorOf([&] { open("/big.bin", cached)->getString(); }));

        FileStreamPtr empty = open("/empty-string.bin", cached);
        EXPECT_EQ("", empty->getString());
        EXPECT_EQ('z', empty->getU8()) << "an empty string takes only its two length bytes";
    }
    EXPECT_EQ("in file '/short.bin': [FileStream::getString] - Read failed",
              errorOf([&] { open("/short.bin", true)->getString(); }));
    EXPECT_THAT(errorOf([&] { open("/short.bin", false)->getString(); }),
                StartsWith("in file '/short.bin': read failed: "));
}

TEST_F(FileStreamTest, CachedReadsSeeksAndWrites)
{
    std::string bytes(200, '\0');
    // Each byte holds its own offset, so a value read back tells where the stream stood.
    for (int i = 0; i < 200; ++i) bytes[i] = static_cast<char>(i);
    writeRaw("data.bin", bytes);

    FileStreamPtr in = g_resources.openFile("/data.bin");
    char skipped[100];
    ASSERT_EQ(100u, in->read(skipped, 1, 100));
    in->cache();
    EXPECT_EQ(100u, in->tell()) << "caching keeps the position already read";
    EXPECT_EQ(100, in->getU8());
    EXPECT_EQ(200u, in->size());

    in->seek(190);
    // From 190 ten bytes remain. Items of four bytes fit twice, so eight are copied, the position
    // becomes 198, and the two left are too few for getU32.
    char items[12] = {};
    EXPECT_EQ(2u, in->read(items, 4, 3)) << "only whole items are copied";
    EXPECT_EQ(198u, in->tell());
    EXPECT_EQ("in file '/data.bin': read failed", errorOf([&] { in->getU32(); }));
    EXPECT_EQ(198u, in->tell()) << "a failed read leaves the position";
    EXPECT_EQ(3u, in->read(nullptr, 0, 3)) << "empty items need no buffer";

    // Seeking to the size itself is allowed and means end of file; one past it is refused.
    in->seek(200);
    EXPECT_TRUE(in->eof());
    EXPECT_EQ("in file '/data.bin': seek failed", errorOf([&] { in->seek(201); }));

    FileStreamPtr out = g_resources.createFile("grown.bin");
    out->cache();
    out->addU16(0);
    // The two zero bytes end at offset 2. Four bytes written from offset 1 overwrite the second
    // zero and extend the data to 1 + 4 = 5.
    out->seek(1);
    out->write("abcd", 4);
    EXPECT_EQ(5u, out->size());
    out->flush();
    out->close();
    EXPECT_EQ(std::string("\0abcd", 5), readText(m_dir / "grown.bin"));
}

TEST_F(FileStreamTest, FailuresAreReportedNeverSwallowed)
{
    writeRaw("x.bin", "12");
    writeRaw("empty.bin", "");

    FileStreamPtr readOnly = g_resources.openFile("x.bin");
    EXPECT_EQ("in file '/x.bin': filestream is not writeable", errorOf([&] { readOnly->flush(); }));
    EXPECT_THAT(errorOf([&] { readOnly->write("ab", 2); }), StartsWith("in file '/x.bin': write failed: "));
    EXPECT_THAT(errorOf([&] { readOnly->addU32(1); }), StartsWith("in file '/x.bin': write failed: "));

    FileStreamPtr empty = g_resources.openFile("/empty.bin");
    // The four reads share one stream, so each must fail on its own even after earlier failures.
    for (const auto& read : std::vector<std::function<void()>>{[&] { empty->getU8(); }, [&] { empty->getU16(); },
                                                               [&] { empty->getU32(); }, [&] { empty->getU64(); }})
        EXPECT_THAT(errorOf(read), StartsWith("in file '/empty.bin': read failed: "));

    char buffer[4];
    EXPECT_EQ(2u, g_resources.openFile("/x.bin")->read(buffer, 1, 4)) << "handle mode returns the bytes read";
}

TEST_F(FileStreamTest, StreamsOutlivingTheFileSystemCloseQuietly)
{
    writeRaw("x.bin", "12");
    FileStreamPtr stream = g_resources.openFile("/x.bin");
    FileStreamPtr cached = g_resources.openFile("/x.bin");
    cached->cache();
    // TearDown terminates once more, so a second terminate() has to be harmless.
    g_resources.terminate();
    EXPECT_NO_THROW(stream.reset());
    EXPECT_EQ('1', cached->getU8()) << "a cached stream needs no file system";
    cached->close();
    // A closed stream counts as being at its end, although one byte was still unread.
    EXPECT_TRUE(cached->eof());
}
