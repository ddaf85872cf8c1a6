#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <csignal>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <physfs.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/core/logger.h"
#include "framework/core/resources/filestream.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/platform/tempdir.h"
#include "framework/stdext/exception.h"

using namespace testing_fs;
using testing::ElementsAre;
using testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

std::string lastLog()
{
    // The fixture does not empty the history, so this has to be called right after the operation
    // whose message is wanted.
    const auto& history = g_logger.history();
    return history.empty() ? "" : history.back().message;
}

std::vector<std::string> physfsSearchPath()
{
    std::vector<std::string> mounts;
    // Asks PhysFS itself, which also shows the work directory that getSearchPaths() may leave out.
    // The list ends with a null pointer and has to be freed as a whole, after its strings are
    // copied.
    char** list = PHYSFS_getSearchPath();
    for (char** entry = list; *entry; ++entry) mounts.emplace_back(*entry);
    PHYSFS_freeList(list);
    return mounts;
}

std::string physfsText(PHYSFS_ErrorCode code)
{
    // Expected messages are built from the library's own wording, so the tests do not depend on
    // its exact text.
    return PHYSFS_getErrorByCode(code);
}

// A fake installation: work dir, executable dir, user dir, all below one temporary root.
class ResourcesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before the first assertion that can fail, because TearDown runs even after a
        // failed SetUp and goes back to this path.
        m_savedCwd = fs::current_path();
        fs::create_directories(m_root / "cwd");
        fs::create_directories(m_root / "bin");
        ASSERT_EQ(0, chdir((m_root / "cwd").c_str()));
        g_resources.init("test_resources");
        // Only the path is given; no such file exists yet. Discovery and the start-up check derive
        // their directories from it.
        g_resources.setExecutablePath((m_root / "bin/lumora").string());
    }

    void TearDown() override
    {
        g_resources.terminate();
        g_resources.setUserDir("");
        // The lookup and the provider set by tests capture local variables by reference. Left in
        // place, they would reach into variables that ended with the test body.
        g_resources.setDownloadedFileLookup(nullptr);
        g_resources.setSourcePathProvider(nullptr);
        fs::current_path(m_savedCwd);
    }

    // Work dir with init.lua, discovered the way the program starts.
    void discoverCwd()
    {
        writeText(m_root / "cwd/init.lua", "-- start");
        ASSERT_TRUE(g_resources.discoverWorkDir("init.lua"));
    }

    std::string errorOf(const std::function<void()>& operation)
    {
        try {
            operation();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no exception";
    }

    // Ends with a slash, as getWorkDir() reports it. Joining another "/name" to it therefore gives
    // a double slash, which some expectations below contain.
    std::string workDir() const { return (m_root / "cwd").string() + "/"; }

    TempDir m_root;
    fs::path m_savedCwd;
};

} // namespace

TEST_F(ResourcesTest, DiscoveryTakesTheFirstCandidateHoldingInitLua)
{
    const std::string cwd = workDir();
    const std::string base = (m_root / "bin").string() + "/";
    struct Candidate
    {
        fs::path dir;
        std::string mounted;
    };
    // In order of preference. The strings are compared exactly as reported, so unnormalized parts
    // such as "//game_data/" and "../" belong to the expectation.
    const std::vector<Candidate> candidates{
        {m_root / "cwd", cwd},
        {m_root / "bin", base},
        {m_root / "bin/game_data", base + "/game_data/"},
        {m_root.path(), base + "../"},
        {m_root / "share/lumora", base + "../share/lumora/"},
    };

    for (std::size_t first = 0; first < candidates.size(); ++first) {
        SCOPED_TRACE(candidates[first].mounted);
        // A fresh start for each pass drops the mount of the pass before, so the check for a
        // single mount counts this discovery alone.
        g_resources.terminate();
        g_resources.init("test_resources");
        g_resources.setExecutablePath((m_root / "bin/lumora").string());
        for (std::size_t i = 0; i < candidates.size(); ++i) fs::remove(candidates[i].dir / "init.lua");
        // Files go to this candidate and to those after it, each holding its own index. In pass 2,
        // for example, the first two directories have no init.lua, the other three hold "2", "3"
        // and "4", and reading "2" proves which one was mounted.
        for (std::size_t i = first; i < candidates.size(); ++i)
            writeText(candidates[i].dir / "init.lua", std::to_string(i));

        ASSERT_TRUE(g_resources.discoverWorkDir("init.lua"));
        EXPECT_EQ(candidates[first].mounted, g_resources.getWorkDir());
        EXPECT_EQ(std::to_string(first), g_resources.readFileContents("/init.lua"));
        EXPECT_EQ(1u, physfsSearchPath().size()) << "failed candidates are unmounted";
        EXPECT_TRUE(g_resources.getSearchPaths().empty()) << "the work dir is not a listed search path";
    }

    // With init.lua gone from each candidate, discovery must fail and leave neither a mount nor a
    // work directory behind.
    for (const auto& candidate : candidates) fs::remove(candidate.dir / "init.lua");
    g_resources.terminate();
    g_resources.init("test_resources");
    g_resources.setExecutablePath((m_root / "bin/lumora").string());
    EXPECT_FALSE(g_resources.discoverWorkDir("init.lua"));
    EXPECT_TRUE(physfsSearchPath().empty());
    EXPECT_EQ("", g_resources.getWorkDir());
}

TEST_F(ResourcesTest, ResolvePathAgainstTheRunningScript)
{
    struct Case
    {
        std::string sourceDir;
        std::string path;
        std::string expected;
    };
    // Relative paths are joined to the script's directory with one slash, even if that directory
    // already ends with one; absolute paths ignore it. Double slashes are halved in a single pass,
    // so three in a row still leave two.
    const std::vector<Case> cases{
        {"", "/a//b", "/a/b"},
        {"", "/a///b", "/a//b"},
        {"", "x.lua", "/x.lua"},
        {"modules/m", "x.lua", "/modules/m/x.lua"},
        {"modules/m", "/data/x.lua", "/data/x.lua"},
        {"modules/m/", "sub/x.lua", "/modules/m/sub/x.lua"},
    };
    for (const auto& c : cases) {
        // The provider is asked while resolvePath runs, so it can refer to the current case. It is
        // replaced on the next round and cleared in TearDown.
        g_resources.setSourcePathProvider([&] { return c.sourceDir; });
        EXPECT_EQ(c.expected, g_resources.resolvePath(c.path)) << c.sourceDir << " + " << c.path;
    }
}

TEST_F(ResourcesTest, RelativePathTables)
{
    // An empty result means refused. "a/b/../c" stays inside and becomes "a/c", while "a/../../b"
    // climbs above its start and "a/.." leaves nothing to name.
    const std::vector<std::pair<std::string, std::string>> safeRelative{
        {"a/../../b", ""}, {"..", ""},        {"a/..", ""},        {"C:x", ""},  {"", ""},
        {"/a/./b", "a/b"}, {"\\a\\b", "a/b"}, {"a/b/../c", "a/c"}, {"../a", ""}, {std::string("a\0b", 3), ""},
    };
    for (const auto& [path, expected] : safeRelative)
        EXPECT_EQ(expected, ResourceManager::safeRelativePath(path)) << path;

    // Here a leading slash is refused too, unlike in the table above. Dots matter only as a whole
    // component: "a..b.txt" is an ordinary name, while "a\..\x" is refused because a backslash
    // also separates components.
    const std::vector<std::pair<std::string, bool>> outsideNames{
        {"sprites.dat", true}, {"things/1100/x.png", true}, {"a..b.txt", true},
        {"", false},           {"/etc/passwd", false},      {"\\share\\x", false},
        {"../x", false},       {"a/../../x", false},        {"a\\..\\x", false},
        {"..", false},         {"C:evil", false},           {std::string("a\0.png", 6), false},
    };
    for (const auto& [name, safe] : outsideNames) EXPECT_EQ(safe, ResourceManager::isSafeRelativeName(name)) << name;

    // Script paths may start at the root; one leading '/' is not a way out.
    const std::vector<std::pair<std::string, bool>> scriptPaths{
        {"/images/skull.png", true}, {"images/skull.png", true}, {"/", false},
        {"//etc/passwd", false},     {"/../x.png", false},       {"/C:x", false},
    };
    for (const auto& [path, safe] : scriptPaths) EXPECT_EQ(safe, ResourceManager::isSafeVirtualName(path)) << path;

    // Virtual paths are clamped instead of refused. In "/a/../../etc/passwd" the first ".."
    // removes "a" and the second finds nothing to remove, so the result is "/etc/passwd" inside
    // the virtual tree, not on the host.
    const std::vector<std::pair<std::string, std::string>> virtualPaths{
        {"/a/../../etc/passwd", "/etc/passwd"},    {"a/./b//c", "/a/b/c"}, {"../..", "/"}, {"", "/"},
        {"/modules/x/../y.lua", "/modules/y.lua"},
    };
    for (const auto& [path, expected] : virtualPaths) {
        std::string out;
        EXPECT_TRUE(ResourceManager::normalizeVirtualPath(path, out));
        EXPECT_EQ(expected, out) << path;
    }
    std::string out;
    // The explicit length keeps the zero byte in the string; built from a plain literal it would
    // end after "/a".
    EXPECT_FALSE(ResourceManager::normalizeVirtualPath(std::string("/a\0/b", 5), out));

    EXPECT_EQ("a/b", ResourceManager::normalizePath("//a\\b"));
    // The extension is added unless the name already ends with it, dot included and in the same
    // case. So "logo.PNG" becomes "logo.PNG.png", and "logopng" is not a png file.
    EXPECT_EQ("logo.png", g_resources.guessFilePath("logo", "png"));
    EXPECT_EQ("logo.png", g_resources.guessFilePath("logo.png", "png"));
    EXPECT_EQ("logo.PNG.png", g_resources.guessFilePath("logo.PNG", "png"));
    EXPECT_FALSE(g_resources.isFileType("logopng", "png"));
    EXPECT_EQ("c.txt", g_resources.getFileName("a/b\\c.txt"));
    EXPECT_EQ("plain", g_resources.getFileName("plain"));
}

TEST_F(ResourcesTest, TraversalAndNulAreRefused)
{
    discoverCwd();
    // Lies one level above the work directory, where a single ".." taken literally would reach it.
    writeText(m_root / "secret.txt", "secret");
    writeText(m_root / "cwd/data/setup", "setup");

    EXPECT_EQ("setup", g_resources.readFileContents("/data/../data/setup"));
    // The path is clamped to "/secret.txt", which no mount holds, so the error is a plain "not
    // found". The message still shows the path as the caller gave it.
    EXPECT_EQ("unable to open file '/../secret.txt': " + physfsText(PHYSFS_ERR_NOT_FOUND),
              errorOf([] { g_resources.readFileContents("/../secret.txt"); }));
    EXPECT_FALSE(g_resources.fileExists("/../../secret.txt"));
    // Work directory calls do not clamp: a path with ".." that leads out is refused as invalid.
    EXPECT_FALSE(g_resources.fileExistsInWorkDir("../secret.txt"));
    EXPECT_EQ("invalid workdir file path '../secret.txt'",
              errorOf([] { g_resources.readFileContentsFromWorkDir("../secret.txt"); }));

    // 11 characters, a zero byte and ".png" make 16. A C interface would stop at the zero and open
    // the existing "/data/setup" under a name that seems to end in ".png". The message shows the
    // zero as a backslash and "0".
    const std::string withNul("/data/setup\0.png", 16);
    EXPECT_EQ("unable to open file '/data/setup\\0.png': " + physfsText(PHYSFS_ERR_BAD_FILENAME),
              errorOf([&] { g_resources.readFileContents(withNul); }));
    EXPECT_FALSE(g_resources.fileExists(withNul));
    EXPECT_THROW(g_resources.openFile(withNul), stdext::exception);

    fs::create_directories(m_root / "user");
    ASSERT_TRUE(g_resources.setWriteDir((m_root / "user").string()));
    EXPECT_TRUE(g_resources.writeFileContents("../../escape.txt", "x"));
    EXPECT_FALSE(fs::exists(m_root / "escape.txt"));
    EXPECT_EQ("x", readText(m_root / "user/escape.txt")) << "'..' stops at the write directory";
    EXPECT_FALSE(g_resources.writeFileContents(std::string("a\0b", 3), "x"));
    // Had the name been cut at the zero byte, a file "a" would have appeared.
    EXPECT_FALSE(fs::exists(m_root / "user/a"));
}

TEST_F(ResourcesTest, WriteDirectorySetUp)
{
    discoverCwd();
    // Finding a work directory sets no write directory, so both ways of writing fail:
    // writeFileContents returns false and logs, createFile throws.
    EXPECT_FALSE(g_resources.writeFileContents("x.txt", "x"));
    EXPECT_EQ(physfsText(PHYSFS_ERR_NO_WRITE_DIR), lastLog()) << "the write error is logged alone";
    EXPECT_EQ("failed to create file 'x.bin': " + physfsText(PHYSFS_ERR_NO_WRITE_DIR),
              errorOf([] { g_resources.createFile("x.bin"); }));

    const std::string missing = (m_root / "missing").string();
    // setWriteDir does not create the directory. setupUserWriteDir, used below, does.
    EXPECT_FALSE(g_resources.setWriteDir(missing));
    EXPECT_THAT(lastLog(), HasSubstr("Unable to set write directory '" + missing + "': "));
    EXPECT_EQ("", g_resources.getWriteDir());

    // --user-dir: made absolute and created with its parents.
    g_resources.setUserDir("../user/deep");
    // The relative path starts from the current directory <root>/cwd, so it means
    // <root>/user/deep. A user directory that was set is used as it is, and the name passed here
    // is not appended.
    ASSERT_TRUE(g_resources.setupUserWriteDir("ignored"));
    const std::string userDir = (m_root / "user/deep").generic_string();
    // The reported path may still contain "..", so it is normalized before the comparison.
    EXPECT_EQ(userDir, fs::path(g_resources.getWriteDir()).lexically_normal().generic_string());
    EXPECT_TRUE(fs::is_directory(m_root / "user/deep"));
    EXPECT_EQ(std::deque<std::string>{g_resources.getWriteDir()}, g_resources.getSearchPaths());

    // Without it: the preference directory of the application.
    g_resources.setUserDir("");
    // PhysFS derives the preference directory from this variable on Unix, which keeps the test out
    // of the real home directory.
    setenv("XDG_DATA_HOME", (m_root / "xdg").c_str(), 1);
    const std::string prefDir = g_resources.getUserDir();
    EXPECT_EQ((m_root / "xdg/lumora").string() + "/", prefDir);
    g_resources.setApplicationNames("other", "renamed");
    EXPECT_EQ(prefDir, g_resources.getUserDir()) << "the names of the first call stay";
    // TearDown does not touch the application names, so they are set again here for the tests that
    // follow.
    g_resources.setApplicationNames("qarn", "lumora");
    // Without a user directory the argument does count: it becomes a subdirectory of the
    // preference directory and is created.
    ASSERT_TRUE(g_resources.setupUserWriteDir("profile"));
    EXPECT_EQ(prefDir + "profile", g_resources.getWriteDir());
    EXPECT_TRUE(fs::is_directory(m_root / "xdg/lumora/profile"));
    EXPECT_EQ(std::deque<std::string>{prefDir + "profile"}, g_resources.getSearchPaths())
        << "the old write dir leaves the search path";
    unsetenv("XDG_DATA_HOME");

    EXPECT_TRUE(g_resources.writeFileContents("/settings.klml", "a"));
    EXPECT_EQ("a", readText(m_root / "xdg/lumora/profile/settings.klml"));
    EXPECT_EQ("a", g_resources.readFileContents("/settings.klml")) << "the write dir is searched";
}

TEST_F(ResourcesTest, WritesReplaceFilesWhole)
{
    discoverCwd();
    const fs::path user = m_root / "user";
    fs::create_directories(user);
    ASSERT_TRUE(g_resources.setWriteDir(user.string()));

    // Starts with a mode narrower than usual for new files, so a replacement that takes default
    // permissions would be noticed.
    writeText(user / "key.bin", "old", 0600);
    ASSERT_TRUE(g_resources.writeFileContents("key.bin", "new"));
    EXPECT_EQ("new", readText(user / "key.bin"));
    struct stat st = {};
    ASSERT_EQ(0, stat((user / "key.bin").c_str(), &st));
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(0600u, st.st_mode & 0777) << "a private file stays private";

    fs::create_directories(user / "taken/inner");
    EXPECT_FALSE(g_resources.writeFileContents("taken", "x")) << "a directory is not replaced by a file";
    EXPECT_TRUE(fs::is_directory(user / "taken/inner"));

    // The last argument asks for missing parent directories, here "a" and "a/b".
    ASSERT_TRUE(g_resources.writeFile("a/b/c.txt", "abc", 3, true));
    EXPECT_EQ("abc", readText(user / "a/b/c.txt"));
    writeText(user / "file", "f");
    // "file" is a regular file and cannot become a parent. The log names the component that blocks
    // the way, not the whole path.
    EXPECT_FALSE(g_resources.writeFile("file/x/y.txt", "y", 1, true));
    EXPECT_EQ("Unable to create directory 'file': path is a file", lastLog());

    // A directory that only another mount has is still created in the write dir.
    fs::create_directories(m_root / "cwd/modules/game");
    // "modules/game" is already visible through the work directory. A check against the merged
    // tree would take it as present, skip creating it, and the write would fail.
    ASSERT_TRUE(g_resources.writeFile("modules/game/saved.txt", "s", 1, true));
    EXPECT_EQ("s", readText(user / "modules/game/saved.txt"));

    // Covers the failed writes above as well as the successful ones.
    for (const auto& entry : fs::recursive_directory_iterator(user))
        EXPECT_THAT(entry.path().filename().string(), testing::Not(HasSubstr(".tmp"))) << "temporary left behind";

    EXPECT_TRUE(g_resources.makeDir("made"));
    EXPECT_TRUE(fs::is_directory(user / "made"));
    // The leading slash stands for the root of the write directory.
    EXPECT_TRUE(g_resources.deleteFile("/a/b/c.txt"));
    EXPECT_FALSE(fs::exists(user / "a/b/c.txt"));
}

// Files may not grow past a few bytes while it lives, so writes fail half-way.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with an error the code can handle, so this has to come before the limit is
        // lowered.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        // Lowers the soft limit and keeps the hard one, so the destructor may raise it again
        // without special rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The limit is lifted before the old handler returns; in the opposite order a write in
        // between could end the process.
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_saved{};
    // The handler that was in place before, as returned by std::signal.
    void (*m_oldHandler)(int);
};

TEST_F(ResourcesTest, AFailedWriteKeepsTheOldFile)
{
    discoverCwd();
    const fs::path user = m_root / "user";
    fs::create_directories(user);
    ASSERT_TRUE(g_resources.setWriteDir(user.string()));
    writeText(user / "config.klml", "old");

    {
        // Kept in a small scope because the limit holds for the whole process. 4096 bytes cannot
        // fit into 16, so both writes fail: one with an old file to keep, the other with nothing
        // there before.
        FileSizeLimit limit(16);
        EXPECT_FALSE(g_resources.writeFileContents("config.klml", std::string(4096, 'n')));
        EXPECT_THAT(lastLog(), HasSubstr("Unable to write file 'config.klml"));
        EXPECT_FALSE(g_resources.writeFile("fresh.txt", std::string(4096, 'n').data(), 4096, false));
    }
    EXPECT_EQ("old", readText(user / "config.klml")) << "the old contents survive a failed write";
    EXPECT_FALSE(fs::exists(user / "fresh.txt"));
    // One check finds both a leftover temporary and a partly written "fresh.txt".
    for (const auto& entry : fs::directory_iterator(user))
        EXPECT_EQ("config.klml", entry.path().filename().string()) << "temporary left behind";

    // Opened before the limit applies, so it is the write that fails and not the creation. A
    // stream reports this by throwing, where writeFileContents returns false.
    FileStreamPtr stream = g_resources.createFile("stream.bin");
    {
        FileSizeLimit limit(16);
        EXPECT_THROW(stream->write(std::string(4096, 's').data(), 4096), stdext::exception);
    }
}

TEST_F(ResourcesTest, WritingToTheWorkDirBorrowsTheWriteDir)
{
    discoverCwd();
    fs::create_directories(m_root / "user");
    ASSERT_TRUE(g_resources.setWriteDir((m_root / "user").string()));

    // The missing parents "mods/new" are created on the way.
    ASSERT_TRUE(g_resources.writeFileContentsToWorkDir("mods/new/x.lua", "print(1)"));
    EXPECT_EQ("print(1)", readText(m_root / "cwd/mods/new/x.lua"));
    EXPECT_EQ((m_root / "user").string(), g_resources.getWriteDir());
    // Borrowing adds the work directory to the listed search paths, ahead of the user directory,
    // and it stays listed afterwards. Discovery alone does not list it.
    EXPECT_THAT(g_resources.getSearchPaths(), ElementsAre(workDir(), (m_root / "user").string()));
    EXPECT_TRUE(g_resources.fileExistsInWorkDir("mods/new/x.lua"));
    EXPECT_EQ("print(1)", g_resources.readFileContentsFromWorkDir("/mods/new/x.lua"));
    EXPECT_EQ("unable to open workdir file '" + workDir() + "missing.lua'",
              errorOf([] { g_resources.readFileContentsFromWorkDir("missing.lua"); }));
}

// The write directory after a work-directory write is exactly the one before: none
// stays none, and an operation that fails or throws restores it too.
TEST_F(ResourcesTest, WorkDirWritesRestoreTheWriteDirOnEveryPath)
{
    discoverCwd();
    writeText(m_root / "cwd/config.ini", "[graphics]");
    ASSERT_TRUE(g_resources.writeFileContentsToWorkDir("new.txt", "n"));
    EXPECT_EQ("", g_resources.getWriteDir());
    // PhysFS is asked as well, because its write directory could differ from the one the manager
    // remembers.
    EXPECT_EQ(nullptr, PHYSFS_getWriteDir());
    // Had the work directory stayed writable, this would delete the program's own config.ini and
    // the next line would overwrite it.
    EXPECT_FALSE(g_resources.deleteFile("/config.ini"));
    EXPECT_FALSE(g_resources.writeFileContents("/config.ini", "overwritten"));
    EXPECT_EQ("[graphics]", readText(m_root / "cwd/config.ini"));
    EXPECT_THAT(g_resources.getSearchPaths(), ElementsAre(workDir()));

    const std::string user = (m_root / "user").string();
    fs::create_directories(user);
    ASSERT_TRUE(g_resources.setWriteDir(user));
    // The result of the operation is passed on, and a false one must not skip the restoring.
    EXPECT_FALSE(g_resources.withWorkDirAsWriteDir([] { return false; }));
    EXPECT_EQ(user, g_resources.getWriteDir());
    // The lambda needs its explicit bool, since a body that only throws would otherwise return
    // void.
    EXPECT_THROW(g_resources.withWorkDirAsWriteDir([]() -> bool { throw stdext::exception("failed inside"); }),
                 stdext::exception);
    EXPECT_EQ(user, g_resources.getWriteDir());
    EXPECT_EQ(user, PHYSFS_getWriteDir());

    // A previous write directory that cannot be set again leaves none, not the work directory.
    EXPECT_TRUE(g_resources.withWorkDirAsWriteDir([&] { return fs::remove_all(user) > 0; }));
    EXPECT_EQ("", g_resources.getWriteDir());
    EXPECT_FALSE(g_resources.deleteFile("/config.ini"));
    EXPECT_TRUE(fs::exists(m_root / "cwd/config.ini"));
    EXPECT_EQ(workDir(), g_resources.getSearchPaths().front());
}

TEST_F(ResourcesTest, SearchPathsAndTheirOrder)
{
    discoverCwd();
    // The same name with different contents shows which mount is searched first.
    writeText(m_root / "front/same.txt", "front");
    writeText(m_root / "back/same.txt", "back");
    writeText(m_root / "back/only-back.txt", "b");
    writeText(m_root / "cwd/same.txt", "work");

    ASSERT_TRUE(g_resources.addSearchPath((m_root / "back").string(), false));
    EXPECT_EQ("work", g_resources.readFileContents("same.txt")) << "appended paths come after the work dir";
    ASSERT_TRUE(g_resources.addSearchPath((m_root / "front").string(), true));
    EXPECT_EQ("front", g_resources.readFileContents("same.txt"));
    // Order after both calls is front, work directory, back; the list leaves out the work
    // directory, which has not been borrowed for writing here.
    EXPECT_THAT(g_resources.getSearchPaths(), ElementsAre((m_root / "front").string(), (m_root / "back").string()));
    EXPECT_EQ((m_root / "back").string(), g_resources.getRealDir("/only-back.txt"));
    // The virtual path keeps its own leading slash after the joining one, hence "//".
    EXPECT_EQ((m_root / "back").string() + "//only-back.txt", g_resources.getRealPath("/only-back.txt"));
    EXPECT_EQ("", g_resources.getRealDir("/nowhere.txt"));

    // A path found only below an existing search path is mounted in combined form.
    writeText(m_root / "front/extra/e.txt", "e");
    ASSERT_TRUE(g_resources.addSearchPath("/extra", false));
    // "/extra" is tried below the existing search paths and found in "front". Its files then also
    // appear at the root, as "/e.txt".
    EXPECT_EQ((m_root / "front").string() + "/extra", g_resources.getSearchPaths().back());
    EXPECT_EQ("e", g_resources.readFileContents("/e.txt"));
    EXPECT_FALSE(g_resources.addSearchPath("/not-anywhere", false));

    EXPECT_TRUE(g_resources.removeSearchPath((m_root / "front").string()));
    EXPECT_EQ("work", g_resources.readFileContents("same.txt"));
    EXPECT_FALSE(g_resources.removeSearchPath((m_root / "front").string()));
    // Afterwards "back" and "front/extra" remain. Only "back" holds same.txt, and the list still
    // has two entries.
    EXPECT_TRUE(g_resources.removeSearchPath(workDir())) << "the unlisted work dir can be unmounted";
    EXPECT_EQ("back", g_resources.readFileContents("same.txt"));
    EXPECT_EQ(2u, g_resources.getSearchPaths().size());
}

// A package's name is joined to the mount that provides the packages directory (here the work
// directory), not to the packages directory itself.
TEST_F(ResourcesTest, PackagesAreJoinedToTheMountOfTheirDirectory)
{
    discoverCwd();
    // Directories named like archives mount the same way archives do.
    for (const char* name : {"a.pkg", "b.pkg", "d.pkg", "c.other"})
        writeText(m_root / "cwd/packages" / name / "which.txt", std::string("listed ") + name);
    writeText(m_root / "cwd/a.pkg/which.txt", "a beside");
    writeText(m_root / "cwd/d.pkg/which.txt", "d beside");

    // The names come from "/packages", the mounted directories from beside it. "a.pkg" is put in
    // front, "b.pkg" has no counterpart and is logged, then "d.pkg" goes in front of "a.pkg".
    g_resources.searchAndAddPackages("/packages", ".pkg");
    EXPECT_THAT(g_resources.getSearchPaths(), ElementsAre(workDir() + "/d.pkg", workDir() + "/a.pkg"));
    EXPECT_EQ("d beside", g_resources.readFileContents("/which.txt")) << "the last name in order is searched first";
    EXPECT_EQ(1, std::count_if(g_logger.history().begin(), g_logger.history().end(), [&](const LogMessage& entry) {
                  return entry.message ==
                         "Unable to read package '" + workDir() + "/b.pkg': " + physfsText(PHYSFS_ERR_NOT_FOUND);
              }));
}

TEST_F(ResourcesTest, ListingsAreSorted)
{
    discoverCwd();
    for (const char* file : {"b.txt", "a.txt", "sub/c.txt", "sub/inner/d.txt"}) writeText(m_root / "cwd" / file, "x");
    writeText(m_root / "more/z.txt", "z");
    writeText(m_root / "more/a.txt", "shadowed");
    // Two mounts now hold "a.txt". The merged listing names it once, in sorted order with the
    // rest.
    ASSERT_TRUE(g_resources.addSearchPath((m_root / "more").string(), false));

    EXPECT_THAT(g_resources.listDirectoryFiles("/"), ElementsAre("a.txt", "b.txt", "init.lua", "sub", "z.txt"));
    // The second argument asks for full virtual paths instead of bare names.
    EXPECT_THAT(g_resources.listDirectoryFiles("/", true),
                ElementsAre("/a.txt", "/b.txt", "/init.lua", "/sub", "/z.txt"));
    EXPECT_THAT(g_resources.listDirectoryFiles("/sub", true), ElementsAre("/sub/c.txt", "/sub/inner"));
    // The fourth argument descends into subdirectories. "inner" is then replaced by its contents,
    // and without full paths "d.txt" is listed without its directory.
    EXPECT_THAT(g_resources.listDirectoryFiles("/sub", true, false, true),
                ElementsAre("/sub/c.txt", "/sub/inner/d.txt"));
    EXPECT_THAT(g_resources.listDirectoryFiles("/sub", false, false, true), ElementsAre("c.txt", "d.txt"));
    EXPECT_TRUE(g_resources.listDirectoryFiles("/missing").empty());

    EXPECT_TRUE(g_resources.directoryExists("/sub"));
    EXPECT_FALSE(g_resources.fileExists("/sub")) << "a directory is not a file";
    EXPECT_TRUE(g_resources.fileExists("/sub/c.txt"));
    EXPECT_FALSE(g_resources.directoryExists("/sub/c.txt"));

    // getDirectoryFiles takes a path of the host, not of the virtual tree. Comparing the number of
    // mounts shows that a failed call leaves none behind.
    const std::size_t mounted = physfsSearchPath().size();
    EXPECT_TRUE(g_resources.getDirectoryFiles((m_root / "absent").string(), true, true).empty());
    EXPECT_EQ(mounted, physfsSearchPath().size()) << "a missing directory mounts nothing";

    auto real = g_resources.getDirectoryFiles((m_root / "cwd/sub").string(), true, true);
    // This function promises no order here, so the test sorts the names itself.
    std::sort(real.begin(), real.end());
    EXPECT_THAT(real, ElementsAre("c.txt", "d.txt"));
    // With both flags off the entries are full host paths, and the subdirectory is listed as an
    // entry instead of being entered.
    auto full = g_resources.getDirectoryFiles((m_root / "cwd/sub").string(), false, false);
    std::sort(full.begin(), full.end());
    EXPECT_THAT(full, ElementsAre((m_root / "cwd/sub/c.txt").string(), (m_root / "cwd/sub/inner").string()));
}

TEST_F(ResourcesTest, DownloadedFiles)
{
    discoverCwd();
    const std::map<std::string, std::string> table{{"a.png", "png bytes"}, {"dir/b.bin", "b"}};
    std::vector<std::string> asked;
    // Records each key asked for, in order, and answers null for a miss, so the tests can check
    // the key as well as the result.
    g_resources.setDownloadedFileLookup([&](const std::string& key) -> ResourceManager::DownloadedFile {
        asked.push_back(key);
        const auto it = table.find(key);
        return it == table.end() ? nullptr : std::make_shared<const std::string>(it->second);
    });

    EXPECT_TRUE(g_resources.directoryExists("/downloads")) << "no mount is needed";
    EXPECT_TRUE(g_resources.fileExists("/downloads/a.png"));
    EXPECT_TRUE(g_resources.fileExists("/downloads/dir/b.bin"));
    EXPECT_FALSE(g_resources.fileExists("/downloads/missing.png"));
    EXPECT_THAT(asked, ElementsAre("a.png", "dir/b.bin", "missing.png"));
    EXPECT_EQ("png bytes", g_resources.readFileContents("/downloads/a.png"));

    // fileExists answers from the downloads for any name holding "/downloads", with the
    // key after the name's first ten characters, even where a real file lies.
    writeText(m_root / "cwd/data/downloads/a.png", "real bytes");
    // Forgets the earlier keys, so the next check sees just those of the three calls below.
    asked.clear();
    EXPECT_FALSE(g_resources.fileExists("/data/downloads/a.png"));
    EXPECT_TRUE(g_resources.fileExists("/downloadsa.png"));
    EXPECT_FALSE(g_resources.fileExists("/downloads"));
    // Ten characters cut from "/data/downloads/a.png" are "/data/down", which leaves
    // "loads/a.png". "/downloads" itself has exactly ten and leaves an empty key.
    EXPECT_THAT(asked, ElementsAre("loads/a.png", "a.png", ""));
    // A read asks the downloads first, then the file system.
    asked.clear();
    // The key "loads/a.png" misses, so the read goes on to the real file, although fileExists has
    // just denied it.
    EXPECT_EQ("real bytes", g_resources.readFileContents("/data/downloads/a.png"));
    EXPECT_THAT(asked, ElementsAre("loads/a.png"));

    EXPECT_EQ("png bytes", *g_resources.findDownloadedFile("/a.png"));
    // "//a.png" loses one slash and becomes "/a.png", which is not a key of the table.
    EXPECT_EQ(nullptr, g_resources.findDownloadedFile("//a.png")) << "one leading slash is dropped, not more";
}

TEST_F(ResourcesTest, ReadingErrorsAndStreams)
{
    discoverCwd();
    // A relative name appears in the message in its resolved form, with the leading slash.
    EXPECT_EQ("unable to open file '/missing.bin': " + physfsText(PHYSFS_ERR_NOT_FOUND),
              errorOf([] { g_resources.openFile("missing.bin"); }));
    EXPECT_EQ("unable to open file '/missing.bin': " + physfsText(PHYSFS_ERR_NOT_FOUND),
              errorOf([] { g_resources.readFileContents("/missing.bin"); }));

    writeText(m_root / "cwd/text.txt", "line one\nline two");
    std::stringstream stream;
    g_resources.readFileStream("text.txt", stream);
    std::string line;
    std::getline(stream, line);
    EXPECT_EQ("line one", line);

    writeText(m_root / "cwd/empty.txt", "");
    std::stringstream empty;
    // Makes the stream throw as soon as its end-of-file bit is set, which shows that reading an
    // empty file sets that bit.
    empty.exceptions(std::ios::eofbit);
    EXPECT_THROW(g_resources.readFileStream("empty.txt", empty), std::ios_base::failure);

    setMtime(m_root / "cwd/text.txt", 1600000000);
    EXPECT_EQ(1600000000, g_resources.getFileTime("text.txt"));
    EXPECT_EQ("/text.txt", g_resources.openFile("text.txt")->name());
}

TEST_F(ResourcesTest, StartUpCheckStartsOnlyTheNewestOfTheFamily)
{
    const fs::path bin = m_root / "bin";
    const fs::path marker = m_root / "started";
    // Writes its own path and its arguments, each ended by a zero byte, so spaces and quotes stay
    // distinct. The record is written to a ".part" file and then renamed, so the waiting test
    // cannot read half of it.
    const std::string recorder = "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > '" + marker.string() + ".part' && mv '" +
                                 marker.string() + ".part' '" + marker.string() + "'\n";
    const time_t now = 1700000000;

    writeText(bin / "lumora", "running", 0755);
    setMtime(bin / "lumora", now);
    // Two are newer than the running file and one is older. "Lumora-200" differs in case and still
    // counts as family.
    const std::vector<std::pair<std::string, time_t>> family{
        {"lumora-100", now - 100}, {"Lumora-200", now + 200}, {"lumora-300", now + 300}};
    for (const auto& [name, time] : family) {
        writeText(bin / name, recorder, 0755);
        setMtime(bin / name, time);
    }
    // Decoys, all newer than the running executable: none may be started or deleted.
    const std::vector<std::string> decoys{"lumora-abc", "lumora-",      "lumora-400.bak", "other-500",
                                          "lumora_600", "lumora-700-1", "lumoraa-800"};
    for (const auto& name : decoys) {
        writeText(bin / name, recorder, 0755);
        // Each decoy is newer than "lumora-300", so accepting one by mistake would start the wrong
        // file.
        setMtime(bin / name, now + 1000);
    }
    // The last three have fitting names but cannot be chosen: a file without execute permission, a
    // symbolic link and a directory.
    writeText(bin / "lumora-900", recorder, 0644);
    setMtime(bin / "lumora-900", now + 900);
    fs::create_symlink(bin / "lumora-300", bin / "lumora-950");
    fs::create_directories(bin / "lumora-960");

    ASSERT_TRUE(g_resources.launchNewestExecutable({"/old/lumora", "--user-dir=/a b", "quote\"d"}));
    // The first argument is replaced by the path of the started file and the others are passed on
    // unchanged. The tail is 1 + 15 + 1 + 7 + 1 = 25 bytes, and its first zero ends the path.
    EXPECT_EQ((bin / "lumora-300").string() + std::string("\0--user-dir=/a b\0quote\"d\0", 25), waitForFile(marker));

    EXPECT_TRUE(fs::exists(bin / "lumora")) << "the running executable stays";
    EXPECT_TRUE(fs::exists(bin / "lumora-300"));
    EXPECT_FALSE(fs::exists(bin / "lumora-100"));
    // Deleted although it is newer than the running executable, because "lumora-300" is newer
    // still.
    EXPECT_FALSE(fs::exists(bin / "Lumora-200"));
    for (const auto& name : decoys) EXPECT_TRUE(fs::exists(bin / name)) << name;
    EXPECT_TRUE(fs::exists(bin / "lumora-900")) << "not executable";
    EXPECT_TRUE(fs::is_symlink(bin / "lumora-950"));
    EXPECT_TRUE(fs::is_directory(bin / "lumora-960"));

    // Running the newest one: nothing starts, older copies go.
    fs::remove(marker);
    writeText(bin / "lumora-250", recorder, 0755);
    setMtime(bin / "lumora-250", now + 250);
    // Now the newest copy is the running one, so the older "lumora-250" is removed and the call
    // returns false.
    g_resources.setExecutablePath((bin / "lumora-300").string());
    EXPECT_FALSE(g_resources.launchNewestExecutable({"lumora-300"}));
    EXPECT_TRUE(fs::exists(bin / "lumora-300"));
    EXPECT_FALSE(fs::exists(bin / "lumora-250"));
    EXPECT_TRUE(fs::exists(bin / "lumora")) << "not of the <stem>-<digits> form";
    EXPECT_FALSE(fs::exists(marker));

    // A newer file that cannot be run is not reported as started.
    writeText(bin / "lumora-400", "", 0755);
    // Name, mode and time make this empty file the newest choice, but it holds no program to run.
    // The failed start has to show in the return value.
    setMtime(bin / "lumora-400", now + 400);
    EXPECT_FALSE(g_resources.launchNewestExecutable({"lumora-300"}));

    // With no executable path there is no directory to look in, and the empty argument list must
    // be accepted too.
    g_resources.setExecutablePath("");
    EXPECT_FALSE(g_resources.launchNewestExecutable({}));
}
