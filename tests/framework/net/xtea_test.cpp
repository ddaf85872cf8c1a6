/*
 * Checks the block cipher in place on byte buffers: known word pairs must encrypt to their listed
 * results and decrypt back, and a buffer whose size is not a multiple of 8 must keep its tail.
 * storeWords turns the word pairs into the byte order the cipher works in.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "framework/net/xtea.h"

namespace {

// Writes each word with its low byte first: 0x41424344 becomes 44 43 42 41.
void storeWords(uint8_t* out, uint32_t v0, uint32_t v1)
{
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(v0 >> (8 * i));
        out[4 + i] = static_cast<uint8_t>(v1 >> (8 * i));
    }
}

struct Vector
{
    const char* name;
    xtea::Key key;
    uint32_t plain[2];
    uint32_t cipher[2];
};

// Published XTEA test vectors (32 cycles), given as 32-bit words.
const Vector vectors[] = {
    {"counting key",
     {0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F},
     {0x41424344, 0x45464748},
     {0x497DF3D0, 0x72612CB5}},
    {"counting key, repeated text",
     {0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F},
     {0x41414141, 0x41414141},
     {0xE78F2D13, 0x744341D8}},
    {"counting key, text to As",
     {0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F},
     {0x5A5B6E27, 0x8948D77F},
     {0x41414141, 0x41414141}},
    {"zero key", {0, 0, 0, 0}, {0x41424344, 0x45464748}, {0xA0390589, 0xF8B8EFA5}},
    {"zero key, repeated text", {0, 0, 0, 0}, {0x41414141, 0x41414141}, {0xED23375A, 0x821A8C2D}},
};

} // namespace

TEST(Xtea, KnownVectorsWithLittleEndianWords)
{
    for (const auto& vector : vectors) {
        SCOPED_TRACE(vector.name);
        uint8_t block[8], expected[8];
        storeWords(block, vector.plain[0], vector.plain[1]);
        storeWords(expected, vector.cipher[0], vector.cipher[1]);
        xtea::encrypt(block, 8, vector.key);
        EXPECT_EQ(0, std::memcmp(block, expected, 8));
        // Decrypts the encrypted block in the same buffer, so expected has to be refilled with the
        // plain words.
        xtea::decrypt(block, 8, vector.key);
        storeWords(expected, vector.plain[0], vector.plain[1]);
        EXPECT_EQ(0, std::memcmp(block, expected, 8));
    }
}

TEST(Xtea, BlocksAreIndependentAndPartialTailIsLeft)
{
    const xtea::Key key{1, 2, 3, 4};
    uint8_t data[20];
    // Bytes 0-7 and 8-15 both hold 0 to 7, and bytes 16-19 hold 0 to 3: two equal whole blocks and
    // a tail of 4 bytes that neither call may change.
    for (int i = 0; i < 20; ++i) data[i] = static_cast<uint8_t>(i % 8);
    xtea::encrypt(data, sizeof(data), key);
    EXPECT_EQ(0, std::memcmp(data, data + 8, 8)) << "equal blocks encrypt equally";
    for (int i = 16; i < 20; ++i) EXPECT_EQ(i % 8, data[i]);
    xtea::decrypt(data, sizeof(data), key);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(i % 8, data[i]);
}
