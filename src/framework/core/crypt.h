#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <openssl/types.h>

// Identity and crypto helpers of the program: random UUIDs, protected strings,
// digests and the RSA key of the login block.
class Crypt
{
public:
    static constexpr std::size_t KeySize = 32;
    using Key = std::array<uint8_t, KeySize>;

    Crypt();
    ~Crypt();
    Crypt(const Crypt&) = delete;
    Crypt& operator=(const Crypt&) = delete;

    std::string genUUID();
    bool setMachineUUID(const std::string& encryptedUuid);
    std::string getMachineUUID();

    // Protected strings: AES-256-GCM under a key derived from the per-user key file,
    // as base64 text. Text that does not authenticate decrypts to an empty string;
    // text that is not base64 raises.
    std::string encrypt(const std::string& decryptedText, bool useMachineUUID);
    std::string decrypt(const std::string& encryptedText, bool useMachineUUID);

    std::string crc32(std::string_view data, bool upperCase) const;
    std::string sha256(std::string_view data) const;

    static std::string base64Encode(std::string_view data);
    // Strict RFC 4648 with padding; raises on anything else.
    static std::string base64Decode(std::string_view text);

    // Decimal texts; a part whose text is not a decimal number is not set.
    void rsaSetPublicKey(const std::string& n, const std::string& e);
    void rsaSetPrivateKey(const std::string& p, const std::string& q, const std::string& d);
    int rsaGetSize() const;
    // Raw RSA (no padding) in place over exactly rsaGetSize() bytes.
    bool rsaEncrypt(uint8_t* data, std::size_t size) const;
    bool rsaDecrypt(uint8_t* data, std::size_t size) const;

    // The file that holds the per-user key (created with mode 0600 on first use);
    // "crypt.key" in the user directory unless set.
    void setKeyFile(const std::string& path);
    const std::string& getKeyFile() const { return m_keyFile; }

private:
    Key deriveKey(bool useMachineUUID);
    const Key& userKey();
    void rebuildRsaKeys();

    struct BnDeleter
    {
        void operator()(BIGNUM* bn) const;
    };
    struct PkeyDeleter
    {
        void operator()(EVP_PKEY* key) const;
    };
    using BnPtr = std::unique_ptr<BIGNUM, BnDeleter>;
    using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

    std::array<uint8_t, 16> m_machineUuid{};
    std::string m_machineUuidText;
    BnPtr m_n, m_e, m_d, m_p, m_q;
    PkeyPtr m_publicKey, m_privateKey;

    std::mutex m_keyMutex;
    std::string m_keyFile;
    Key m_userKey{};
    bool m_userKeyLoaded{false};
};

extern Crypt g_crypt;
