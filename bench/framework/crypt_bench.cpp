// The g_crypt digests scripts take of each message (CRC-32 and SHA-256 as hexadecimal
// text) against zlib and a one-shot OpenSSL digest formatted by hand.
#include <benchmark/benchmark.h>

#include <string>

#include <openssl/evp.h>
#include <zlib.h>

#include "framework/core/crypt.h"

namespace {

// The phrase is 20 characters long, so a size of 1024 takes 52 copies (1040 characters), and the
// resize cuts the last one short.
std::string message(std::size_t size)
{
    std::string text;
    while (text.size() < size) text += "player moves north; ";
    text.resize(size);
    return text;
}

const std::string Message = message(1024);
constexpr char HexDigits[] = "0123456789abcdef";

void BM_CryptCrc32(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(g_crypt.crc32(Message, false));
    state.SetItemsProcessed(state.iterations());
}

void BM_DirectCrc32(benchmark::State& state)
{
    for (auto _ : state) {
        const auto crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(Message.data()), static_cast<uInt>(Message.size())));
        // Lower-case hexadecimal without leading zeros, as the script sees it.
        char text[8];
        // Also serves as the flag for "a digit has been written": while it is 0, zero digits are
        // skipped.
        int length = 0;
        // Takes the eight 4-bit digits from the top down. 0x00000A0F skips five zeros and writes
        // "a0f", keeping the inner zero because length is no longer 0. The shift == 0 test makes a
        // checksum of 0 come out as "0" rather than as empty text.
        for (int shift = 28; shift >= 0; shift -= 4)
            if (const int digit = (crc >> shift) & 0xF; digit || length || shift == 0)
                text[length++] = HexDigits[digit];
        // The array has no terminator and may be filled to its eighth character, so the length has
        // to be passed.
        benchmark::DoNotOptimize(std::string(text, length));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CryptSha256(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(g_crypt.sha256(Message));
    state.SetItemsProcessed(state.iterations());
}

void BM_DirectSha256(benchmark::State& state)
{
    for (auto _ : state) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(Message.data(), Message.size(), digest, &length, EVP_sha256(), nullptr);
        // Each byte becomes two characters, so the 32 bytes of SHA-256 give 64.
        std::string text(length * 2, '\0');
        for (unsigned int i = 0; i < length; ++i) {
            // High half first: the byte 0x3A becomes "3a".
            text[2 * i] = HexDigits[digest[i] >> 4];
            text[2 * i + 1] = HexDigits[digest[i] & 0xF];
        }
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_CryptCrc32);
BENCHMARK(BM_DirectCrc32);
BENCHMARK(BM_CryptSha256);
BENCHMARK(BM_DirectSha256);
