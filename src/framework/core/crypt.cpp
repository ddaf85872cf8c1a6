/*
 * Encrypts short texts with AES-256-GCM, and supplies UUIDs, checksums, base64 and raw RSA on
 * single blocks. encrypt() and decrypt() take their key from deriveKey(), which combines the
 * per-user key from userKey() with either the machine UUID or a fixed value; the key file is read
 * or created on first use and then cached. The RSA setters store decimal numbers and rebuild the
 * OpenSSL keys after a change, and rsaEncrypt() and rsaDecrypt() work with whatever was built. The
 * public numbers have to be set before the private ones.
 */
#include "framework/core/crypt.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <physfs.h>
#include <zlib.h>

#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/stdext/exception.h"

Crypt g_crypt;

namespace {

// This is the default nonce length of OpenSSL's GCM ciphers, which is why neither direction sets a
// length. Both sizes are part of the stored format, so changing one makes existing texts
// unreadable.
constexpr std::size_t NonceSize = 12;
constexpr std::size_t TagSize = 16;
// Joined to the user directory when setKeyFile() has given no path.
constexpr std::string_view DefaultKeyFile = "crypt.key";

// Separates the key of the stored machine UUID from the machine-UUID keyed texts;
// texts made under another value cannot be read back.
constexpr std::array<uint8_t, 16> FixedNamespace = {0x6c, 0x75, 0x6d, 0x6f, 0x72, 0x61, 0x2d, 0x6d,
                                                    0x61, 0x63, 0x68, 0x69, 0x6e, 0x65, 0x2d, 0x31};

void randomBytes(uint8_t* out, std::size_t size)
{
    // Throwing keeps callers from going on with a buffer that was not filled.
    if (RAND_bytes(out, static_cast<int>(size)) != 1) throw stdext::exception("random generator failed");
}

std::string uuidText(const std::array<uint8_t, 16>& uuid)
{
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        // Dashes before these bytes give the 8-4-4-4-12 form: 32 digits and 4 dashes make the 36
        // characters that setMachineUUID() checks for.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += fmt::format("{:02x}", uuid[i]);
    }
    return text;
}

std::array<uint8_t, 16> newUuid()
{
    std::array<uint8_t, 16> uuid{};
    randomBytes(uuid.data(), uuid.size());
    // Sets the version (4, random) and variant bits of the UUID standard and leaves the rest
    // random: a byte 6 of 0xAB becomes 0x4B, a byte 8 of 0xFF becomes 0xBF.
    uuid[6] = (uuid[6] & 0x0F) | 0x40;
    uuid[8] = (uuid[8] & 0x3F) | 0x80;
    return uuid;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Optional braces around the text, "-" anywhere, exactly 32 hexadecimal digits.
std::array<uint8_t, 16> parseUuid(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}') text = text.substr(1, text.size() - 2);
    std::array<uint8_t, 16> uuid{};
    std::size_t digits = 0;
    for (const char c : text) {
        if (c == '-') continue;
        const int value = hexValue(c);
        if (value < 0 || digits >= 32) throw stdext::exception("invalid UUID text");
        // The first digit of a pair moves up when the second arrives: "4b" gives 0x04, then 0x4B.
        // The check on 32 digits above keeps the index within the 16 bytes.
        uuid[digits / 2] = static_cast<uint8_t>((uuid[digits / 2] << 4) | value);
        ++digits;
    }
    if (digits != 32) throw stdext::exception("invalid UUID text");
    return uuid;
}

// "=" is left out on purpose: base64Decode() strips valid padding before it asks, so one found
// elsewhere is rejected.
bool isBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

struct CipherCtxDeleter
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

struct PkeyCtxDeleter
{
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;

struct ParamBldDeleter
{
    void operator()(OSSL_PARAM_BLD* bld) const { OSSL_PARAM_BLD_free(bld); }
};
struct ParamDeleter
{
    void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
struct BnCtxDeleter
{
    void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};

// Closes the descriptor on every way out, including the exceptions thrown while a key file is read
// or written.
struct FdCloser
{
    int fd;
    ~FdCloser()
    {
        if (fd >= 0) ::close(fd);
    }
};

// Reads a key file that must hold exactly KeySize bytes. False when it does not exist.
bool readKeyFile(const std::string& path, Crypt::Key& key)
{
    // O_NOFOLLOW makes a symbolic link at this path an error rather than a key, and O_CLOEXEC
    // keeps the descriptor out of programs started later.
    const FdCloser file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (file.fd < 0) {
        if (errno == ENOENT) return false;
        throw stdext::exception("unable to open key file '{}': {}", path, std::strerror(errno));
    }
    struct stat info
    {
    };
    // Checked on the open descriptor, not the path, so the answer describes the very file that is
    // read below.
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(key.size()))
        throw stdext::exception("key file '{}' is not a key", path);
    // A key others could read is no longer private to the user; keep it from spreading further.
    if ((info.st_mode & 077) != 0) ::fchmod(file.fd, S_IRUSR | S_IWUSR);
    std::size_t done = 0;
    // read() may deliver fewer bytes than asked or be interrupted by a signal, hence the loop. A
    // result of 0 means the file ended early and counts as a failure.
    while (done < key.size()) {
        const ssize_t got = ::read(file.fd, key.data() + done, key.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw stdext::exception("unable to read key file '{}'", path);
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Writes a new key under a temporary name and links it into place, so that a
// concurrent reader never sees a partial key and a concurrent writer's key wins once.
void createKeyFile(const std::string& path)
{
    Crypt::Key key{};
    randomBytes(key.data(), key.size());
    // mkstemp() replaces the six X characters. The temporary file sits beside the target because a
    // hard link cannot cross file systems.
    std::string temp = path + ".XXXXXX";
    const FdCloser file{::mkstemp(temp.data())}; // mkstemp creates the file with mode 0600
    if (file.fd < 0) throw stdext::exception("unable to create key file '{}': {}", path, std::strerror(errno));
    // fsync() comes before link(), so the final name is not given to a file whose contents have
    // yet to reach the disk.
    bool written =
        ::write(file.fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(file.fd) == 0;
    OPENSSL_cleanse(key.data(), key.size());
    // Unlike rename(), link() does not replace an existing file. EEXIST means another process was
    // first; that is no error, as userKey() reads back whichever key is in place.
    if (written && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) written = false;
    // Saved now because unlink() may change errno before the message is built.
    const int linkError = errno;
    ::unlink(temp.c_str());
    if (!written) throw stdext::exception("unable to write key file '{}': {}", path, std::strerror(linkError));
}

// A new number, or null when the text is not a decimal number.
BIGNUM* parseDecimal(const std::string& text)
{
    // BN_dec2bn counts the digits in an int.
    if (text.empty() || text.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
    for (const char c : text)
        if (c < '0' || c > '9') return nullptr;
    BIGNUM* number = nullptr;
    // BN_dec2bn returns how many characters it took, so anything but the full length is a failure.
    // On success the caller owns the number.
    if (BN_dec2bn(&number, text.c_str()) != static_cast<int>(text.size())) {
        BN_clear_free(number);
        return nullptr;
    }
    return number;
}

} // namespace

// Clears the memory before releasing it, since the same deleter serves the private exponent and
// the primes.
void Crypt::BnDeleter::operator()(BIGNUM* bn) const
{
    BN_clear_free(bn);
}
void Crypt::PkeyDeleter::operator()(EVP_PKEY* key) const
{
    EVP_PKEY_free(key);
}

Crypt::Crypt() = default;
Crypt::~Crypt()
{
    OPENSSL_cleanse(m_userKey.data(), m_userKey.size());
}

std::string Crypt::genUUID()
{
    return uuidText(newUuid());
}

// Takes text in the form getMachineUUID() returns. It gives false for empty text or when
// decryption does not yield 36 characters, but malformed base64 or UUID digits throw.
bool Crypt::setMachineUUID(const std::string& encryptedUuid)
{
    if (encryptedUuid.empty()) return false;
    // The fixed namespace is used because the machine UUID is not known until this text has been
    // decrypted.
    const std::string text = decrypt(encryptedUuid, false);
    if (text.size() != 36) return false;
    m_machineUuid = parseUuid(text);
    // The text is kept as given, so getMachineUUID() returns the same characters instead of
    // encrypting anew.
    m_machineUuidText = encryptedUuid;
    return true;
}

std::string Crypt::getMachineUUID()
{
    // All zeros stands for "not set". newUuid() cannot return that value, because it sets the
    // version and variant bits.
    if (m_machineUuid == std::array<uint8_t, 16>{}) {
        m_machineUuid = newUuid();
        m_machineUuidText.clear();
    }
    // Encryption takes a fresh nonce each time; scripts compare the stored text, so keep one.
    if (m_machineUuidText.empty()) m_machineUuidText = encrypt(uuidText(m_machineUuid), false);
    return m_machineUuidText;
}

void Crypt::setKeyFile(const std::string& path)
{
    const std::lock_guard lock(m_keyMutex);
    m_keyFile = path;
    m_userKeyLoaded = false;
    // The cached text was encrypted under the old key. The UUID itself stays, and the next
    // getMachineUUID() encrypts it under the new one.
    m_machineUuidText.clear();
}

const Crypt::Key& Crypt::userKey()
{
    const std::lock_guard lock(m_keyMutex);
    if (m_userKeyLoaded) return m_userKey;
    try {
        if (m_keyFile.empty()) {
            // PhysicsFS answers the user directory only once it is running.
            const std::string userDir = PHYSFS_isInit() ? g_resources.getUserDir() : std::string();
            if (userDir.empty()) throw stdext::exception("no user directory for the key file");
            m_keyFile = (std::filesystem::path(userDir) / DefaultKeyFile).string();
        }
        if (!readKeyFile(m_keyFile, m_userKey)) {
            createKeyFile(m_keyFile);
            // The key is read back from the file rather than taken from createKeyFile(), because a
            // concurrent process may have put its own key there first.
            if (!readKeyFile(m_keyFile, m_userKey)) throw stdext::exception("key file '{}' vanished", m_keyFile);
        }
    } catch (const stdext::exception& e) {
        // Never fall back to a predictable key: protect with a key of this run only.
        g_logger.warning("Protected strings last for this run only: {}", e.what());
        randomBytes(m_userKey.data(), m_userKey.size());
    }
    // Set after the fallback too, so one run keeps one key; setKeyFile() clears the flag and makes
    // the next call read again.
    m_userKeyLoaded = true;
    return m_userKey;
}

// Computes HMAC-SHA-256 over the chosen 16 bytes with the user key as the HMAC key, so one key
// file yields separate keys for the two kinds of text. The result is a copy that encrypt() and
// decrypt() wipe after use.
Crypt::Key Crypt::deriveKey(bool useMachineUUID)
{
    const std::array<uint8_t, 16>& space = useMachineUUID ? m_machineUuid : FixedNamespace;
    const Key& base = userKey();
    Key key{};
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), base.data(), static_cast<int>(base.size()), space.data(), space.size(), key.data(),
              &length) ||
        length != key.size())
        throw stdext::exception("key derivation failed");
    return key;
}

std::string Crypt::encrypt(const std::string& decryptedText, bool useMachineUUID)
{
    Key key = deriveKey(useMachineUUID);
    // Layout is nonce, ciphertext, tag; GCM ciphertext is as long as its plaintext. A 36-character
    // UUID text takes 12 + 36 + 16 = 64 bytes, which base64 turns into 88 characters.
    std::string buffer(NonceSize + decryptedText.size() + TagSize, '\0');
    auto* out = reinterpret_cast<uint8_t*>(buffer.data());
    // GCM must not see the same nonce twice under one key, so each call draws a new one; equal
    // texts therefore encrypt differently.
    randomBytes(out, NonceSize);

    const CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), out) == 1 &&
        EVP_EncryptUpdate(ctx.get(), out + NonceSize, &length, reinterpret_cast<const uint8_t*>(decryptedText.data()),
                          static_cast<int>(decryptedText.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), out + NonceSize + length, &length) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagSize, out + NonceSize + decryptedText.size()) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok) throw stdext::exception("encryption failed");
    return base64Encode(buffer);
}

// Returns empty text when the input is too short or fails authentication, which a caller cannot
// tell from an encrypted empty text. Malformed base64 throws instead.
std::string Crypt::decrypt(const std::string& encryptedText, bool useMachineUUID)
{
    std::string buffer = base64Decode(encryptedText);
    if (buffer.size() < NonceSize + TagSize) return {};
    auto* in = reinterpret_cast<uint8_t*>(buffer.data());
    const std::size_t size = buffer.size() - NonceSize - TagSize;
    std::string plain(size, '\0');
    auto* out = reinterpret_cast<uint8_t*>(plain.data());

    Key key = deriveKey(useMachineUUID);
    const CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    // The tag has to be set before EVP_DecryptFinal_ex, which does the comparison. Until that call
    // succeeds the bytes in plain are unverified, which is why a failure wipes them.
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), in) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), out, &length, in + NonceSize, static_cast<int>(size)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize, in + NonceSize + size) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), out + length, &length) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return {};
    }
    return plain;
}

std::string Crypt::crc32(std::string_view data, bool upperCase) const
{
    uLong crc = ::crc32(0L, Z_NULL, 0);
    // zlib takes a 32-bit length; feed large inputs in steps.
    while (!data.empty()) {
        const auto step = static_cast<uInt>(std::min<std::size_t>(data.size(), 1U << 30));
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(data.data()), step);
        data.remove_prefix(step);
    }
    // Leading zeros are not written: a checksum of 0x0000ABCD gives "abcd", and empty data gives
    // "0".
    return upperCase ? fmt::format("{:X}", crc) : fmt::format("{:x}", crc);
}

// Returns 64 lowercase hexadecimal digits, or empty text when the digest cannot be computed.
std::string Crypt::sha256(std::string_view data) const
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
    // Scripts take it per message: a table lookup per digit rather than a format call per byte.
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text(length * 2, '\0');
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: a byte 0xA7 becomes "a7".
        text[2 * i] = Digits[digest[i] >> 4];
        text[2 * i + 1] = Digits[digest[i] & 0xF];
    }
    return text;
}

std::string Crypt::base64Encode(std::string_view data)
{
    // Four characters for each started group of 3 bytes: 5 bytes give (5 + 2) / 3 = 2 groups, so 8
    // characters. EVP_EncodeBlock also writes a closing zero, which falls on the string's own
    // terminator.
    std::string text(4 * ((data.size() + 2) / 3), '\0');
    // EVP_EncodeBlock takes an int length; blocks of a multiple of 3 bytes concatenate cleanly.
    constexpr std::size_t Step = 3 * (1U << 28);
    std::size_t written = 0;
    for (std::size_t offset = 0; offset < data.size(); offset += Step) {
        const std::size_t chunk = std::min(Step, data.size() - offset);
        written += static_cast<std::size_t>(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + written),
                            reinterpret_cast<const unsigned char*>(data.data() + offset), static_cast<int>(chunk)));
    }
    text.resize(written);
    return text;
}

std::string Crypt::base64Decode(std::string_view text)
{
    // EVP_DecodeBlock skips surrounding blanks and keeps padding bytes in its count;
    // check the form here so that only canonical padded text decodes.
    if (text.size() % 4 != 0 || text.size() > static_cast<std::size_t>(INT32_MAX))
        throw stdext::exception("invalid base64 text: length is not a multiple of 4");
    std::size_t padding = 0;
    // Non-empty text has at least 4 characters here, so looking at the last but one is in range.
    // "Q===" counts as padding 2 and then fails in the loop on the "=" at index 1.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    for (std::size_t i = 0; i < text.size() - padding; ++i)
        if (!isBase64Char(text[i])) throw stdext::exception("invalid base64 text: unexpected character at {}", i);

    std::string data(text.size() / 4 * 3, '\0');
    const int length =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(data.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (length < 0 || static_cast<std::size_t>(length) < padding) throw stdext::exception("invalid base64 text");
    // The decoder counts padding as zero bytes: "QQ==" reports 3, and taking off 2 leaves the
    // single real byte.
    data.resize(static_cast<std::size_t>(length) - padding);
    return data;
}

// As OpenSSL's key setters do: a part whose text does not read keeps the one set before,
// and nothing is set while a part is missing on both sides.
void Crypt::rsaSetPublicKey(const std::string& n, const std::string& e)
{
    BnPtr modulus(parseDecimal(n));
    BnPtr exponent(parseDecimal(e));
    // Leaves before anything is assigned, so a rejected call keeps the earlier numbers and the
    // keys built from them.
    if ((!modulus && !m_n) || (!exponent && !m_e)) return;
    if (modulus) m_n = std::move(modulus);
    if (exponent) m_e = std::move(exponent);
    rebuildRsaKeys();
}

// Call rsaSetPublicKey() first. In the other order the primes are kept but d is dropped, and the
// private key stays unbuilt until this is called again.
void Crypt::rsaSetPrivateKey(const std::string& p, const std::string& q, const std::string& d)
{
    BnPtr prime1(parseDecimal(p));
    BnPtr prime2(parseDecimal(q));
    BnPtr exponent(parseDecimal(d));
    // The private exponent is taken only once the public key is set.
    if (exponent && m_n && m_e) m_d = std::move(exponent);
    // The primes are taken as a pair: if p reads but q does not and none was set before, neither
    // is stored.
    if ((prime1 || m_p) && (prime2 || m_q)) {
        if (prime1) m_p = std::move(prime1);
        if (prime2) m_q = std::move(prime2);
    }
    rebuildRsaKeys();
}

// Builds the OpenSSL keys from the numbers set. The private key exists only while all of
// its numbers are set and its factors make the modulus; a key that does not build is none.
void Crypt::rebuildRsaKeys()
{
    // Both keys go first, so a failed build cannot leave a key that no longer matches the stored
    // numbers.
    m_publicKey.reset();
    m_privateKey.reset();
    if (!m_n || !m_e) return;

    const auto build = [this](bool withPrivate) -> PkeyPtr {
        const std::unique_ptr<OSSL_PARAM_BLD, ParamBldDeleter> bld(OSSL_PARAM_BLD_new());
        const std::unique_ptr<BN_CTX, BnCtxDeleter> ctx(BN_CTX_new());
        if (!bld || !ctx) return nullptr;
        // The builder holds pointers to the pushed numbers until OSSL_PARAM_BLD_to_param runs, so
        // these must outlive the block that fills them.
        BnPtr dmp1, dmq1, iqmp, pm1, qm1;
        bool ok = OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, m_n.get()) == 1 &&
                  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, m_e.get()) == 1;
        if (ok && withPrivate) {
            dmp1.reset(BN_secure_new());
            dmq1.reset(BN_secure_new());
            pm1.reset(BN_dup(m_p.get()));
            qm1.reset(BN_dup(m_q.get()));
            // Derives d mod (p - 1) and d mod (q - 1) for the Chinese remainder form. With p = 61,
            // q = 53 and d = 2753 they are 53 and 49. The zero tests stop a factor of 1 from
            // becoming a division by zero.
            ok = dmp1 && dmq1 && pm1 && qm1 && BN_sub_word(pm1.get(), 1) == 1 && BN_sub_word(qm1.get(), 1) == 1 &&
                 !BN_is_zero(pm1.get()) && !BN_is_zero(qm1.get()) &&
                 BN_mod(dmp1.get(), m_d.get(), pm1.get(), ctx.get()) == 1 &&
                 BN_mod(dmq1.get(), m_d.get(), qm1.get(), ctx.get()) == 1;
            if (ok) {
                // The inverse of q modulo p, 38 in the same example since 53 * 38 = 2014 = 33 * 61
                // + 1. Equal factors have no inverse, and the build then fails.
                iqmp.reset(BN_mod_inverse(nullptr, m_q.get(), m_p.get(), ctx.get()));
                ok = iqmp != nullptr;
            }
            ok = ok && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, m_d.get()) == 1 &&
                 OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, m_p.get()) == 1 &&
                 OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, m_q.get()) == 1 &&
                 OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dmp1.get()) == 1 &&
                 OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dmq1.get()) == 1 &&
                 OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, iqmp.get()) == 1;
        }
        if (!ok) return nullptr;
        const std::unique_ptr<OSSL_PARAM, ParamDeleter> params(OSSL_PARAM_BLD_to_param(bld.get()));
        const PkeyCtxPtr pctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
        EVP_PKEY* key = nullptr;
        if (!params || !pctx || EVP_PKEY_fromdata_init(pctx.get()) != 1 ||
            EVP_PKEY_fromdata(pctx.get(), &key, withPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) !=
                1)
            return nullptr;
        return PkeyPtr(key);
    };

    // Built on its own, so missing or unsuitable private numbers still leave a usable public key.
    m_publicKey = build(false);
    if (!m_publicKey || !m_p || !m_q || !m_d) return;

    const std::unique_ptr<BN_CTX, BnCtxDeleter> ctx(BN_CTX_new());
    const BnPtr product(BN_new());
    if (ctx && product && BN_mul(product.get(), m_p.get(), m_q.get(), ctx.get()) == 1 &&
        BN_cmp(product.get(), m_n.get()) == 0)
        m_privateKey = build(true);
}

// Size of the modulus in whole bytes, or 0 while none is set: a 1024-bit modulus gives 128. This
// is the exact block size rsaEncrypt() and rsaDecrypt() accept.
int Crypt::rsaGetSize() const
{
    return m_n ? BN_num_bytes(m_n.get()) : 0;
}

namespace {

// Works in place on one block as long as the modulus. With no padding the block is taken as a
// plain big-endian number, which must be smaller than the modulus or OpenSSL refuses it.
bool rawRsa(EVP_PKEY* key, bool encrypt, uint8_t* data, std::size_t size, int keySize)
{
    if (!key || !data || size != static_cast<std::size_t>(keySize)) return false;
    const PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    std::string out(size, '\0');
    std::size_t outLength = out.size();
    auto* outData = reinterpret_cast<uint8_t*>(out.data());
    const bool ok = ctx && (encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) == 1 &&
                    (encrypt ? EVP_PKEY_encrypt(ctx.get(), outData, &outLength, data, size)
                             : EVP_PKEY_decrypt(ctx.get(), outData, &outLength, data, size)) == 1 &&
                    outLength == size;
    // Copied back only after success, so a failed call leaves the caller's block unchanged.
    if (ok) std::memcpy(data, outData, size);
    OPENSSL_cleanse(out.data(), out.size());
    return ok;
}

} // namespace

bool Crypt::rsaEncrypt(uint8_t* data, std::size_t size) const
{
    return rawRsa(m_publicKey.get(), true, data, size, rsaGetSize());
}

// Also returns false while no private key has been built, even if the public one exists.
bool Crypt::rsaDecrypt(uint8_t* data, std::size_t size) const
{
    return rawRsa(m_privateKey.get(), false, data, size, rsaGetSize());
}
