#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

// The download, archive, checksum and self-update operations of g_resources.
// ResourceManager forwards its members of the same names here.
// Nothing downloaded is installed, into the write directory or the work directory,
// unless its detached signature "F.sig" among the downloads verifies with the update key.
class ResourceUpdater
{
public:
    bool writeDownloadedFile(const std::string& name, const std::string& targetPath, bool lzma);
    bool writeDownloadedFileToWorkDir(const std::string& name, const std::string& targetPath, bool lzma);
    bool extractDownloadedArchive(const std::string& name, const std::string& targetDir, const std::string& archiveRoot,
                                  bool stripRoot);
    bool extractDownloadedArchiveToWorkDir(const std::string& name, const std::string& targetDir,
                                           const std::string& archiveRoot, bool stripRoot);

    // Installs signed downloads into the work directory: each file F needs "F.sig"
    // among the downloads, verified with the update public key.
    void updateFiles(const std::set<std::string>& files);
    // Writes the signed downloaded executable beside the running one under a newer
    // name, taken into use at the next start; leaves the work directory unmounted.
    void updateExecutable(std::string name);

    std::string fileChecksum(const std::string& path);
    std::map<std::string, std::string> filesChecksums();
    std::string selfChecksum();
    std::string fileSha256(const std::string& fileName);
    std::string fileSha256InWorkDir(const std::string& fileName);

    std::string createArchive(const std::map<std::string, std::string>&) { return {}; }
    std::map<std::string, std::string> decompressArchive(const std::string&) { return {}; }

    // Every write of a file drops its cached checksum.
    void forgetChecksum(const std::string& fileName);

    // Where the work directory's own configuration holds the PEM public key of the
    // update signatures: the key "publicKey" of the section [update] in "config.ini",
    // its lines as indented continuation lines.
    static constexpr std::string_view UpdateKeyFile = "config.ini";
    static constexpr std::string_view UpdateKeySection = "update";
    static constexpr std::string_view UpdateKeyName = "publicKey";

    // PEM public key of the update signatures; when none is set here the work
    // directory's configuration is asked, and with neither every install is refused.
    void setUpdatePublicKey(std::string pem) { m_updatePublicKey = std::move(pem); }
    const std::string& getUpdatePublicKey() const { return m_updatePublicKey; }

    // "/downloads/a/b.zip", "downloads\a\b.zip" and "a/b.zip" all name the download "a/b.zip".
    static std::string downloadKey(const std::string& name);
    // Detached signature over data (SHA-256, or the key's own scheme for Ed25519/Ed448).
    static bool verifySignature(std::string_view data, std::string_view signature, std::string_view publicKeyPem,
                                std::string& error);

private:
    bool writeFile(const std::string& fileName, const std::string& data);
    std::string updatePublicKey() const;
    bool verifyDownload(const std::string& name, const std::string& data, std::string& error) const;
    // A verified download whose target (file or directory) stays below the write directory.
    bool mayInstall(const std::string& key, const std::string& data, const std::string& target,
                    std::string& error) const;
    // False, with PhysicsFS's error text, when the file cannot be opened.
    bool installExecutable(const std::string& fileName, const std::string& data, std::string& openError);

    // Keyed by the normalised path, so that a write under any spelling drops the entry.
    std::unordered_map<std::string, std::string> m_checksums;
    std::string m_selfChecksum;
    std::string m_updatePublicKey;
};

extern ResourceUpdater g_resourceUpdater;
