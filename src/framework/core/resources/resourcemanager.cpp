/*
 * Gives the program its files through PhysicsFS: it mounts directories and packages, reads, writes
 * and lists files, and locates the work directory. Names are made absolute by resolvePath where
 * they may be relative to a source, then toVirtual or toWritePath collapses their dot segments.
 * Writes go to the one PhysicsFS write directory, mirrored in m_writeDir and mounted for reading
 * too; writes to the work directory swap it for a moment. init() has to come first, and
 * discoverWorkDir() before calls that use m_workDir. Downloads and checksums are passed on to
 * g_resourceUpdater.
 */
#include "framework/core/resources/resourcemanager.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <physfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/core/logger.h"
#include "framework/core/resources/filestream.h"
#include "framework/core/resources/resourceupdater.h"
#include "framework/platform/platform.h"
#include "framework/stdext/exception.h"

namespace fs = std::filesystem;

namespace {

// PhysicsFS resets the code when it is read, so a second call for the same failure would no longer
// get its text.
std::string physfsError()
{
    const char* text = PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    return text ? text : "";
}

// Virtual path for PhysicsFS, or nullptr-equivalent: on refusal the PhysicsFS
// error is set so that every caller reports it the way it reports PhysicsFS.
bool toVirtual(std::string_view path, std::string& out)
{
    if (!ResourceManager::normalizeVirtualPath(path, out)) {
        PHYSFS_setErrorCode(PHYSFS_ERR_BAD_FILENAME);
        return false;
    }
    return true;
}

// Write-directory form: the virtual path without its leading "/".
bool toWritePath(std::string_view path, std::string& out)
{
    if (!toVirtual(path, out)) return false;
    // normalizeVirtualPath puts exactly one slash in front, so one character is enough: "a/../b"
    // becomes "/b" and then "b". The root becomes an empty string.
    out.erase(0, 1);
    return true;
}

// Names in messages show a NUL instead of ending at it.
std::string printable(std::string_view name)
{
    std::string out;
    for (const char c : name) out += c == '\0' ? std::string("\\0") : std::string(1, c);
    return out;
}

std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char above 127 can have.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The part of the file name before its first dash, in lower case: "Client-12.bin" gives "client".
// Without a dash, find returns npos and the whole stem is kept.
std::string familyName(const fs::path& file)
{
    const std::string stem = file.stem().string();
    return lowerAscii(std::string_view(stem).substr(0, stem.find('-')));
}

// Strictly later: equal times give false, and nanoseconds count just when the seconds are equal.
bool mtimeLater(const timespec& a, const timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// What a file beside the running program is compared with. Device and inode tell whether it is the
// same file under another name; they stay 0 when the program's file could not be examined.
struct ExecutableFamily
{
    std::string family;
    std::string extension;
    dev_t runningDevice;
    ino_t runningInode;
    std::string runningName;
};

// Only "<stem>-<digits><ext>" executable regular files of this user take part;
// symbolic links and anything else beside the executable are left alone.
bool isNewerCandidate(int dirFd, const std::string& name, const ExecutableFamily& family, timespec& mtime)
{
    if (name == family.runningName || !name.ends_with(family.extension)) return false;
    const std::string_view base = std::string_view(name).substr(0, name.size() - family.extension.size());
    const auto dash = base.find('-');
    if (dash == std::string_view::npos || dash + 1 == base.size()) return false;
    const std::string_view digits = base.substr(dash + 1);
    // With the extension ".bin", "app-12.bin" passes while "app-.bin" and "app-1a.bin" do not. The
    // split is at the first dash, so "my-app-12.bin" fails too, its digits part being "app-12".
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
    if (lowerAscii(base.substr(0, dash)) != family.family) return false;

    struct stat st = {};
    // AT_SYMLINK_NOFOLLOW examines a link itself, so a link to a regular file fails the S_ISREG
    // test below.
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & S_IXUSR) == 0) return false;
    // Catches a hard link to the running program, which has another name but the same device and
    // inode.
    if (st.st_dev == family.runningDevice && st.st_ino == family.runningInode) return false;
    mtime = st.st_mtim;
    return true;
}

// Copies the names out first, so that the caller can delete files without disturbing a readdir
// walk in progress.
std::vector<std::string> directoryNames(DIR* dir)
{
    std::vector<std::string> names;
    rewinddir(dir);
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    return names;
}

} // namespace

void ResourceManager::init(const char* argv0)
{
    if (!PHYSFS_init(argv0)) throw stdext::exception("unable to initialize the virtual file system: {}", physfsError());
    // Without this PhysicsFS refuses to follow symbolic links inside mounted directories.
    PHYSFS_permitSymbolicLinks(1);

    std::error_code ec;
    // The link names the real program file even when argv0 is a bare command name. If it cannot be
    // read, argv0 made absolute against the current directory is used.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    m_executablePath = ec ? fs::absolute(argv0 ? argv0 : "").string() : self.string();
}

void ResourceManager::terminate()
{
    {
        // Waits until getRealDir calls, which hold the lock shared, have copied their result out
        // of PhysicsFS. The block ends before the fields are cleared.
        const std::unique_lock lock(m_mountMutex);
        if (PHYSFS_isInit()) PHYSFS_deinit();
    }
    m_workDir.clear();
    m_writeDir.clear();
    m_searchPaths.clear();
}

void ResourceManager::setApplicationNames(std::string organization, std::string compactName)
{
    m_organizationName = std::move(organization);
    m_compactName = std::move(compactName);
}

// Works in two passes over the program's directory: the first picks the latest candidate that is
// newer than the running file, the second deletes the other candidates. The pick is then started
// with the given arguments. False means that nothing newer was found, the directory could not be
// used or the start failed; older candidates may be gone even then.
bool ResourceManager::launchNewestExecutable(const std::vector<std::string>& args)
{
    const fs::path exe(m_executablePath);
    const fs::path dirPath = exe.parent_path();
    struct stat dirStat = {};
    if (dirPath.empty() || stat(dirPath.c_str(), &dirStat) != 0 || !S_ISDIR(dirStat.st_mode)) return false;

    ExecutableFamily family{familyName(exe.filename()), exe.extension().string(), 0, 0, exe.filename().string()};
    // The earliest possible time, so that when the running file cannot be examined a candidate
    // with a later time still wins.
    timespec newestTime{std::numeric_limits<time_t>::min(), 0};
    struct stat exeStat = {};
    if (stat(exe.c_str(), &exeStat) == 0) {
        family.runningDevice = exeStat.st_dev;
        family.runningInode = exeStat.st_ino;
        newestTime = exeStat.st_mtim;
    }

    DIR* dir = opendir(dirPath.c_str());
    if (!dir) return false;
    const int dirFd = dirfd(dir);

    std::string newest;
    const std::vector<std::string> names = directoryNames(dir);
    for (const auto& name : names) {
        timespec mtime{};
        // newestTime rises with each hit, so the listing order does not matter: with the program
        // at 100 and candidates at 90, 120 and 110, the one at 120 is kept.
        if (isNewerCandidate(dirFd, name, family, mtime) && mtimeLater(mtime, newestTime)) {
            newest = name;
            newestTime = mtime;
        }
    }
    for (const auto& name : names) {
        timespec mtime{};
        // Candidates are examined afresh before deletion, which leaves unrelated files alone. When
        // newest is empty, no name equals it and all candidates are deleted.
        if (name != newest && isNewerCandidate(dirFd, name, family, mtime)) unlinkat(dirFd, name.c_str(), 0);
    }
    closedir(dir);

    if (newest.empty()) return false;
    // Element 0 is the old program path; the new one gets its own.
    const std::vector<std::string> forwarded(args.empty() ? args.begin() : std::next(args.begin()), args.end());
    return g_platform.spawnProcess((dirPath / newest).string(), forwarded);
}

// Mounts each candidate directory in turn and keeps the first one in which the file shows up; the
// others are unmounted again. The winning mount stays in PhysicsFS but is not entered in
// m_searchPaths.
bool ResourceManager::discoverWorkDir(const std::string& existentFile)
{
    std::string baseDir;
    if (!m_executablePath.empty())
        baseDir = fs::path(m_executablePath).parent_path().string() + "/";
    else if (const char* physfsBase = PHYSFS_getBaseDir())
        baseDir = physfsBase;

    const std::vector<std::string> candidates{
        g_platform.getCurrentDir(),
        baseDir,
        baseDir + "/game_data/",
        baseDir + "../",
        baseDir + "../share/" + m_compactName + "/",
    };

    std::string file;
    if (!toVirtual(existentFile, file)) return false;
    for (const auto& dir : candidates) {
        if (dir.empty()) continue;
        if (PHYSFS_mount(dir.c_str(), nullptr, 0) == 0) continue;
        if (PHYSFS_exists(file.c_str())) {
            g_logger.debug("Found work dir at '{}'", dir);
            m_workDir = dir;
            return true;
        }
        PHYSFS_unmount(dir.c_str());
    }
    return false;
}

std::string ResourceManager::getUserDir()
{
    // PhysicsFS crashes when asked before it is initialised.
    if (!PHYSFS_isInit()) return "";
    // The application's names at the first call stay the names for the run.
    if (m_prefDirNames.first.empty()) m_prefDirNames = {m_organizationName, m_compactName};
    const char* dir = PHYSFS_getPrefDir(m_prefDirNames.first.c_str(), m_prefDirNames.second.c_str());
    return dir ? dir : "";
}

// Makes a directory the write directory and mounts it at the back of the search path, so that
// written files can be read again. True means the write directory is set, even if the mount
// failed, which is just logged.
bool ResourceManager::setWriteDir(const std::string& writeDir, bool)
{
    // c_str() would end at an embedded NUL and select a different directory, so such a name is
    // refused before PhysicsFS is asked.
    if (writeDir.find('\0') != std::string::npos || PHYSFS_setWriteDir(writeDir.c_str()) == 0) {
        if (writeDir.find('\0') != std::string::npos) PHYSFS_setErrorCode(PHYSFS_ERR_BAD_FILENAME);
        g_logger.error("Unable to set write directory '{}': {}", writeDir, physfsError());
        return false;
    }

    // Done after PhysicsFS has accepted the new directory, so a refusal leaves the old one mounted
    // and m_writeDir unchanged.
    if (!m_writeDir.empty()) removeSearchPath(m_writeDir);
    m_writeDir = writeDir;

    if (!addSearchPath(writeDir, false)) g_logger.error("Unable to add write '{}' directory to search path", writeDir);
    return true;
}

bool ResourceManager::setupUserWriteDir(const std::string& appWriteDirName)
{
    // A configured user directory takes precedence; it is created if needed, and appWriteDirName
    // plays no part.
    if (!m_userDir.empty()) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(m_userDir, ec);
        if (ec) {
            g_logger.error("Unable to resolve user directory '{}': {}", m_userDir, ec.message());
            return false;
        }
        const std::string dir = absolute.generic_string();
        fs::create_directories(absolute, ec);
        if (ec) {
            g_logger.error("Unable to create user directory '{}': {}", dir, ec.message());
            return false;
        }
        return setWriteDir(dir, false);
    }

    const std::string prefDir = getUserDir();
    // Joined without a slash because PHYSFS_getPrefDir returns a path that ends in a separator.
    const std::string writeDir = prefDir + appWriteDirName;
    if (PHYSFS_setWriteDir(writeDir.c_str())) return setWriteDir(writeDir, false);
    // PHYSFS_mkdir works inside the write directory, so the parent is selected first, just to
    // create the new directory in it. setWriteDir then switches to the final place.
    if (PHYSFS_setWriteDir(prefDir.c_str()) && PHYSFS_mkdir(appWriteDirName.c_str()))
        return setWriteDir(writeDir, false);
    g_logger.error("Unable to create write directory '{}': {}", writeDir, physfsError());
    return false;
}

// Tries the path as given, then appended to each known search path, and the first that mounts
// wins. The pieces are joined as they are: "mods" under "/opt/app/" becomes "/opt/app/mods".
// m_searchPaths records the name that was mounted, which is the one removeSearchPath needs.
bool ResourceManager::addSearchPath(const std::string& path, bool pushFront)
{
    if (path.find('\0') != std::string::npos) return false;
    const std::unique_lock lock(m_mountMutex);

    const int append = pushFront ? 0 : 1;
    std::string mounted = path;
    if (PHYSFS_mount(path.c_str(), nullptr, append) == 0) {
        bool found = false;
        for (const auto& searchPath : m_searchPaths) {
            const std::string candidate = searchPath + path;
            if (PHYSFS_mount(candidate.c_str(), nullptr, append)) {
                mounted = candidate;
                found = true;
                break;
            }
        }
        if (!found) return false;
    }

    // Keeps the list in the same order as the PhysicsFS search order, front first.
    if (pushFront)
        m_searchPaths.push_front(mounted);
    else
        m_searchPaths.push_back(mounted);
    return true;
}

bool ResourceManager::removeSearchPath(const std::string& path)
{
    const std::unique_lock lock(m_mountMutex);
    if (path.find('\0') != std::string::npos || PHYSFS_unmount(path.c_str()) == 0) return false;
    const auto it = std::find(m_searchPaths.begin(), m_searchPaths.end(), path);
    if (it != m_searchPaths.end()) m_searchPaths.erase(it);
    return true;
}

void ResourceManager::searchAndAddPackages(const std::string& packagesDir, const std::string& packageExt)
{
    // Joined to the mount that provides the packages directory, not to the directory itself.
    const std::string realDir = getRealDir(packagesDir);
    // The list comes sorted and each package is mounted in front, so later names win: with a.pak
    // and b.pak, a file found in both is read from b.pak.
    for (const auto& name : listDirectoryFiles(packagesDir, false, false, false)) {
        if (!name.ends_with(packageExt)) continue;
        const std::string package = realDir + "/" + name;
        if (!addSearchPath(package, true)) g_logger.error("Unable to read package '{}': {}", package, physfsError());
    }
}

std::string ResourceManager::resolvePath(const std::string& path)
{
    std::string result;
    if (path.starts_with('/'))
        result = path;
    else
        result = "/" + (m_sourcePathProvider ? m_sourcePathProvider() : std::string()) + "/" + path;

    if (result.empty() || result.front() != '/')
        g_logger.traceWarning("the following file path is not fully resolved: {}", path);

    // One pass: a run of three slashes leaves two.
    std::size_t pos = 0;
    while (pos + 1 < result.size()) {
        const auto found = result.find("//", pos);
        if (found == std::string::npos) break;
        result.replace(found, 2, "/");
        pos = found + 1;
    }
    return result;
}

bool ResourceManager::fileExists(const std::string& fileName)
{
    // Anywhere in the name, the key being what follows its first ten characters.
    if (fileName.size() > 9 && fileName.find(DownloadsDir) != std::string::npos)
        return findDownloadedFile(fileName.substr(DownloadsDir.size())) != nullptr;

    std::string path;
    // PHYSFS_exists is also true for directories, hence the second question.
    return toVirtual(resolvePath(fileName), path) && PHYSFS_exists(path.c_str()) && !directoryExists(fileName);
}

bool ResourceManager::directoryExists(const std::string& directoryName)
{
    // Answered without PhysicsFS, because downloaded files come from m_downloadLookup and not from
    // a mount.
    if (directoryName == DownloadsDir) return true;
    std::string path;
    PHYSFS_Stat st{};
    return toVirtual(resolvePath(directoryName), path) && PHYSFS_stat(path.c_str(), &st) &&
           st.filetype == PHYSFS_FILETYPE_DIRECTORY;
}

bool ResourceManager::fileExistsInWorkDir(const std::string& fileName)
{
    const std::string relative = safeRelativePath(fileName);
    if (relative.empty()) return false;
    std::error_code ec;
    // The error_code overload turns a failed query into false instead of an exception.
    return fs::is_regular_file(fs::path(m_workDir) / relative, ec);
}

std::string ResourceManager::readFileContents(const std::string& fileName)
{
    const std::string fullPath = resolvePath(fileName);
    if (isDownloadsPath(fullPath)) {
        // A download that is not found falls through to the mounted files.
        if (const DownloadedFile download = findDownloadedFile(fullPath.substr(DownloadsDir.size()))) return *download;
    }

    std::string path;
    PHYSFS_File* file = toVirtual(fullPath, path) ? PHYSFS_openRead(path.c_str()) : nullptr;
    if (!file) throw stdext::exception("unable to open file '{}': {}", printable(fullPath), physfsError());

    const PHYSFS_sint64 length = PHYSFS_fileLength(file);
    std::string buffer(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    const PHYSFS_sint64 got = length < 0 ? -1 : PHYSFS_readBytes(file, buffer.data(), buffer.size());
    // A short read would hand out a file cut short (or padded with zeros) as if whole.
    if (got != length) {
        // Saved before the close, which could replace the error with one of its own.
        const std::string error = physfsError();
        PHYSFS_close(file);
        throw stdext::exception("unable to read file '{}': {}", fullPath, error);
    }
    PHYSFS_close(file);
    return buffer;
}

void ResourceManager::readFileStream(const std::string& fileName, std::iostream& out)
{
    const std::string contents = readFileContents(fileName);
    // Flags left from earlier use would make the write below fail.
    out.clear(std::ios::goodbit);
    // There is nothing to write or rewind, so the reader is told at once that the end is reached.
    if (contents.empty()) {
        out.setstate(std::ios::eofbit);
        return;
    }
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    out.seekg(0, std::ios::beg);
}

std::string ResourceManager::readFileContentsFromWorkDir(const std::string& fileName)
{
    const std::string relative = safeRelativePath(fileName);
    if (relative.empty()) throw stdext::exception("invalid workdir file path '{}'", fileName);

    const fs::path path = fs::path(m_workDir) / relative;
    // Opened straight from the disk, so a mounted package holding the same name cannot take the
    // place of the work directory's file.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw stdext::exception("unable to open workdir file '{}'", path.string());
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw stdext::exception("unable to read workdir file '{}'", path.string());
    return contents;
}

bool ResourceManager::writeFileContents(const std::string& fileName, const std::string& data)
{
    return writeFile(fileName, data.data(), data.size(), false);
}

bool ResourceManager::writeFileContentsToWorkDir(const std::string& fileName, const std::string& data)
{
    // Unlike writeFileContents, this creates missing parent directories.
    return withWorkDirAsWriteDir([&] { return writeFile(fileName, data.data(), data.size(), true); });
}

// Runs the operation with the work directory as write directory and puts the previous one back
// afterwards, also when the operation throws. If the switch fails, the operation is not run and
// the result is false.
bool ResourceManager::withWorkDirAsWriteDir(const std::function<bool()>& operation, bool remountWorkDir)
{
    // A copy is needed because setWriteDir overwrites m_writeDir.
    const std::string savedWriteDir = m_writeDir;
    if (!setWriteDir(m_workDir, false)) return false;
    bool result = false;
    try {
        result = operation();
    } catch (...) {
        restoreWriteDir(savedWriteDir, remountWorkDir);
        throw;
    }
    restoreWriteDir(savedWriteDir, remountWorkDir);
    return result;
}

void ResourceManager::restoreWriteDir(const std::string& writeDir, bool remountWorkDir)
{
    // The work directory must not stay writable: without a previous write directory,
    // or when it can no longer be set, there is none.
    if (writeDir.empty() || !setWriteDir(writeDir, false)) {
        PHYSFS_setWriteDir(nullptr);
        // Reached with m_writeDir still naming the work directory, so its mount goes away together
        // with the write access.
        if (!m_writeDir.empty()) removeSearchPath(m_writeDir);
        m_writeDir.clear();
    }
    // Going back has unmounted the work directory along with its role as write directory; this
    // mounts it again, in front of the others.
    if (remountWorkDir) addSearchPath(m_workDir, true);
}

bool ResourceManager::writeDownloadedFile(const std::string& name, const std::string& targetPath, bool lzma)
{
    return g_resourceUpdater.writeDownloadedFile(name, targetPath, lzma);
}

bool ResourceManager::writeDownloadedFileToWorkDir(const std::string& name, const std::string& targetPath, bool lzma)
{
    return g_resourceUpdater.writeDownloadedFileToWorkDir(name, targetPath, lzma);
}

bool ResourceManager::extractDownloadedArchive(const std::string& name, const std::string& targetDir,
                                               const std::string& archiveRoot, bool stripRoot)
{
    return g_resourceUpdater.extractDownloadedArchive(name, targetDir, archiveRoot, stripRoot);
}

bool ResourceManager::extractDownloadedArchiveToWorkDir(const std::string& name, const std::string& targetDir,
                                                        const std::string& archiveRoot, bool stripRoot)
{
    return g_resourceUpdater.extractDownloadedArchiveToWorkDir(name, targetDir, archiveRoot, stripRoot);
}

// Makes the same call as extractDownloadedArchive, so the two names are interchangeable.
bool ResourceManager::extractDownloadedZip(const std::string& name, const std::string& targetDir,
                                           const std::string& archiveRoot, bool stripRoot)
{
    return g_resourceUpdater.extractDownloadedArchive(name, targetDir, archiveRoot, stripRoot);
}

void ResourceManager::updateFiles(const std::set<std::string>& files)
{
    g_resourceUpdater.updateFiles(files);
}
void ResourceManager::updateExecutable(std::string name)
{
    g_resourceUpdater.updateExecutable(std::move(name));
}
std::string ResourceManager::fileChecksum(const std::string& path)
{
    return g_resourceUpdater.fileChecksum(path);
}
std::map<std::string, std::string> ResourceManager::filesChecksums()
{
    return g_resourceUpdater.filesChecksums();
}
std::string ResourceManager::selfChecksum()
{
    return g_resourceUpdater.selfChecksum();
}
std::string ResourceManager::fileSha256(const std::string& fileName)
{
    return g_resourceUpdater.fileSha256(fileName);
}

std::string ResourceManager::fileSha256InWorkDir(const std::string& fileName)
{
    return g_resourceUpdater.fileSha256InWorkDir(fileName);
}

std::string ResourceManager::createArchive(const std::map<std::string, std::string>& files)
{
    return g_resourceUpdater.createArchive(files);
}

std::map<std::string, std::string> ResourceManager::decompressArchive(const std::string& data)
{
    return g_resourceUpdater.decompressArchive(data);
}

// Replaces a file in the write directory as a whole or not at all: the data goes to a temporary
// file, which is closed, given the old permissions and renamed. On failure the reason is logged
// and false returned. The name is taken relative to the write directory and not to a script's
// source path.
bool ResourceManager::writeFile(const std::string& fileName, const void* data, std::size_t size, bool createDirectories)
{
    g_resourceUpdater.forgetChecksum(fileName);
    const std::string name = normalizePath(fileName);
    if (createDirectories) {
        const std::string parent = fs::path(name).parent_path().generic_string();
        // The this-> is required: the bool parameter createDirectories hides the method of the
        // same name.
        if (!parent.empty() && !this->createDirectories(parent)) return false;
    }

    std::string target;
    if (!toWritePath(name, target)) {
        g_logger.error(physfsError());
        return false;
    }

    // Written beside the target and renamed over it, so a failed write never
    // leaves a truncated file behind.
    static std::atomic<unsigned> counter{0};
    // Process id and counter keep two processes or two threads from sharing a temporary file;
    // process 42 writes "a.txt" first through "a.txt.tmp42-0".
    const std::string temporary = fmt::format("{}.tmp{}-{}", target, getpid(), counter++);
    PHYSFS_File* file = PHYSFS_openWrite(temporary.c_str());
    if (!file) {
        g_logger.error(physfsError());
        return false;
    }
    const PHYSFS_sint64 written = PHYSFS_writeBytes(file, data, size);
    std::string error;
    if (written < 0 || static_cast<std::size_t>(written) != size) {
        // A partial write leaves no PhysicsFS error behind.
        const PHYSFS_ErrorCode code = PHYSFS_getLastErrorCode();
        error = code != PHYSFS_ERR_OK
                    ? fmt::format("Unable to write file '{}': {}", target, PHYSFS_getErrorByCode(code))
                    : fmt::format("Unable to write file '{}': {} of {} bytes written", target,
                                  std::max<PHYSFS_sint64>(written, 0), size);
    }
    // The close runs even after a failed write, and the first error is the one reported. Buffered
    // data may fail to reach the disk as late as here.
    if (PHYSFS_close(file) == 0 && error.empty())
        error = fmt::format("Unable to close file '{}': {}", target, physfsError());
    if (!error.empty()) {
        g_logger.error(error);
        PHYSFS_delete(temporary.c_str());
        return false;
    }

    // PhysicsFS offers neither chmod nor rename, so the real paths are built by hand. Both names
    // lie in the same directory, which lets rename replace the target in one step.
    const char* realWriteDir = PHYSFS_getWriteDir();
    const std::string realTemporary = fmt::format("{}/{}", realWriteDir ? realWriteDir : "", temporary);
    const std::string realTarget = fmt::format("{}/{}", realWriteDir ? realWriteDir : "", target);
    // A replaced file keeps its permissions (private files stay private).
    struct stat old = {};
    // The mask drops the file type bits: 0100600 becomes 0600. Doing it before the rename means
    // the target does not appear with wider permissions in between.
    if (stat(realTarget.c_str(), &old) == 0 && S_ISREG(old.st_mode)) chmod(realTemporary.c_str(), old.st_mode & 07777);
    if (std::rename(realTemporary.c_str(), realTarget.c_str()) != 0) {
        g_logger.error("Unable to replace file '{}': {}", target, std::strerror(errno));
        PHYSFS_delete(temporary.c_str());
        return false;
    }
    return true;
}

bool ResourceManager::createDirectories(const std::string& directory)
{
    std::string relative;
    if (!toWritePath(directory, relative)) {
        g_logger.error("Unable to create directory '{}': {}", directory, physfsError());
        return false;
    }

    const char* writeDir = PHYSFS_getWriteDir();
    std::string sofar;
    for (const auto& part : fs::path(relative)) {
        // Grows one level per round: "a/b/c" checks "a", "a/b" and "a/b/c". An empty relative path
        // has no parts, so the root succeeds without any work.
        sofar += (sofar.empty() ? "" : "/") + part.string();
        // Asked of the write directory itself: the same directory may exist in
        // another mount of the search path and still be missing here.
        struct stat st = {};
        if (writeDir && stat(fmt::format("{}/{}", writeDir, sofar).c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                g_logger.error("Unable to create directory '{}': path is a file", sofar);
                return false;
            }
            continue;
        }
        if (PHYSFS_mkdir(sofar.c_str()) == 0) {
            g_logger.error("Unable to create directory '{}': {}", sofar, physfsError());
            return false;
        }
    }
    return true;
}

// Throws instead of returning null when the file cannot be opened. The stream owns the handle from
// here on.
FileStreamPtr ResourceManager::openFile(const std::string& fileName)
{
    const std::string fullPath = resolvePath(fileName);
    std::string path;
    PHYSFS_File* file = toVirtual(fullPath, path) ? PHYSFS_openRead(path.c_str()) : nullptr;
    if (!file) throw stdext::exception("unable to open file '{}': {}", printable(fullPath), physfsError());
    return std::make_shared<FileStream>(fullPath, file, false);
}

FileStreamPtr ResourceManager::createFile(const std::string& fileName)
{
    std::string path;
    // The name is used as it is, without resolvePath, and lands in the write directory. An
    // existing file is truncated at once, unlike in writeFile, which keeps the old one until the
    // new is complete.
    PHYSFS_File* file = toWritePath(fileName, path) ? PHYSFS_openWrite(path.c_str()) : nullptr;
    if (!file) throw stdext::exception("failed to create file '{}': {}", printable(fileName), physfsError());
    return std::make_shared<FileStream>(fileName, file, true);
}

bool ResourceManager::deleteFile(const std::string& fileName)
{
    g_resourceUpdater.forgetChecksum(fileName);
    std::string path;
    // The name is resolved against the source path first, but PhysicsFS deletes in the write
    // directory alone, so files in other mounts stay.
    return toWritePath(resolvePath(fileName), path) && PHYSFS_delete(path.c_str()) != 0;
}

bool ResourceManager::makeDir(const std::string& directory)
{
    std::string path;
    return toWritePath(directory, path) && PHYSFS_mkdir(path.c_str()) != 0;
}

// Lists a virtual directory in sorted order; a path that is refused gives an empty list. With
// recursive set, a directory is replaced by its contents; otherwise it is listed like a file.
// Without fullPath nested entries lose their directory, so "/a/b/c.txt" appears as "c.txt".
std::vector<std::string> ResourceManager::listDirectoryFiles(const std::string& directoryPath, bool fullPath, bool raw,
                                                             bool recursive)
{
    std::vector<std::string> files;
    const std::string dir = raw ? directoryPath : resolvePath(directoryPath);
    std::string path;
    if (!toVirtual(dir, path)) return files;

    char** names = PHYSFS_enumerateFiles(path.c_str());
    if (!names) return files;
    for (char** name = names; *name; ++name) {
        // The root already ends in a slash; joining it the usual way would give "//name".
        const std::string child = dir == "/" ? "/" + std::string(*name) : dir + "/" + *name;
        if (recursive && directoryExists(child)) {
            // raw is true here because child is already absolute and needs no resolving.
            auto nested = listDirectoryFiles(child, fullPath, true, recursive);
            files.insert(files.end(), std::make_move_iterator(nested.begin()), std::make_move_iterator(nested.end()));
        } else {
            files.push_back(fullPath ? child : std::string(*name));
        }
    }
    PHYSFS_freeList(names);
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> ResourceManager::getDirectoryFiles(const std::string& path, bool filenameOnly, bool recursive)
{
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    // Separates a query that failed, which throws, from a path that is simply absent, which gives
    // an empty list.
    if (ec) throw fs::filesystem_error("exists", path, ec);
    if (!exists) return {};
    return visitDirectory(path, filenameOnly, recursive);
}

// Walks a real directory, not a virtual one, and as a side effect mounts each directory it enters
// at the front of the search path. The order of the result is whatever the file system delivers.
std::vector<std::string> ResourceManager::visitDirectory(const std::string& path, bool filenameOnly, bool recursive)
{
    addSearchPath(fs::path(path).generic_string(), true);

    std::vector<std::string> files;
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) throw fs::filesystem_error("directory_iterator::directory_iterator", path, ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) throw fs::filesystem_error("directory_iterator::operator++", path, ec);
        const fs::file_status status = it->status(ec);
        if (ec) throw fs::filesystem_error("status", it->path(), ec);
        if (fs::is_directory(status) && recursive) {
            auto nested = visitDirectory(it->path().string(), filenameOnly, recursive);
            files.insert(files.end(), std::make_move_iterator(nested.begin()), std::make_move_iterator(nested.end()));
        } else if (filenameOnly) {
            files.push_back(it->path().filename().string());
        } else {
            files.push_back(it->path().generic_string());
        }
    }
    // On an error increment(ec) turns the iterator into the end iterator, which leaves the loop as
    // if all entries had been seen. Without this test a partial list would be returned.
    if (ec) throw fs::filesystem_error("directory_iterator::operator++", path, ec);
    return files;
}

std::string ResourceManager::getRealDir(const std::string& path)
{
    std::string virtualPath;
    if (!toVirtual(resolvePath(path), virtualPath)) return {};
    // Shared, so lookups can run side by side while mounting and unmounting wait. The returned
    // text belongs to PhysicsFS and is copied into the result before the lock is released.
    const std::shared_lock lock(m_mountMutex);
    const char* dir = PHYSFS_getRealDir(virtualPath.c_str());
    return dir ? dir : "";
}

// Puts the mount that provides the file before the path as given: "/init.lua" in "/opt/app" gives
// "/opt/app//init.lua". The path itself is not resolved here.
std::string ResourceManager::getRealPath(const std::string& path)
{
    return getRealDir(path) + "/" + path;
}

std::string ResourceManager::guessFilePath(const std::string& filename, const std::string& type)
{
    // "main" with type "lua" becomes "main.lua", while "main.lua" is left as it is.
    return isFileType(filename, type) ? filename : filename + "." + type;
}

bool ResourceManager::isFileType(const std::string& filename, const std::string& type)
{
    return filename.ends_with("." + type);
}

std::string ResourceManager::getFileName(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    // A path that ends in a separator gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int64_t ResourceManager::getFileTime(const std::string& filename)
{
    return g_platform.getFileModificationTime(getRealPath(filename));
}

// Turns backslashes into slashes and removes the leading ones; dot segments stay. A path made of
// slashes alone becomes empty, the case in which find_first_not_of returns npos.
std::string ResourceManager::normalizePath(std::string_view path)
{
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    out.erase(0, out.find_first_not_of('/') == std::string::npos ? out.size() : out.find_first_not_of('/'));
    return out;
}

// Gives the cleaned path, or an empty string as refusal, which callers have to test for. Segments
// are collapsed before the checks: "a/../b" is accepted as "b", whereas "a/../../b" becomes "../b"
// and is refused.
std::string ResourceManager::safeRelativePath(std::string_view path)
{
    if (path.find('\0') != std::string_view::npos) return {};
    const std::string normal = fs::path(normalizePath(path)).lexically_normal().generic_string();
    if (normal.empty() || normal.front() == '/') return {};
    if (normal.size() >= 2 && std::isalpha(static_cast<unsigned char>(normal[0])) && normal[1] == ':') return {};
    if (normal == "." || normal == ".." || normal.starts_with("../")) return {};
    return normal;
}

bool ResourceManager::isDownloadsPath(std::string_view path)
{
    return path.find(DownloadsPrefix) != std::string_view::npos;
}

// Stricter than safeRelativePath: a ".." segment is refused wherever it stands, even in "a/../b".
// Whole segments are compared, so "a..b" passes.
bool ResourceManager::isSafeRelativeName(std::string_view name)
{
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    if (name.front() == '/' || name.front() == '\\') return false;
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        // A missing separator gives npos, which min turns into the end of the name; start then
        // moves past the size and the loop stops.
        const auto end = std::min(name.find_first_of("/\\", start), name.size());
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

bool ResourceManager::isSafeVirtualName(std::string_view path)
{
    // One leading slash is accepted, so "/a" passes. "//a" still starts with a slash afterwards,
    // and "/" is left empty; both are refused.
    if (path.starts_with('/')) path.remove_prefix(1);
    return isSafeRelativeName(path);
}

bool ResourceManager::normalizeVirtualPath(std::string_view path, std::string& out)
{
    if (path.find('\0') != std::string_view::npos) return false;
    // The views point into path, so out must not be the string that path refers to: it is
    // overwritten before the parts are joined.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            // At the root there is nothing left to remove and ".." is ignored, so "/a/../../b"
            // becomes "/b".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    out = "/";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    return true;
}

ResourceManager::DownloadedFile ResourceManager::findDownloadedFile(std::string name)
{
    // Lookup keys carry no leading slash. Null means that no lookup is installed or that it
    // returned nothing for the name.
    if (name.starts_with('/')) name.erase(0, 1);
    return m_downloadLookup ? m_downloadLookup(name) : nullptr;
}
