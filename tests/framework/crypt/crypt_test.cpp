/*
 * Tests Crypt from checksums and Base64 up to protected strings, UUIDs and raw RSA. Protected
 * strings depend on a key file, and in their second variant on the machine UUID too, so the tests
 * play later program runs by making another Crypt and giving it the same file. Each fixture test
 * gets its own Crypt and an emptied temporary directory. RSA results are checked against OpenSSL
 * with a freshly generated key, which reaches Crypt as decimal text.
 */
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "framework/core/crypt.h"
#include "framework/stdext/exception.h"

namespace fs = std::filesystem;

namespace {

class CryptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() /
                fmt::format("lumora-crypt-{}-{}", ::getpid(), ::testing::UnitTest::GetInstance()->random_seed());
        // The name is the same for each test of a process, so whatever an interrupted run with the
        // same process id left is cleared first. A leftover key file would change what the key
        // tests see.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_crypt.setKeyFile(keyFile());
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string keyFile() const { return (m_dir / "crypt.key").string(); }

    fs::path m_dir;
    Crypt m_crypt;
};

TEST_F(CryptTest, Crc32Texts)
{
    EXPECT_EQ(m_crypt.crc32("abc", false), "352441c2");
    EXPECT_EQ(m_crypt.crc32("abc", true), "352441C2");
    EXPECT_EQ(m_crypt.crc32("", false), "0");

    // A value below 0x10000000 is written without its leading zeros.
    for (uint32_t i = 0;; ++i) {
        const std::string data(reinterpret_cast<const char*>(&i), sizeof(i));
        // Tries the bytes of 0, 1, 2 and so on until the checksum has a zero as its top digit. The
        // loop needs no upper bound: CRC-32 maps the four-byte inputs one to one onto the 32-bit
        // values, so a match must come.
        const uLong crc = ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), 4);
        if (crc >= 0x10000000) continue;
        const std::string text = m_crypt.crc32(data, false);
        EXPECT_NE(text.front(), '0');
        EXPECT_EQ(std::stoul(text, nullptr, 16), crc);
        break;
    }
}

TEST_F(CryptTest, Sha256Vectors)
{
    EXPECT_EQ(m_crypt.sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(m_crypt.sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // These 56 bytes leave no room for the padding and the length in the first 64-byte block, so a
    // second block is needed. The million letters below run through many blocks.
    EXPECT_EQ(m_crypt.sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(m_crypt.sha256(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Base64, RoundTripsAndRfcVectors)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, text] : vectors) {
        EXPECT_EQ(Crypt::base64Encode(plain), text);
        EXPECT_EQ(Crypt::base64Decode(text), plain) << text;
    }
    std::string binary;
    // Multiplying by 7 reaches each of the 256 byte values, as 7 is odd. The length of 769 is one
    // more than a multiple of 3, so the text ends in two padding signs.
    for (int i = 0; i < 256 * 3 + 1; ++i) binary += static_cast<char>(i * 7);
    EXPECT_EQ(Crypt::base64Decode(Crypt::base64Encode(binary)), binary);
}

TEST(Base64, InvalidInputRaises)
{
    const char* invalid[] = {"Zm9", "Zm9v=", "Z===", "Zm=v", "=Zm9", "Zm9!", " Zm9v", "Zm9v\n", "Zm\0v", "Zg=a"};
    for (const char* text : invalid) EXPECT_THROW(Crypt::base64Decode(text), stdext::exception) << '"' << text << '"';
    // As a plain C string the text would end at its zero byte and be just Zm. The explicit length
    // carries the zero into the decoder.
    EXPECT_THROW(Crypt::base64Decode(std::string_view("Zm\0v", 4)), stdext::exception);
}

TEST_F(CryptTest, ProtectedStringsRoundTrip)
{
    const std::string texts[] = {"", "secret", std::string("nul\0inside", 10), std::string(5000, 'x')};
    for (const std::string& text : texts) {
        const std::string encrypted = m_crypt.encrypt(text, true);
        EXPECT_EQ(encrypted.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos)
            << encrypted;
        // An empty text is found in any string, so for that case a character is sought that Base64
        // cannot contain.
        EXPECT_EQ(encrypted.find(text.empty() ? "\x01" : text), std::string::npos);
        EXPECT_EQ(m_crypt.decrypt(encrypted, true), text);
        // The other key variant does not open it.
        EXPECT_EQ(m_crypt.decrypt(encrypted, false), "");
    }
    // Each encryption takes a fresh nonce.
    EXPECT_NE(m_crypt.encrypt("same", true), m_crypt.encrypt("same", true));
}

TEST_F(CryptTest, TamperedTextFails)
{
    const std::string encrypted = m_crypt.encrypt("attack at dawn", false);
    std::string raw = Crypt::base64Decode(encrypted);
    // Changing one bit in each byte in turn covers the whole layout, whatever a byte is used for,
    // so no part of the text may go unauthenticated.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        std::string damaged = raw;
        damaged[i] ^= 0x01;
        EXPECT_EQ(m_crypt.decrypt(Crypt::base64Encode(damaged), false), "") << "byte " << i;
    }
    EXPECT_EQ(m_crypt.decrypt(Crypt::base64Encode(raw.substr(0, raw.size() - 1)), false), "");
    // Valid Base64, but its three bytes are too few to hold an encrypted text. Text that is not
    // Base64 raises instead, as the last check shows.
    EXPECT_EQ(m_crypt.decrypt("AAAA", false), "");
    EXPECT_EQ(m_crypt.decrypt("", false), "");
    EXPECT_THROW(m_crypt.decrypt("not base64", false), stdext::exception);
}

TEST_F(CryptTest, KeyFileIsPrivateAndKeptAcrossRuns)
{
    const std::string encrypted = m_crypt.encrypt("kept", false);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(keyFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    EXPECT_EQ(info.st_size, 32);

    // A second object stands for the next start of the program: it shares nothing with the first
    // but the key file.
    Crypt nextRun;
    nextRun.setKeyFile(keyFile());
    EXPECT_EQ(nextRun.decrypt(encrypted, false), "kept");

    Crypt otherUser;
    otherUser.setKeyFile((m_dir / "other.key").string());
    EXPECT_EQ(otherUser.decrypt(encrypted, false), "");
}

TEST_F(CryptTest, DamagedKeyFileIsNotReplaced)
{
    {
        std::ofstream(keyFile()) << "short";
    }
    // With five bytes the file holds no usable key of 32. Encryption still works within this
    // object, and the file is left as it was found.
    const std::string encrypted = m_crypt.encrypt("run only", false);
    EXPECT_EQ(m_crypt.decrypt(encrypted, false), "run only");
    EXPECT_EQ(fs::file_size(keyFile()), 5U);
}

// 8-4-4-4-12 lower-case hexadecimal, version 4, variant 1.
bool isVersion4Uuid(const std::string& text)
{
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // Fails both for a dash in a wrong place and for a missing one.
        if (dash != (text[i] == '-')) return false;
        if (!dash && !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
        if (std::isupper(static_cast<unsigned char>(text[i]))) return false;
    }
    // Character 14 is the version digit. Character 19 carries the variant in its top two bits,
    // binary 10, which leaves the digits 8, 9, a and b.
    return text[14] == '4' && std::string_view("89ab").find(text[19]) != std::string_view::npos;
}

TEST_F(CryptTest, UuidFormatAndVersionBits)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string uuid = m_crypt.genUUID();
        EXPECT_TRUE(isVersion4Uuid(uuid)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 200U);
    EXPECT_FALSE(isVersion4Uuid("00000000-0000-0000-0000-000000000000"));
}

TEST_F(CryptTest, MachineUuidIsKeptAndRestored)
{
    const std::string stored = m_crypt.getMachineUUID();
    // Encryption takes a fresh nonce, so equal texts mean that the protected form is kept and not
    // made anew for each call.
    EXPECT_EQ(m_crypt.getMachineUUID(), stored);
    // Texts keyed by the machine UUID open again once the UUID is restored.
    const std::string encrypted = m_crypt.encrypt("bound", true);

    Crypt nextRun;
    nextRun.setKeyFile(keyFile());
    // The key file matches, but this object has a machine UUID of its own, so the text stays
    // closed until the stored one is set.
    EXPECT_EQ(nextRun.decrypt(encrypted, true), "");
    EXPECT_TRUE(nextRun.setMachineUUID(stored));
    EXPECT_EQ(nextRun.getMachineUUID(), stored);
    EXPECT_EQ(nextRun.decrypt(encrypted, true), "bound");

    EXPECT_FALSE(nextRun.setMachineUUID(""));
    // The text opens, but five characters are too short for a UUID. With the right length of 36,
    // characters that are not hexadecimal raise an exception.
    EXPECT_FALSE(nextRun.setMachineUUID(nextRun.encrypt("short", false)));
    EXPECT_THROW(nextRun.setMachineUUID(nextRun.encrypt(std::string(36, 'z'), false)), stdext::exception);
    // Also 36 characters long, with 32 hexadecimal digits among them. Braces, upper case and
    // dashes in unusual places are accepted.
    EXPECT_TRUE(nextRun.setMachineUUID(nextRun.encrypt("{0123456789ABCDEF-0123456789abcdef-}", false)));
}

struct RsaNumbers
{
    std::string n, e, d, p, q;
};

// Returns the parts of a new key in the decimal form that Crypt takes. The key itself goes to the
// caller through keyOut, and the caller must free it.
RsaNumbers generateRsa(int bits, EVP_PKEY** keyOut)
{
    EVP_PKEY* key = EVP_RSA_gen(bits);
    RsaNumbers numbers;
    const std::pair<const char*, std::string*> parts[] = {
        {OSSL_PKEY_PARAM_RSA_N, &numbers.n},       {OSSL_PKEY_PARAM_RSA_E, &numbers.e},
        {OSSL_PKEY_PARAM_RSA_D, &numbers.d},       {OSSL_PKEY_PARAM_RSA_FACTOR1, &numbers.p},
        {OSSL_PKEY_PARAM_RSA_FACTOR2, &numbers.q},
    };
    for (const auto& [name, text] : parts) {
        // A null pointer makes OpenSSL allocate the number, so it has to be freed here, as does
        // the decimal text.
        BIGNUM* bn = nullptr;
        EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &bn), 1);
        char* dec = BN_bn2dec(bn);
        *text = dec;
        OPENSSL_free(dec);
        BN_free(bn);
    }
    *keyOut = key;
    return numbers;
}

TEST_F(CryptTest, RawRsaWithGeneratedKey)
{
    EXPECT_EQ(m_crypt.rsaGetSize(), 0);
    EVP_PKEY* key = nullptr;
    const RsaNumbers numbers = generateRsa(1024, &key);
    ASSERT_NE(key, nullptr);

    m_crypt.rsaSetPublicKey(numbers.n, numbers.e);
    EXPECT_EQ(m_crypt.rsaGetSize(), 128);

    std::array<uint8_t, 128> block{};
    // The first byte stays 0, which keeps the block below the modulus. Raw RSA cannot take a
    // larger number, as the last check of this test shows.
    for (std::size_t i = 1; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 13);
    std::array<uint8_t, 128> ours = block;
    ASSERT_TRUE(m_crypt.rsaEncrypt(ours.data(), ours.size()));
    EXPECT_NE(ours, block);

    // OpenSSL decrypts what we encrypted with the generated private key.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    ASSERT_EQ(EVP_PKEY_decrypt_init(ctx), 1);
    // Without padding OpenSSL returns the block byte for byte; any other mode would look for a
    // structure that the block does not have.
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING), 1);
    std::array<uint8_t, 128> theirs{};
    std::size_t length = theirs.size();
    ASSERT_EQ(EVP_PKEY_decrypt(ctx, theirs.data(), &length, ours.data(), ours.size()), 1);
    EXPECT_EQ(theirs, block);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);

    EXPECT_FALSE(m_crypt.rsaDecrypt(ours.data(), ours.size())); // no private key yet
    m_crypt.rsaSetPrivateKey(numbers.p, numbers.q, numbers.d);
    ASSERT_TRUE(m_crypt.rsaDecrypt(ours.data(), ours.size()));
    EXPECT_EQ(ours, block);

    EXPECT_FALSE(m_crypt.rsaEncrypt(ours.data(), 127));
    std::array<uint8_t, 128> tooLarge;
    tooLarge.fill(0xFF); // above the modulus
    EXPECT_FALSE(m_crypt.rsaEncrypt(tooLarge.data(), tooLarge.size()));
}

// A part whose text is not a decimal number is not set, as OpenSSL's setters leave a part
// they are not given; nothing is reported.
TEST_F(CryptTest, BadRsaNumbersLeaveTheirPartAsItWas)
{
    EVP_PKEY* key = nullptr;
    const RsaNumbers numbers = generateRsa(1024, &key);
    EVP_PKEY_free(key);

    EXPECT_NO_THROW(m_crypt.rsaSetPublicKey("12a", numbers.e));
    EXPECT_EQ(m_crypt.rsaGetSize(), 0) << "without a modulus nothing is set, the exponent neither";
    m_crypt.rsaSetPublicKey(numbers.n, "x");
    EXPECT_EQ(m_crypt.rsaGetSize(), 0);
    // This private exponent is not kept for later: further down, after a good public key,
    // decryption still fails until the private key is set again.
    m_crypt.rsaSetPrivateKey(numbers.p, numbers.q, numbers.d);
    std::array<uint8_t, 128> block{};
    block[127] = 2;
    EXPECT_FALSE(m_crypt.rsaDecrypt(block.data(), block.size())) << "no private exponent before the public key";

    m_crypt.rsaSetPublicKey(numbers.n, numbers.e);
    EXPECT_EQ(m_crypt.rsaGetSize(), 128);
    const std::string bad[] = {"", "12a", "-5", " 65537", "0x10001"};
    std::array<uint8_t, 128> sealed = block;
    for (const std::string& text : bad) {
        EXPECT_NO_THROW(m_crypt.rsaSetPublicKey(numbers.n, text)) << text;
        // Encryption overwrites its buffer, so each try works on a copy.
        std::array<uint8_t, 128> probe = block;
        EXPECT_TRUE(m_crypt.rsaEncrypt(probe.data(), probe.size())) << "the exponent set before stays: " << text;
        EXPECT_NO_THROW(m_crypt.rsaSetPublicKey(text, numbers.e)) << text;
        EXPECT_EQ(m_crypt.rsaGetSize(), 128) << "the modulus set before stays: " << text;
        // Both factors are good here, so the bad exponent alone keeps the private key incomplete.
        EXPECT_NO_THROW(m_crypt.rsaSetPrivateKey(numbers.p, numbers.q, text)) << text;
        probe = block;
        ASSERT_TRUE(m_crypt.rsaEncrypt(probe.data(), probe.size()));
        EXPECT_FALSE(m_crypt.rsaDecrypt(probe.data(), probe.size())) << "the private exponent is still missing";
    }
    ASSERT_TRUE(m_crypt.rsaEncrypt(sealed.data(), sealed.size()));

    m_crypt.rsaSetPrivateKey(numbers.p, numbers.q, numbers.d);
    std::array<uint8_t, 128> opened = sealed;
    ASSERT_TRUE(m_crypt.rsaDecrypt(opened.data(), opened.size()));
    EXPECT_EQ(opened, block);
    // Factors that do not make the modulus give no private key to decrypt with.
    EXPECT_NO_THROW(m_crypt.rsaSetPrivateKey(numbers.p, numbers.p, numbers.d));
    EXPECT_FALSE(m_crypt.rsaDecrypt(sealed.data(), sealed.size()));
    EXPECT_TRUE(m_crypt.rsaEncrypt(block.data(), block.size()));
}

} // namespace

namespace {

TEST(CryptWithoutUserDir, ProtectsWithAKeyOfThisRunOnly)
{
    Crypt crypt;
    const std::string encrypted = crypt.encrypt("run only", false);
    EXPECT_EQ(crypt.decrypt(encrypted, false), "run only");
    // Without a key file each object makes its own key, so even a second one in the same process
    // cannot open the text.
    Crypt nextRun;
    EXPECT_EQ(nextRun.decrypt(encrypted, false), "");
}

} // namespace
