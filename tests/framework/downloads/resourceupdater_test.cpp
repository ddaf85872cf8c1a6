/*
 * Runs the updater against real directories and an in-memory table of downloads. Files, archives
 * and executables come from that table through the lookup that the fixture registers, and are
 * installed when a signature stored beside them verifies with the update public key. The tests
 * then read the disk directly and compare the logged errors, often in full and in order. The
 * resource manager, the work directory and the current directory are shared by the whole suite, so
 * a test that disturbs them must put them back.
 */
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <physfs.h>
#include <unistd.h>

#include "framework/core/config.h"
#include "framework/core/configmanager.h"
#include "framework/core/crypt.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/core/resources/resourceupdater.h"
#include "support/logcapture.h"

namespace fs = std::filesystem;

namespace {

// A missing file reads as an empty string, so comparing with expected text also proves that the
// file exists.
std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Writes past the resource manager, which therefore learns nothing of the change. The checksum
// tests depend on that.
void writeRealFile(const fs::path& path, const std::string& data)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

struct KeyDeleter
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;

KeyPtr newSigningKey()
{
    return KeyPtr(EVP_EC_gen("P-256"));
}

// Gives the public half in the text form that the updater is configured with.
std::string publicPem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    EXPECT_EQ(PEM_write_bio_PUBKEY(bio, key), 1);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The data still belongs to the BIO, so it is copied before the BIO is freed.
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

std::string sign(EVP_PKEY* key, const std::string& data)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EXPECT_EQ(EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key), 1);
    std::size_t size = 0;
    // With no buffer the call just reports the largest size a signature can have.
    EXPECT_EQ(EVP_DigestSign(ctx, nullptr, &size, reinterpret_cast<const unsigned char*>(data.data()), data.size()), 1);
    std::string signature(size, '\0');
    EXPECT_EQ(EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size,
                             reinterpret_cast<const unsigned char*>(data.data()), data.size()),
              1);
    // An ECDSA signature varies in length and may be shorter than that maximum. Spare zero bytes
    // at its end would be part of the signature handed to the updater.
    signature.resize(size);
    EVP_MD_CTX_free(ctx);
    return signature;
}

// Builds a zip in memory. Names go in as they are given, so a test can include one that climbs out
// of its directory.
std::string zipOf(const std::map<std::string, std::string>& files)
{
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    // The buffer does not grow: the finished archive, headers included, has to fit into 64 KiB.
    std::string out(1 << 16, '\0');
    std::size_t used = 0;
    archive_write_open_memory(writer, out.data(), out.size(), &used);
    for (const auto& [path, data] : files) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, path.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The header states the size, so it must be set before the header is written and match the
        // data that follows.
        archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
        archive_write_header(writer, entry);
        archive_write_data(writer, data.data(), data.size());
        archive_entry_free(entry);
    }
    // Closing writes the zip's central directory, so the used size is final only afterwards.
    archive_write_close(writer);
    archive_write_free(writer);
    out.resize(used);
    return out;
}

std::string xzOf(const std::string& data)
{
    // The bound is the worst case for this input, so the encoder cannot run out of room; the
    // string is then cut to what was used.
    std::string out(lzma_stream_buffer_bound(data.size()), '\0');
    std::size_t used = 0;
    lzma_easy_buffer_encode(1, LZMA_CHECK_CRC32, nullptr, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                            reinterpret_cast<uint8_t*>(out.data()), &used, out.size());
    out.resize(used);
    return out;
}

// A work directory holding init.lua as the current directory, a separate write
// directory, an executable in the work directory and an in-memory download table.
class ResourceUpdaterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_root = fs::temp_directory_path() / fmt::format("lumora-updater-{}", ::getpid());
        fs::remove_all(s_root);
        s_work = s_root / "work";
        // The start script has to exist before discoverWorkDir looks for it, and the old current
        // directory is saved before it is left.
        writeRealFile(s_work / "init.lua", "-- start");
        s_savedCwd = fs::current_path();
        fs::current_path(s_work);
        g_resources.init("test_downloads");
        ASSERT_TRUE(g_resources.discoverWorkDir("init.lua"));
    }
    static void TearDownTestSuite()
    {
        g_resources.terminate();
        // The process must step out of the work directory before that directory is deleted.
        fs::current_path(s_savedCwd);
        fs::remove_all(s_root);
    }

    void SetUp() override
    {
        // A number of its own gives each test an empty write directory. The work directory is not
        // renewed, so files installed there stay for the tests that follow.
        m_write = s_root / fmt::format("write-{}", ++s_count);
        fs::create_directories(m_write);
        ASSERT_TRUE(g_resources.setWriteDir(m_write.string()));
        m_executable = s_work / "lumora";
        // Written again for each test, as one of them changes the executable.
        writeRealFile(m_executable, "running program");
        g_resources.setExecutablePath(m_executable.string());
        // The lookup reads this fixture's table, so entries added later in a test are seen. It
        // returns null for an unknown key, which the updater takes as not downloaded.
        g_resources.setDownloadedFileLookup([this](const std::string& key) -> ResourceManager::DownloadedFile {
            const auto it = m_downloads.find(key);
            return it == m_downloads.end() ? nullptr : std::make_shared<const std::string>(it->second);
        });
        m_key = newSigningKey();
        g_resourceUpdater.setUpdatePublicKey(publicPem(m_key.get()));
        // Comes last, so errors logged while setting up do not count.
        m_log.restart();
    }
    void TearDown() override
    {
        // The lookup holds a pointer to this fixture, which is gone after the test, so it must not
        // stay registered.
        g_resources.setDownloadedFileLookup(nullptr);
        g_resourceUpdater.setUpdatePublicKey({});
    }

    // Stores the data and, under the same name with .sig added, a signature made with the key that
    // the updater trusts. Overwriting one of the two afterwards gives a download that must be
    // refused.
    void addSigned(const std::string& name, const std::string& data)
    {
        m_downloads[name] = data;
        m_downloads[name + ".sig"] = sign(m_key.get(), data);
    }
    std::vector<std::string> errors() const { return m_log.errors(); }

    // Static because the directories outlive the single fixture objects, as does the counter.
    static inline fs::path s_root, s_work, s_savedCwd;
    static inline int s_count = 0;
    fs::path m_write, m_executable;
    std::map<std::string, std::string> m_downloads;
    KeyPtr m_key;
    LogCapture m_log;
};

TEST(DownloadKey, NamesTheSameEntry)
{
    // Slashes of both kinds are treated alike, and a leading slash and a downloads directory in
    // front are dropped. The bare word downloads has nothing behind it and stays a name.
    const std::pair<const char*, const char*> cases[] = {
        {"/downloads/x.bin", "x.bin"},     {"downloads\\x.bin", "x.bin"}, {"x.bin", "x.bin"},
        {"/downloads/a/b.zip", "a/b.zip"}, {"downloads", "downloads"},    {"downloads//a", "a"},
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(ResourceUpdater::downloadKey(name), key) << name;
}

TEST_F(ResourceUpdaterTest, WritesDownloadedFilesPlainAndLzma)
{
    addSigned("a/plain.txt", "plain bytes");
    // The signature covers the packed bytes as they were downloaded, not what comes out of them.
    addSigned("packed.xz", xzOf("unpacked bytes"));
    EXPECT_TRUE(g_resourceUpdater.writeDownloadedFile("/downloads/a/plain.txt", "/data/plain.txt", false));
    // Backslashes in the target count as separators, and missing directories on the way are
    // created.
    EXPECT_TRUE(g_resourceUpdater.writeDownloadedFile("packed.xz", "data\\sub\\unpacked.bin", true));
    EXPECT_EQ(readFile(m_write / "data/plain.txt"), "plain bytes");
    EXPECT_EQ(readFile(m_write / "data/sub/unpacked.bin"), "unpacked bytes");

    // The signature is good, so it is the unpacking that fails. It must not leave an empty or
    // partial target behind.
    EXPECT_FALSE(g_resourceUpdater.writeDownloadedFile("a/plain.txt", "data/not-lzma.bin", true));
    EXPECT_FALSE(fs::exists(m_write / "data/not-lzma.bin"));
    EXPECT_FALSE(g_resourceUpdater.writeDownloadedFile("missing.txt", "data/missing.txt", false));
    EXPECT_EQ(errors().back(), "Cannot find downloaded file 'missing.txt'");
}

TEST_F(ResourceUpdaterTest, ExtractsArchivesIntoTheTargetDirectory)
{
    // The third entry climbs out of the target. It is left out while the rest of the archive is
    // still extracted and the call succeeds.
    addSigned("pack.zip", zipOf({{"pkg/a.txt", "A"}, {"pkg/sub/b.txt", "B"}, {"pkg/../../evil.txt", "E"}}));
    // Has no signature, yet the error below speaks of an empty archive, so emptiness is checked
    // before the signature.
    m_downloads["empty.zip"] = "";
    ASSERT_TRUE(g_resourceUpdater.extractDownloadedArchive("/downloads/pack.zip", "/mods/", "pkg", true));
    EXPECT_EQ(readFile(m_write / "mods/a.txt"), "A");
    EXPECT_EQ(readFile(m_write / "mods/sub/b.txt"), "B");
    // Joined to mods, the bad entry would land in the suite's root if pkg is stripped first, and
    // in the write directory if it is not. Both places are checked.
    EXPECT_FALSE(fs::exists(s_root / "evil.txt"));
    EXPECT_FALSE(fs::exists(m_write / "evil.txt"));

    EXPECT_FALSE(g_resourceUpdater.extractDownloadedArchive("empty.zip", "mods", "", false));
    EXPECT_EQ(errors().back(), "Downloaded archive 'empty.zip' is empty");
    EXPECT_FALSE(g_resourceUpdater.extractDownloadedArchive("none.zip", "mods", "", false));
    EXPECT_EQ(errors().back(), "Cannot find downloaded archive 'none.zip'");
}

TEST_F(ResourceUpdaterTest, WorkDirFormsRestoreTheWriteDirAndMountTheWorkDir)
{
    addSigned("pack.zip", zipOf({{"top/w.txt", "W"}}));
    addSigned("f.txt", "F");
    // The empty target is the work directory itself, and the entry loses its top directory:
    // top/w.txt arrives as w.txt.
    ASSERT_TRUE(g_resourceUpdater.extractDownloadedArchiveToWorkDir("pack.zip", "", "", true));
    ASSERT_TRUE(g_resourceUpdater.writeDownloadedFileToWorkDir("f.txt", "f.txt", false));
    EXPECT_EQ(readFile(s_work / "w.txt"), "W");
    EXPECT_EQ(readFile(s_work / "f.txt"), "F");
    // For the install the work directory takes the place of the write directory; the former one
    // must be back afterwards.
    EXPECT_EQ(g_resources.getWriteDir(), m_write.string());
    ASSERT_FALSE(g_resources.getSearchPaths().empty());
    // The work directory stands first in the search path, so a new file is found before one of the
    // same name elsewhere.
    EXPECT_EQ(g_resources.getSearchPaths().front(), g_resources.getWorkDir());
    EXPECT_EQ(g_resources.readFileContents("/w.txt"), "W");
}

TEST_F(ResourceUpdaterTest, UpdateFilesInstallsOnlyVerifiedFiles)
{
    // A sound signature, but from a key that the updater does not know.
    const KeyPtr forger = newSigningKey();
    addSigned("a.txt", "signed a");
    addSigned("b/c.txt", "signed c");
    m_downloads["forged.lua"] = "forged";
    m_downloads["forged.lua.sig"] = sign(forger.get(), "forged");
    addSigned("tampered.lua", "original");
    // Replaces the data and keeps the signature of the original.
    m_downloads["tampered.lua"] = "changed after signing";
    m_downloads["unsigned.lua"] = "no signature";

    g_resourceUpdater.updateFiles(
        {"/a.txt", "b/c.txt", "forged.lua", "tampered.lua", "unsigned.lua", "absent.lua", "../escape.lua"});
    EXPECT_EQ(readFile(s_work / "a.txt"), "signed a");
    EXPECT_EQ(readFile(s_work / "b/c.txt"), "signed c");
    for (const char* refused : {"forged.lua", "tampered.lua", "unsigned.lua", "absent.lua"})
        EXPECT_FALSE(fs::exists(s_work / refused)) << refused;
    EXPECT_FALSE(fs::exists(s_root / "escape.lua"));

    // The order shows the stages. The unsafe name comes last in the list but is logged first, and
    // the absent file is logged before the forged one that stands ahead of it. So names are
    // checked first, then the downloads are looked up, and signatures follow.
    const std::vector<std::string> expected = {
        "Cannot update file with an unsafe name: ../escape.lua",
        "Cannot find file: absent.lua in downloads",
        "Cannot install file forged.lua: the signature does not verify",
        "Cannot install file tampered.lua: the signature does not verify",
        "Cannot install file unsigned.lua: its signature 'unsigned.lua.sig' is not among the downloads",
    };
    EXPECT_EQ(errors(), expected);
    EXPECT_EQ(g_resources.getWriteDir(), m_write.string());
    EXPECT_EQ(g_resources.getSearchPaths().front(), g_resources.getWorkDir());
}

TEST_F(ResourceUpdaterTest, NothingIsInstalledWithoutAConfiguredKey)
{
    addSigned("k.txt", "signed");
    addSigned("client", "new program");
    g_resourceUpdater.setUpdatePublicKey({});
    g_resourceUpdater.updateFiles({"k.txt"});
    g_resourceUpdater.updateExecutable("client");
    EXPECT_FALSE(fs::exists(s_work / "k.txt"));
    // A new executable would be called lumora- and a number, after the running program and not
    // after the download.
    for (const auto& entry : fs::directory_iterator(s_work))
        EXPECT_FALSE(entry.path().filename().string().starts_with("lumora-")) << entry.path();
    EXPECT_EQ(errors(),
              (std::vector<std::string>{"Cannot install file k.txt: no update public key is configured",
                                        "Cannot install executable client: no update public key is configured"}));
}

// Without setUpdatePublicKey the key comes from the work directory's own config.ini,
// never from the settings or a config.ini that the write directory holds.
TEST_F(ResourceUpdaterTest, TheKeyComesOnlyFromTheWorkDirConfiguration)
{
    addSigned("from-config.txt", "signed");
    g_resourceUpdater.setUpdatePublicKey({});
    std::string pem = publicPem(m_key.get());
    std::string config = "[update]\npublicKey = ";
    // Puts the key into one ini value by indenting its lines after the first, which makes them
    // continuations. The loop relies on the newline that ends each PEM line: without a final one,
    // find would give npos, end + 1 would be 0 and the loop would start over.
    for (std::size_t start = 0; start < pem.size();) {
        const std::size_t end = pem.find('\n', start);
        config += (start == 0 ? "" : "  ") + pem.substr(start, end - start) + "\n";
        start = end + 1;
    }
    // This file and the setting below hold the right key, so the refusal can have no other cause
    // than the place where the key stands.
    ASSERT_TRUE(g_resources.writeFileContents("/config.ini", config));
    ASSERT_TRUE(g_resources.writeFileContents("/updater-settings.klml", "greeting: hello\n"));
    const ConfigPtr settings = g_configs.loadSettings("/updater-settings.klml");
    ASSERT_TRUE(settings);
    settings->setValue("updatePublicKey", pem);
    g_resourceUpdater.updateFiles({"from-config.txt"});
    EXPECT_FALSE(fs::exists(s_work / "from-config.txt"));
    EXPECT_EQ(errors(),
              (std::vector<std::string>{"Cannot install file from-config.txt: no update public key is configured"}));
    // The configuration manager outlives the test, so the setting is taken out again.
    settings->remove("updatePublicKey");

    // The same section now stands in the work directory, behind another one. Nothing is reloaded
    // by hand, so the failed attempt before must not have fixed the answer for later calls.
    writeRealFile(s_work / "config.ini", "[graphics]\nmaxAtlasSize=4096\n" + config);
    m_log.restart();
    g_resourceUpdater.updateFiles({"from-config.txt"});
    // Left in place, the file would supply a key to the tests that count on having none.
    fs::remove(s_work / "config.ini");
    EXPECT_EQ(readFile(s_work / "from-config.txt"), "signed");
    EXPECT_TRUE(errors().empty()) << m_log.all();
}

// Every install of downloaded content needs its verified signature; targets that
// would leave their directory are refused, not clamped.
TEST_F(ResourceUpdaterTest, DownloadedContentIsInstalledOnlyWhenSigned)
{
    const KeyPtr forger = newSigningKey();
    m_downloads["init.lua"] = "evil()";
    m_downloads["forged.zip"] = zipOf({{"init.lua", "evil()"}});
    m_downloads["forged.zip.sig"] = sign(forger.get(), m_downloads["forged.zip"]);
    // Both good downloads are signed, so in the cases that use them the target is the one reason
    // for refusal.
    addSigned("good.txt", "good");
    addSigned("good.zip", zipOf({{"g.txt", "good"}}));

    using Install = std::function<bool()>;
    // Each case names its route, from the updater's four calls to the resource manager's own, and
    // the one error it must log.
    const struct
    {
        const char* name;
        Install install;
        std::string error;
    } cases[] = {
        {"unsigned file into the work dir",
         [] { return g_resourceUpdater.writeDownloadedFileToWorkDir("init.lua", "init.lua", false); },
         "Cannot install downloaded file 'init.lua': its signature 'init.lua.sig' is not among the downloads"},
        {"unsigned file into the write dir",
         [] { return g_resourceUpdater.writeDownloadedFile("/downloads/init.lua", "init.lua", false); },
         "Cannot install downloaded file '/downloads/init.lua': its signature 'init.lua.sig' is not among the "
         "downloads"},
        {"forged archive into the work dir",
         [] { return g_resourceUpdater.extractDownloadedArchiveToWorkDir("forged.zip", "", "", false); },
         "Cannot install downloaded archive 'forged.zip': the signature does not verify"},
        {"forged archive into the write dir",
         [] { return g_resources.extractDownloadedZip("forged.zip", "", "", false); },
         "Cannot install downloaded archive 'forged.zip': the signature does not verify"},
        {"file target leaving the directory",
         [] { return g_resourceUpdater.writeDownloadedFile("good.txt", "a/../../init.lua", false); },
         "Cannot install downloaded file 'good.txt': the target 'a/../../init.lua' leaves its directory"},
        {"archive target leaving the directory",
         [] { return g_resourceUpdater.extractDownloadedArchiveToWorkDir("good.zip", "../", "", false); },
         "Cannot install downloaded archive 'good.zip': the target '../' leaves its directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting afresh makes the comparison below prove that the case logs exactly one error.
        m_log.restart();
        EXPECT_FALSE(c.install());
        EXPECT_EQ(errors(), std::vector<std::string>{c.error});
    }
    EXPECT_EQ(readFile(s_work / "init.lua"), "-- start");
    EXPECT_FALSE(fs::exists(m_write / "init.lua"));
    // This is where a/../../init.lua leads from the write directory; the next check does the same
    // for the target ../ from the work directory.
    EXPECT_FALSE(fs::exists(s_root / "init.lua"));
    EXPECT_FALSE(fs::exists(s_root / "g.txt"));

    g_resourceUpdater.setUpdatePublicKey({});
    m_log.restart();
    EXPECT_FALSE(g_resourceUpdater.writeDownloadedFile("good.txt", "good.txt", false));
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "Cannot install downloaded file 'good.txt': no update public key is configured"});
    EXPECT_FALSE(fs::exists(m_write / "good.txt"));
}

// The new copy is for the next start: the work directory is left unmounted.
TEST_F(ResourceUpdaterTest, UpdateExecutableWritesANewerCopy)
{
    // Taken in whole seconds, as the number in the new file's name is compared with it.
    const auto before =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    addSigned("bin/client", "new program");
    g_resourceUpdater.updateExecutable("/bin/client");

    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(s_work))
        if (entry.path().filename().string().starts_with("lumora-")) copies.push_back(entry.path());
    ASSERT_EQ(copies.size(), 1U);
    // The prefix lumora- has seven characters; the number begins behind it.
    const long long stamp = std::stoll(copies[0].filename().string().substr(7));
    EXPECT_GE(stamp, before);
    EXPECT_EQ(readFile(copies[0]), "new program");
    // The copy must be executable, or the next start could not run it.
    EXPECT_EQ(fs::status(copies[0]).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(readFile(m_executable), "running program");
    // No partly written file may remain under a temporary name.
    for (const auto& entry : fs::directory_iterator(s_work))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
    EXPECT_TRUE(m_log.contains("Updating binary file: " + copies[0].filename().string())) << m_log.all();
    EXPECT_EQ(g_resources.getWriteDir(), m_write.string());
    // PhysicsFS gives null for a directory that is not in the search path.
    EXPECT_EQ(PHYSFS_getMountPoint(g_resources.getWorkDir().c_str()), nullptr);
    EXPECT_FALSE(g_resources.fileExists("/init.lua"));

    // Restores what the following tests share: no second executable, and the work directory
    // mounted again.
    fs::remove(copies[0]);
    ASSERT_TRUE(g_resources.addSearchPath(g_resources.getWorkDir(), true));
}

TEST_F(ResourceUpdaterTest, UpdateExecutableRefusesForgedDownloads)
{
    m_downloads["client"] = "evil program";
    // The temporary key lives until the end of the statement, so its raw pointer is still valid
    // while sign uses it.
    m_downloads["client.sig"] = sign(newSigningKey().get(), "evil program");
    g_resourceUpdater.updateExecutable("client");
    EXPECT_EQ(errors().back(), "Cannot install executable client: the signature does not verify");

    m_downloads.erase("client.sig");
    g_resourceUpdater.updateExecutable("client");
    EXPECT_EQ(errors().back(),
              "Cannot install executable client: its signature 'client.sig' is not among the downloads");
    for (const auto& entry : fs::directory_iterator(s_work))
        EXPECT_FALSE(entry.path().filename().string().starts_with("lumora-")) << entry.path();
}

// As every work-directory write: when the work directory cannot be the write
// directory, that is logged and nothing is written anywhere.
TEST_F(ResourceUpdaterTest, UpdateExecutableWritesNothingWithoutTheWorkDir)
{
    addSigned("client", "new program");
    const fs::path moved = s_root / "work-moved";
    // With the directory gone from its path, it can no longer be made the write directory.
    fs::rename(s_work, moved);
    g_resourceUpdater.updateExecutable("client");
    // Moved back before the first assertion, since a failing ASSERT returns at once and would
    // leave the later tests without a work directory.
    fs::rename(moved, s_work);

    ASSERT_FALSE(errors().empty());
    // rfind from position 0 checks just the start of the message; the reason behind it comes from
    // the library and is not compared.
    EXPECT_EQ(errors().back().rfind("Unable to set write directory '" + g_resources.getWorkDir() + "': ", 0), 0U)
        << m_log.all();
    EXPECT_EQ(g_resources.getWriteDir(), m_write.string());
    EXPECT_TRUE(fs::is_empty(m_write));
    for (const auto& entry : fs::directory_iterator(s_work))
        EXPECT_FALSE(entry.path().filename().string().starts_with("lumora-")) << entry.path();
}

TEST_F(ResourceUpdaterTest, UpdateExecutableEndsTheProcessWhenItCannotGoOn)
{
    // In this style the child process runs the test binary anew instead of going on from a fork.
    // Its suite setup therefore makes its own directory, as the name contains the process id.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    addSigned("client", "new program");
    // The name is judged before the lookup: x is not in the table either, but the message is not
    // the one for a missing download.
    EXPECT_EXIT(g_resourceUpdater.updateExecutable("/x"), ::testing::ExitedWithCode(255),
                "FATAL ERROR: Invalid executable name");
    EXPECT_EXIT(g_resourceUpdater.updateExecutable("/bin/absent"), ::testing::ExitedWithCode(255),
                "FATAL ERROR: Cannot find executable: bin/absent in downloads");
    // PhysicsFS refuses a ':' in a file name.
    g_resources.setExecutablePath((s_work / "bad:name").string());
    // The new name takes its base from the executable path, so the bad character there spoils the
    // file to be opened. The download itself is properly signed.
    EXPECT_EXIT(g_resourceUpdater.updateExecutable("client"), ::testing::ExitedWithCode(255),
                "FATAL ERROR: Can't open bad:name-[0-9]+ for writing: .+");
}

TEST_F(ResourceUpdaterTest, UpdateFilesGoesOnPastAFileItCannotWrite)
{
    // A plain file stands where a directory is needed, so blocker/x.txt cannot be created although
    // its signature is good.
    writeRealFile(s_work / "blocker", "a plain file");
    addSigned("blocker/x.txt", "x");
    addSigned("after.txt", "after");
    g_resourceUpdater.updateFiles({"blocker/x.txt", "after.txt"});
    EXPECT_EQ(readFile(s_work / "after.txt"), "after");
    EXPECT_EQ(readFile(s_work / "blocker"), "a plain file");
    const std::vector<std::string> logged = errors();
    // back() on an empty list is undefined, so the test stops here if nothing was logged.
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(), "Cannot write file: blocker/x.txt");
    // Removed because the work directory is shared with the other tests.
    fs::remove(s_work / "blocker");
    fs::remove(s_work / "after.txt");
}

TEST(VerifySignature, RejectsBadKeysAndSignatures)
{
    const KeyPtr key = newSigningKey();
    const std::string pem = publicPem(key.get());
    std::string error;
    // The verifier is static and takes the key as text, so it needs neither downloads nor a
    // configured key. The error text is filled in for the caller to report.
    EXPECT_TRUE(ResourceUpdater::verifySignature("data", sign(key.get(), "data"), pem, error)) << error;
    EXPECT_FALSE(ResourceUpdater::verifySignature("data", "", pem, error));
    EXPECT_FALSE(ResourceUpdater::verifySignature("data", sign(key.get(), "data"), "not a pem", error));
    EXPECT_TRUE(error.starts_with("the update public key cannot be read")) << error;

    // Ed25519 does its own hashing and refuses a separate digest, unlike the P-256 keys above. The
    // verifier must tell the two kinds apart by the key alone.
    const KeyPtr edKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ASSERT_EQ(EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, edKey.get()), 1);
    // An Ed25519 signature is always 64 bytes long, so no call is needed to ask for its size.
    unsigned char signature[64];
    std::size_t size = sizeof(signature);
    ASSERT_EQ(EVP_DigestSign(ctx, signature, &size, reinterpret_cast<const unsigned char*>("data"), 4), 1);
    EVP_MD_CTX_free(ctx);
    EXPECT_TRUE(ResourceUpdater::verifySignature(
        "data", std::string_view(reinterpret_cast<const char*>(signature), size), publicPem(edKey.get()), error))
        << error;
}

TEST_F(ResourceUpdaterTest, ChecksumsAreCachedUntilTheFileIsWritten)
{
    writeRealFile(s_work / "sum.txt", "abc");
    EXPECT_EQ(g_resourceUpdater.fileChecksum("/sum.txt"), "352441c2");
    // Changed behind the manager's back, so the old checksum is still given. This is the price of
    // not reading the file again.
    writeRealFile(s_work / "sum.txt", "changed on disk");
    EXPECT_EQ(g_resourceUpdater.fileChecksum("/sum.txt"), "352441c2");

    addSigned("sum.txt", "new");
    // An install through the updater drops the cached value, and the next call computes it from
    // the new content.
    ASSERT_TRUE(g_resourceUpdater.writeDownloadedFileToWorkDir("sum.txt", "sum.txt", false));
    EXPECT_EQ(g_resourceUpdater.fileChecksum("/sum.txt"), g_crypt.crc32("new", false));
    // A missing file gives an empty string and no exception, as do the SHA-256 calls below, also
    // for a name that leaves the work directory.
    EXPECT_EQ(g_resourceUpdater.fileChecksum("/no/such/file"), "");

    const std::map<std::string, std::string> all = g_resourceUpdater.filesChecksums();
    // Keys are virtual paths with a leading slash. The check comes first because at() throws for
    // an absent key.
    ASSERT_TRUE(all.contains("/sum.txt"));
    EXPECT_EQ(all.at("/sum.txt"), g_crypt.crc32("new", false));
    EXPECT_EQ(all.at("/init.lua"), g_crypt.crc32("-- start", false));

    EXPECT_EQ(g_resourceUpdater.fileSha256("/sum.txt"), g_crypt.sha256("new"));
    EXPECT_EQ(g_resourceUpdater.fileSha256InWorkDir("sum.txt"), g_crypt.sha256("new"));
    EXPECT_EQ(g_resourceUpdater.fileSha256("/no/such/file"), "");
    EXPECT_EQ(g_resourceUpdater.fileSha256InWorkDir("../escape"), "");
}

TEST_F(ResourceUpdaterTest, ResourceManagerWritesDropCachedChecksums)
{
    writeRealFile(s_work / "cached.txt", "abc");
    EXPECT_EQ(g_resources.fileChecksum("/cached.txt"), "352441c2");
    // The same rule for a write that does not pass through the updater: the cache must follow the
    // resource manager's own calls.
    ASSERT_TRUE(g_resources.writeFileContentsToWorkDir("cached.txt", "new"));
    EXPECT_EQ(g_resources.fileChecksum("/cached.txt"), g_crypt.crc32("new", false));

    writeRealFile(s_work / "cached.txt", "changed on disk");
    // Deleting acts on the write directory, so the work directory takes that role for the call. A
    // cached value left behind would make the deleted file look present.
    ASSERT_TRUE(g_resources.withWorkDirAsWriteDir([] { return g_resources.deleteFile("cached.txt"); }));
    EXPECT_EQ(g_resources.fileChecksum("/cached.txt"), "");
}

TEST_F(ResourceUpdaterTest, SelfChecksumIsTheExecutablesCrc)
{
    EXPECT_EQ(g_resourceUpdater.selfChecksum(), g_crypt.crc32("running program", false));
    writeRealFile(m_executable, "changed");
    // The first result is kept, so it goes on describing the program that was started, even after
    // its file on disk has been replaced.
    EXPECT_EQ(g_resourceUpdater.selfChecksum(), g_crypt.crc32("running program", false));
}

} // namespace
