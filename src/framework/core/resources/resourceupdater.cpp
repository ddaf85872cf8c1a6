/*
 * Puts downloaded files, archives and a replacement executable on disk, and computes the CRC-32
 * and SHA-256 values used to compare files. Each install takes the bytes from
 * g_resources.findDownloadedFile, checks them against a signature that must itself be among the
 * downloads, and only then unpacks or writes. Writes go below whatever write directory g_resources
 * has at that moment, so the work directory variants wrap the same steps in withWorkDirAsWriteDir.
 * Shared state is the configured public key, the cache of checksums by normalised path and the
 * program's own checksum.
 */
#include "framework/core/resources/resourceupdater.h"

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <ini.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <physfs.h>

#include "framework/core/crypt.h"
#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/core/resources/unpacker.h"

namespace fs = std::filesystem;

ResourceUpdater g_resourceUpdater;

namespace {

// Appended to the key of a download to find its signature: for "data.zip" the downloads must also
// hold "data.zip.sig".
constexpr std::string_view SignatureSuffix = ".sig";

// The whole file as the virtual file system gives it, for the path exactly as given.
bool readVirtualFile(const std::string& path, std::string& out)
{
    // c_str() would end the path at an embedded NUL, and PhysicsFS would then open a shorter path
    // than the caller named.
    if (path.find('\0') != std::string::npos) return false;
    PHYSFS_File* file = PHYSFS_openRead(path.c_str());
    if (!file) return false;
    const PHYSFS_sint64 length = PHYSFS_fileLength(file);
    // PhysicsFS reports -1 when it cannot tell the length, which must not reach the resize below;
    // files above INT32_MAX bytes are refused before memory is reserved for them.
    bool ok = length >= 0 && length <= INT32_MAX;
    if (ok) {
        out.resize(static_cast<std::size_t>(length));
        // A short read counts as failure. The buffer has already been resized by then, so callers
        // may use it only when the result is true.
        ok = PHYSFS_readBytes(file, out.data(), static_cast<PHYSFS_uint64>(length)) == length;
    }
    // Reached on success and failure alike, because the early returns above happen only before a
    // handle exists.
    PHYSFS_close(file);
    return ok;
}

// A target below the write directory that "..", after normalisation, would leave.
bool leavesItsDirectory(const std::string& path)
{
    // A path with an embedded NUL is treated as leaving, so the caller refuses it like any other
    // bad target.
    if (path.find('\0') != std::string::npos) return true;
    // Resolving is purely lexical and never touches the disk: "a/../b" becomes "b" and stays
    // inside, while "a/../../b" becomes "../b" and leaves. The test for "../" with its slash keeps
    // a plain name such as "..b" allowed.
    const std::string normal = fs::path(ResourceManager::normalizePath(path)).lexically_normal().generic_string();
    return normal == ".." || normal.starts_with("../");
}

// The lines of one key in one section of an INI text, joined by line feeds: a PEM
// block is written as a value with indented continuation lines (or a repeated key).
std::string iniValue(const std::string& text, std::string_view section, std::string_view key)
{
    // The parser takes a plain C callback, so the lambda captures nothing and gets the wanted
    // names and the growing result through this struct. The views and the struct only need to live
    // until ini_parse_string returns.
    struct Query
    {
        std::string_view section, key;
        std::string value;
    } query{section, key, {}};
    ini_parse_string(
        text.c_str(),
        [](void* user, const char* iniSection, const char* name, const char* value) {
            auto& q = *static_cast<Query*>(user);
            // Each matching call adds one line, so the values "A" and "B" give "A\nB\n". A missing
            // section or key leaves the result empty, which callers read as no key.
            if (name && value && iniSection == q.section && name == q.key) q.value.append(value).append("\n");
            // A nonzero result tells the parser the line was handled; zero would be taken as an
            // error.
            return 1;
        },
        &query);
    return query.value;
}

// Removes one slash at most: "/a" becomes "a", "//a" becomes "/a", and a lone "/" is kept, so a
// name is never turned into an empty one.
std::string dropLeadingSlash(std::string name)
{
    if (name.size() > 1 && name.front() == '/') name.erase(0, 1);
    return name;
}

std::string opensslError()
{
    // Takes the oldest queued error, then empties the queue so that a later failure does not
    // report a leftover from this one.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown error";
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    return text;
}

} // namespace

// Brings the different spellings of a download's name to one key, used for both the file and its
// signature. When normalising gives "downloads/data.zip", the ten characters of the prefix are cut
// and "data.zip" remains; the rest is normalised once more.
std::string ResourceUpdater::downloadKey(const std::string& name)
{
    std::string key = ResourceManager::normalizePath(name);
    if (key.size() > 9 && key.starts_with("downloads/")) key.erase(0, 10);
    return ResourceManager::normalizePath(key);
}

// Checks a detached signature over the whole of data with a PEM public key. True comes only from
// the last line; every earlier exit fills error and returns false.
bool ResourceUpdater::verifySignature(std::string_view data, std::string_view signature, std::string_view publicKeyPem,
                                      std::string& error)
{
    struct BioDeleter
    {
        void operator()(BIO* bio) const { BIO_free(bio); }
    };
    struct PkeyDeleter
    {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    struct MdCtxDeleter
    {
        void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
    };

    if (publicKeyPem.empty()) {
        error = "no update public key is configured";
        return false;
    }
    // The BIO reads straight from publicKeyPem without copying, so that memory must stay valid
    // until the key has been parsed.
    const std::unique_ptr<BIO, BioDeleter> bio(
        BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())));
    const std::unique_ptr<EVP_PKEY, PkeyDeleter> key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr)
                                                         : nullptr);
    if (!key) {
        error = fmt::format("the update public key cannot be read: {}", opensslError());
        return false;
    }
    // Ed25519 and Ed448 hash the message themselves and take no digest.
    const int type = EVP_PKEY_get_id(key.get());
    // Other key types, such as RSA or EC, are checked over a SHA-256 digest, so the signing side
    // has to use the same one.
    const EVP_MD* digest = type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448 ? nullptr : EVP_sha256();
    const std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, digest, nullptr, key.get()) != 1) {
        error = fmt::format("signature check cannot start: {}", opensslError());
        return false;
    }
    // The one-shot call is needed because the Ed25519 and Ed448 keys do not support feeding the
    // message in pieces. It gives 1 for a match, and other values for a mismatch or an error, so
    // anything but 1 is a refusal.
    if (EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                         reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
        // A failed check can leave entries in OpenSSL's queue, which the next opensslError call
        // would otherwise report as its own.
        ERR_clear_error();
        error = "the signature does not verify";
        return false;
    }
    return true;
}

// A key set in the object wins over the one in the work directory's file. The file's key is not
// stored, so it is read again on each call.
std::string ResourceUpdater::updatePublicKey() const
{
    if (!m_updatePublicKey.empty()) return m_updatePublicKey;
    // Read from the work directory itself, never through the search path: the write
    // directory and the downloads must not be able to bring their own key.
    try {
        return iniValue(g_resources.readFileContentsFromWorkDir(std::string(UpdateKeyFile)), UpdateKeySection,
                        UpdateKeyName);
    } catch (const std::exception&) {
        // A file that cannot be read gives an empty key, and verifyDownload then refuses the
        // download instead of skipping the check.
        return {};
    }
}

// Refuses when the key or the signature is missing, so an unsigned download is never accepted. The
// signature is looked up under name plus the suffix, so name must be the same key that found the
// data.
bool ResourceUpdater::verifyDownload(const std::string& name, const std::string& data, std::string& error) const
{
    const std::string publicKey = updatePublicKey();
    if (publicKey.empty()) {
        error = "no update public key is configured";
        return false;
    }
    const ResourceManager::DownloadedFile signature =
        g_resources.findDownloadedFile(name + std::string(SignatureSuffix));
    if (!signature) {
        error = fmt::format("its signature '{}{}' is not among the downloads", name, SignatureSuffix);
        return false;
    }
    return verifySignature(data, *signature, publicKey, error);
}

// The target is checked first since that needs neither the key nor the signature. Both checks must
// pass before a caller writes anything.
bool ResourceUpdater::mayInstall(const std::string& key, const std::string& data, const std::string& target,
                                 std::string& error) const
{
    if (leavesItsDirectory(target)) {
        error = fmt::format("the target '{}' leaves its directory", target);
        return false;
    }
    return verifyDownload(key, data, error);
}

bool ResourceUpdater::writeFile(const std::string& fileName, const std::string& data)
{
    return g_resources.writeFile(fileName, data.data(), data.size(), true);
}

// fileChecksum answers from its cache without looking at the file again, so a path whose contents
// change has to be dropped here. Normalising gives the same key that fileChecksum stored.
void ResourceUpdater::forgetChecksum(const std::string& fileName)
{
    m_checksums.erase(ResourceManager::normalizePath(fileName));
}

bool ResourceUpdater::writeDownloadedFile(const std::string& name, const std::string& targetPath, bool lzma)
{
    const std::string key = downloadKey(name);
    const ResourceManager::DownloadedFile download = g_resources.findDownloadedFile(key);
    if (!download) {
        g_logger.error("Cannot find downloaded file '{}'", name);
        return false;
    }
    // The signature covers the bytes as downloaded, still compressed, so this check comes before
    // the LZMA decoder sees them.
    if (std::string error; !mayInstall(key, *download, targetPath, error)) {
        g_logger.error("Cannot install downloaded file '{}': {}", name, error);
        return false;
    }
    if (!lzma) return writeFile(ResourceManager::normalizePath(targetPath), *download);
    std::string decoded;
    // Decoding into memory first means that a failed decode returns before the target file is
    // touched.
    if (!unpacker::decompressLzma(*download, decoded)) return false;
    return writeFile(ResourceManager::normalizePath(targetPath), decoded);
}

bool ResourceUpdater::writeDownloadedFileToWorkDir(const std::string& name, const std::string& targetPath, bool lzma)
{
    // The lookup, the signature check and the write all run inside the switch; the write directory
    // is put back whatever the result.
    return g_resources.withWorkDirAsWriteDir([&] { return writeDownloadedFile(name, targetPath, lzma); });
}

bool ResourceUpdater::extractDownloadedArchive(const std::string& name, const std::string& targetDir,
                                               const std::string& archiveRoot, bool stripRoot)
{
    const std::string key = downloadKey(name);
    const ResourceManager::DownloadedFile download = g_resources.findDownloadedFile(key);
    if (!download) {
        g_logger.error("Cannot find downloaded archive '{}'", name);
        return false;
    }
    if (download->empty()) {
        g_logger.error("Downloaded archive '{}' is empty", name);
        return false;
    }
    if (std::string error; !mayInstall(key, *download, targetDir, error)) {
        g_logger.error("Cannot install downloaded archive '{}': {}", name, error);
        return false;
    }
    // The separator is added only to a non-empty target: "data" becomes "data/" and an entry
    // "a/b.txt" lands at "data/a/b.txt", while an empty target leaves entry paths relative to the
    // write directory.
    std::string target = ResourceManager::normalizePath(targetDir);
    if (!target.empty() && !target.ends_with('/')) target += '/';
    return unpacker::extractArchive(name, *download, archiveRoot, stripRoot,
                                    [&](const std::string& relativePath, const std::string& data) {
                                        return writeFile(target + relativePath, data);
                                    });
}

bool ResourceUpdater::extractDownloadedArchiveToWorkDir(const std::string& name, const std::string& targetDir,
                                                        const std::string& archiveRoot, bool stripRoot)
{
    return g_resources.withWorkDirAsWriteDir(
        [&] { return extractDownloadedArchive(name, targetDir, archiveRoot, stripRoot); });
}

void ResourceUpdater::updateFiles(const std::set<std::string>& files)
{
    g_logger.info("Updating client, {} files", files.size());
    g_resources.withWorkDirAsWriteDir([&] {
        // Each file stands alone: one with a bad name, no download, no valid signature or a failed
        // write is logged, and the loop goes on to the next. The lambda returns true regardless,
        // so callers learn of failures only from the log.
        for (const std::string& file : files) {
            const std::string name = dropLeadingSlash(file);
            // The name serves both as the download key and as the target path, so it must be a
            // plain relative name before either use. A name given as "//a" still has a slash here
            // and is refused.
            if (!ResourceManager::isSafeRelativeName(name)) {
                g_logger.error("Cannot update file with an unsafe name: {}", name);
                continue;
            }
            const ResourceManager::DownloadedFile download = g_resources.findDownloadedFile(name);
            if (!download) {
                g_logger.error("Cannot find file: {} in downloads", name);
                continue;
            }
            std::string error;
            if (!verifyDownload(name, *download, error)) {
                g_logger.error("Cannot install file {}: {}", name, error);
                continue;
            }
            if (!writeFile(name, *download)) g_logger.error("Cannot write file: {}", name);
        }
        return true;
    });
}

// Installs the new program beside the old one under a fresh name instead of overwriting it. A
// failed signature check is only logged and the running program carries on, while a bad name, a
// missing download or a file that cannot be opened is fatal.
void ResourceUpdater::updateExecutable(std::string name)
{
    if (name.size() <= 2) g_logger.fatal("Invalid executable name");
    name = dropLeadingSlash(std::move(name));
    const ResourceManager::DownloadedFile download = g_resources.findDownloadedFile(name);
    if (!download) g_logger.fatal("Cannot find executable: {} in downloads", name);
    std::string error;
    if (!verifyDownload(name, *download, error)) {
        g_logger.error("Cannot install executable {}: {}", name, error);
        return;
    }

    const fs::path executable(g_resources.getExecutablePath());
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    // The time in seconds goes between stem and extension: "app.bin" at 1700000000 gives
    // "app-1700000000.bin", and a name without extension just gets the number at its end.
    const std::string fileName =
        fmt::format("{}-{}{}", executable.stem().string(), now.count(), executable.extension().string());
    // The work directory stays unmounted afterwards: the new copy is for the next start.
    // A work directory that cannot be made the write directory is logged there and
    // nothing is written.
    bool opened = true;
    std::string openError;
    g_resources.withWorkDirAsWriteDir(
        [&] {
            g_logger.info("Updating binary file: {}", fileName);
            opened = installExecutable(fileName, *download, openError);
            return opened;
        },
        false);
    // The flag starts as true and changes only inside the lambda, so this fires when opening
    // failed and not when the lambda never ran.
    if (!opened) g_logger.fatal("Can't open {} for writing: {}", fileName, openError);
}

// Written under a temporary name that the start-up check never takes for a copy of
// the program, made executable, then renamed into place in one step. False only
// when the file cannot be opened; a failed write leaves nothing behind.
bool ResourceUpdater::installExecutable(const std::string& fileName, const std::string& data, std::string& openError)
{
    // For "app-1700000000.bin" this gives ".app-1700000000.bin.part" in the same directory, which
    // keeps the later rename within one file system.
    const std::string temporaryName = "." + fileName + ".part";
    PHYSFS_File* file = PHYSFS_openWrite(temporaryName.c_str());
    if (!file) {
        openError = PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
        return false;
    }
    const bool written = PHYSFS_writeBytes(file, data.data(), data.size()) == static_cast<PHYSFS_sint64>(data.size());
    // Closing flushes buffered data and can fail by itself, so its result counts as much as that
    // of the write.
    const bool closed = PHYSFS_close(file) != 0;

    // PhysicsFS can neither set permissions nor rename, so the real path is built from the write
    // directory. This works only while the caller's switch to the work directory is in force.
    const fs::path directory(g_resources.getWriteDir());
    const fs::path temporary = directory / temporaryName;
    std::error_code ec;
    if (!written || !closed) {
        g_logger.error("Can't install {}: {}", fileName, PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
    } else {
        // The mode is set before the rename, so the final name never refers to a file that cannot
        // be executed yet.
        fs::permissions(temporary, fs::perms(0755), fs::perm_options::replace, ec);
        if (!ec) fs::rename(temporary, directory / fileName, ec);
        if (!ec) return true;
        g_logger.error("Can't install {}: {}", fileName, ec.message());
    }
    // Reached after any failure once the file was open. The result is still true because the error
    // has been logged and the caller treats false as fatal.
    fs::remove(temporary, ec);
    return true;
}

// The cache is keyed by the normalised path, while the file is opened by the path as given. A
// failed read returns an empty string and is not cached, so the next call tries again.
std::string ResourceUpdater::fileChecksum(const std::string& path)
{
    const std::string key = ResourceManager::normalizePath(path);
    if (const auto it = m_checksums.find(key); it != m_checksums.end()) return it->second;
    std::string data;
    if (!readVirtualFile(path, data)) return {};
    std::string checksum = g_crypt.crc32(data, false);
    m_checksums.emplace(key, checksum);
    return checksum;
}

// Walks the whole virtual tree and reads every listed file afresh, neither using nor filling the
// cache of fileChecksum. Entries that cannot be read are left out of the map.
std::map<std::string, std::string> ResourceUpdater::filesChecksums()
{
    std::map<std::string, std::string> checksums;
    std::string data;
    for (const std::string& path : g_resources.listDirectoryFiles("/", true, false, true))
        if (readVirtualFile(path, data)) checksums[path] = g_crypt.crc32(data, false);
    return checksums;
}

// Reads the executable from the real file system, not through PhysicsFS. The first successful
// result is kept, so a later change of the executable or its path does not show; a failed open is
// retried on the next call.
std::string ResourceUpdater::selfChecksum()
{
    if (!m_selfChecksum.empty()) return m_selfChecksum;
    std::ifstream file(g_resources.getExecutablePath(), std::ios::binary);
    if (!file) return {};
    const std::string data{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    m_selfChecksum = g_crypt.crc32(data, false);
    return m_selfChecksum;
}

std::string ResourceUpdater::fileSha256(const std::string& fileName)
{
    // The read reports failure by throwing; this turns it into an empty string, logged at debug
    // level only, so that callers can ask about files that may not exist.
    try {
        return g_crypt.sha256(g_resources.readFileContents(fileName));
    } catch (const std::exception& e) {
        g_logger.debug("Unable to read '{}' for SHA-256: {}", fileName, e.what());
        return {};
    }
}

// Differs from fileSha256 only in reading from the work directory itself, so a file of the same
// name elsewhere on the search path cannot answer for it.
std::string ResourceUpdater::fileSha256InWorkDir(const std::string& fileName)
{
    try {
        return g_crypt.sha256(g_resources.readFileContentsFromWorkDir(fileName));
    } catch (const std::exception& e) {
        g_logger.debug("Unable to read workdir file '{}' for SHA-256: {}", fileName, e.what());
        return {};
    }
}
