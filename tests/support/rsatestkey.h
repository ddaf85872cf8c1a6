/*
 * Makes a new key pair for each object, gives its public numbers to the global g_crypt on
 * construction, and offers the key's numbers as decimal text and a raw decrypt for the private
 * side.
 */
#pragma once

// A 1024-bit RSA key the test makes with OpenSSL; the client gets its public half
// (g_crypt.rsaSetPublicKey), the test or the fake server keeps the private one.
#include <string>
#include <string_view>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "framework/core/crypt.h"

class RsaTestKey
{
public:
    RsaTestKey() : m_key(EVP_RSA_gen(1024))
    {
        // The destructor does not undo this, so keep the object for as long as the private half is
        // needed.
        g_crypt.rsaSetPublicKey(decimal(OSSL_PKEY_PARAM_RSA_N), decimal(OSSL_PKEY_PARAM_RSA_E));
    }
    ~RsaTestKey() { EVP_PKEY_free(m_key); }
    RsaTestKey(const RsaTestKey&) = delete;
    RsaTestKey& operator=(const RsaTestKey&) = delete;

    std::string modulus() const { return decimal(OSSL_PKEY_PARAM_RSA_N); }
    std::string publicExponent() const { return decimal(OSSL_PKEY_PARAM_RSA_E); }
    std::string privateExponent() const { return decimal(OSSL_PKEY_PARAM_RSA_D); }

    // Raw RSA decryption of one block.
    std::string decrypt(std::string_view block) const
    {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(m_key, nullptr);
        EVP_PKEY_decrypt_init(ctx);
        // Without padding the result is the full 128 bytes (1024 / 8), leading zeros included.
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING);
        std::string out(128, '\0');
        std::size_t size = out.size();
        EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &size,
                         reinterpret_cast<const unsigned char*>(block.data()), block.size());
        EVP_PKEY_CTX_free(ctx);
        out.resize(size);
        return out;
    }

private:
    std::string decimal(const char* name) const
    {
        BIGNUM* number = nullptr;
        // The pointer starts null, so OpenSSL allocates the number and this function has to free
        // it.
        EVP_PKEY_get_bn_param(m_key, name, &number);
        char* text = BN_bn2dec(number);
        std::string out(text);
        OPENSSL_free(text);
        BN_clear_free(number);
        return out;
    }

    EVP_PKEY* m_key;
};
