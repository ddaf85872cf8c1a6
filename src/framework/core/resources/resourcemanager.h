#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/declarations.h"

// The program's file layer: one virtual tree over PhysicsFS mounts, one write
// directory, and the few operations that work on the real file system.
class ResourceManager
{
public:
    // Bytes of a completed download; the HTTP layer hands out an aliasing
    // handle that keeps its whole record alive.
    using DownloadedFile = std::shared_ptr<const std::string>;
    using DownloadedFileLookup = std::function<DownloadedFile(const std::string& key)>;
    // Directory of the running Lua script ("" when none, or on a thread that
    // may not ask the Lua state).
    using SourcePathProvider = std::function<std::string()>;

    static constexpr std::string_view DownloadsDir = "/downloads";
    // A read of a path holding it anywhere is served from the downloads first.
    static constexpr std::string_view DownloadsPrefix = "/downloads/";

    // PhysicsFS start-up with the program's first argument; the executable
    // path comes from /proc/self/exe.
    void init(const char* argv0);
    void terminate();

    // Organisation and compact name of the application, used for the user
    // directory and the shared-data candidate of discovery.
    void setApplicationNames(std::string organization, std::string compactName);

    bool launchNewestExecutable(const std::vector<std::string>& args);
    bool discoverWorkDir(const std::string& existentFile);

    std::string getWorkDir() const { return m_workDir; }
    std::string getWriteDir() const { return m_writeDir; }
    std::string getUserDir();
    std::deque<std::string> getSearchPaths() const { return m_searchPaths; }
    void setUserDir(std::string dir) { m_userDir = std::move(dir); }
    std::string getExecutablePath() const { return m_executablePath; }
    void setExecutablePath(std::string path) { m_executablePath = std::move(path); }

    bool setupUserWriteDir(const std::string& appWriteDirName);
    bool setWriteDir(const std::string& writeDir, bool create = false);
    bool addSearchPath(const std::string& path, bool pushFront = false);
    bool removeSearchPath(const std::string& path);
    void searchAndAddPackages(const std::string& packagesDir, const std::string& packageExt);

    std::string resolvePath(const std::string& path);

    bool fileExists(const std::string& fileName);
    bool directoryExists(const std::string& directoryName);
    bool fileExistsInWorkDir(const std::string& fileName);

    std::string readFileContents(const std::string& fileName);
    void readFileStream(const std::string& fileName, std::iostream& out);
    std::string readFileContentsFromWorkDir(const std::string& fileName);

    bool writeFileContents(const std::string& fileName, const std::string& data);
    bool writeFileContentsToWorkDir(const std::string& fileName, const std::string& data);
    bool writeFile(const std::string& fileName, const void* data, std::size_t size, bool createDirectories);
    bool createDirectories(const std::string& directory);

    // Download, archive, checksum and self-update operations (g_resourceUpdater does the work).
    bool writeDownloadedFile(const std::string& name, const std::string& targetPath, bool lzma);
    bool writeDownloadedFileToWorkDir(const std::string& name, const std::string& targetPath, bool lzma);
    bool extractDownloadedArchive(const std::string& name, const std::string& targetDir, const std::string& archiveRoot,
                                  bool stripRoot);
    bool extractDownloadedArchiveToWorkDir(const std::string& name, const std::string& targetDir,
                                           const std::string& archiveRoot, bool stripRoot);
    bool extractDownloadedZip(const std::string& name, const std::string& targetDir, const std::string& archiveRoot,
                              bool stripRoot);
    void updateFiles(const std::set<std::string>& files);
    void updateExecutable(std::string name);
    std::string fileChecksum(const std::string& path);
    std::map<std::string, std::string> filesChecksums();
    std::string selfChecksum();
    std::string fileSha256(const std::string& fileName);
    std::string fileSha256InWorkDir(const std::string& fileName);
    std::string createArchive(const std::map<std::string, std::string>& files);
    std::map<std::string, std::string> decompressArchive(const std::string& data);

    // Runs `operation` with the work directory as the write directory, then
    // restores the previous one (or none) on every way out, which unmounts the
    // work directory, and mounts it in front again unless told not to.
    bool withWorkDirAsWriteDir(const std::function<bool()>& operation, bool remountWorkDir = true);

    FileStreamPtr openFile(const std::string& fileName);
    FileStreamPtr createFile(const std::string& fileName);
    bool deleteFile(const std::string& fileName);
    bool makeDir(const std::string& directory);

    std::vector<std::string> listDirectoryFiles(const std::string& directoryPath = "", bool fullPath = false,
                                                bool raw = false, bool recursive = false);
    std::vector<std::string> getDirectoryFiles(const std::string& path, bool filenameOnly, bool recursive);

    std::string getRealDir(const std::string& path);
    std::string getRealPath(const std::string& path);
    std::string guessFilePath(const std::string& filename, const std::string& type);
    bool isFileType(const std::string& filename, const std::string& type);
    std::string getFileName(const std::string& path);
    int64_t getFileTime(const std::string& filename);

    static std::string normalizePath(std::string_view path);
    // Lexical form below the work directory, or "" when the path could leave it.
    static std::string safeRelativePath(std::string_view path);
    // For names that come from outside (server, downloads, archives): a
    // non-empty relative name without "..", NUL, drive or root.
    static bool isSafeRelativeName(std::string_view name);
    // For paths scripts name from the search path's root ("/x") or relative to themselves: a
    // safe relative name once the one leading '/' is dropped.
    static bool isSafeVirtualName(std::string_view path);
    // The path the virtual file system is asked for: "." and empty parts
    // dropped, ".." stopping at the root. False for a path holding a NUL.
    static bool normalizeVirtualPath(std::string_view path, std::string& out);
    // A resolved path that readFileContents serves from the downloads when they hold it.
    static bool isDownloadsPath(std::string_view path);

    DownloadedFile findDownloadedFile(std::string name);
    void setDownloadedFileLookup(DownloadedFileLookup lookup) { m_downloadLookup = std::move(lookup); }
    void setSourcePathProvider(SourcePathProvider provider) { m_sourcePathProvider = std::move(provider); }

private:
    void restoreWriteDir(const std::string& writeDir, bool remountWorkDir);
    std::vector<std::string> visitDirectory(const std::string& path, bool filenameOnly, bool recursive);

    std::string m_workDir;
    std::string m_writeDir;
    std::string m_userDir;
    std::string m_executablePath;
    std::deque<std::string> m_searchPaths;
    // PhysicsFS hands out real-directory names that an unmount frees: the queries that may
    // run off the logic thread copy them under this lock, mounts change them under it.
    mutable std::shared_mutex m_mountMutex;

    std::string m_organizationName{"qarn"};
    std::string m_compactName{"lumora"};
    // Organisation and compact name as the first getUserDir found them.
    std::pair<std::string, std::string> m_prefDirNames;

    DownloadedFileLookup m_downloadLookup;
    SourcePathProvider m_sourcePathProvider;
};

extern ResourceManager g_resources;
