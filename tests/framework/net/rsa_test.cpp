/*
 * Sends one RSA block through the message buffers with a key that OpenSSL generates at run time.
 * The key goes into the global g_crypt once for the suite, as decimal strings, and both tests use
 * it through OutputMessage and InputMessage. One test follows a block there and back, the other
 * checks how each direction refuses bad input.
 */
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "framework/core/crypt.h"
#include "framework/net/inputmessage.h"
#include "framework/net/netsettings.h"
#include "framework/net/outputmessage.h"
#include "framework/stdext/exception.h"

namespace {

// OpenSSL allocates the number because the pointer goes in as null, and BN_bn2dec allocates the
// text, so both are released here once the text is copied.
std::string decimal(EVP_PKEY* key, const char* name)
{
    BIGNUM* number = nullptr;
    EVP_PKEY_get_bn_param(key, name, &number);
    char* text = BN_bn2dec(number);
    std::string result(text);
    OPENSSL_free(text);
    BN_free(number);
    return result;
}

// A fresh 1024-bit key in g_crypt, made with OpenSSL for the test.
class RsaTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        EVP_PKEY* key = EVP_RSA_gen(1024);
        ASSERT_NE(nullptr, key);
        g_crypt.rsaSetPublicKey(decimal(key, OSSL_PKEY_PARAM_RSA_N), decimal(key, OSSL_PKEY_PARAM_RSA_E));
        g_crypt.rsaSetPrivateKey(decimal(key, OSSL_PKEY_PARAM_RSA_FACTOR1), decimal(key, OSSL_PKEY_PARAM_RSA_FACTOR2),
                                 decimal(key, OSSL_PKEY_PARAM_RSA_D));
        EVP_PKEY_free(key);
    }
    void SetUp() override { NetSettings::setClientVersion(1098); }
};

} // namespace

TEST_F(RsaTest, BlockRoundTripsThroughBothBuffers)
{
    ASSERT_EQ(128, g_crypt.rsaGetSize());
    auto out = OutputMessage::create();
    out->addU16(0xBEEF);
    // The block starts with 0, so it is below the modulus; the rest is the login data.
    std::string block(128, '\0');
    // Bytes 1 to 127 hold their own index, so the first reads after decryption must give 1 and 2.
    for (int i = 1; i < 128; ++i) block[i] = static_cast<char>(i);
    out->addBytes(block);
    out->encryptRsa();
    const std::string sent(out->getBuffer());
    EXPECT_EQ(std::string("\xEF\xBE", 2), sent.substr(0, 2)) << "only the last block is encrypted";
    EXPECT_NE(block, sent.substr(2));

    auto in = InputMessage::create();
    in->fillBuffer(reinterpret_cast<const uint8_t*>(sent.data()), static_cast<uint16_t>(sent.size()));
    EXPECT_EQ(0xBEEF, in->getU16());
    EXPECT_FALSE(in->decryptRsa(127)) << "a size other than the key's";
    // The refused call left the read position just after the two bytes of 0xBEEF; the accepted one
    // also steps over the leading 0, hence 3.
    EXPECT_EQ(2, in->getReadSize());
    EXPECT_TRUE(in->decryptRsa(128));
    EXPECT_EQ(3, in->getReadSize());
    EXPECT_EQ(1, in->getU8());
    EXPECT_EQ(2, in->getU8());
}

TEST_F(RsaTest, FailuresAreReported)
{
    auto out = OutputMessage::create();
    out->addPaddingBytes(127, 1);
    try {
        out->encryptRsa();
        ADD_FAILURE() << "a message shorter than the key was encrypted";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ("insufficient bytes in buffer to encrypt", e.what());
    }

    // A block at or above the modulus cannot be decrypted.
    auto in = InputMessage::create();
    const std::string junk(128, '\xFF');
    in->fillBuffer(reinterpret_cast<const uint8_t*>(junk.data()), 128);
    EXPECT_FALSE(in->decryptRsa(128));
    // Asking for more bytes than the message has throws, while a wrong size that fits, such as 127
    // above, only returns false.
    EXPECT_THROW(in->decryptRsa(200), stdext::exception);
}
