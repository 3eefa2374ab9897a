/*
 * Encrypts and decrypts buffers in place with three related ciphers built on 32-bit words. Each
 * routine loads its words, runs the requested number of cycles and stores the result over the
 * input. Deciphering starts from the sum that enciphering ended with and undoes the steps in
 * reverse, using the same mixing helpers, so a changed helper changes both directions. Nothing is
 * kept between calls, and the caller must give the same key and cycle count both ways.
 */
#include "crypto/tea.hpp"

namespace Dovrel::tea {

namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9u;

std::uint32_t loadWord(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void storeWord(std::uint8_t* p, std::uint32_t w)
{
    p[0] = static_cast<std::uint8_t>(w >> 24);
    p[1] = static_cast<std::uint8_t>(w >> 16);
    p[2] = static_cast<std::uint8_t>(w >> 8);
    p[3] = static_cast<std::uint8_t>(w);
}

std::uint32_t startSum(int cycles)
{
    // The unsigned product wraps modulo 2^32 just as repeated addition does: 32 cycles give
    // 0xC6EF3720.
    return kDelta * static_cast<std::uint32_t>(cycles);
}

std::uint32_t teaMix(std::uint32_t v, std::uint32_t sum, std::uint32_t ka, std::uint32_t kb)
{
    return ((v << 4) + ka) ^ (v + sum) ^ ((v >> 5) + kb);
}

std::uint32_t xteaMix(std::uint32_t v, std::uint32_t sum, const Key& key, std::uint32_t keyIndex)
{
    // The mask lets callers pass the whole sum as index. In the first cycle of enciphering sum 0
    // picks k[0], then kDelta >> 11 ends in binary 11 and picks k[3].
    return (((v << 4) ^ (v >> 5)) + v) ^ (sum + key.k[keyIndex & 3]);
}

std::uint32_t xxteaMix(std::uint32_t y, std::uint32_t z, std::uint32_t sum, std::uint32_t p, std::uint32_t e,
                       const Key& key)
{
    // e is 0 to 3, so the XOR keeps the index within the four key words: with e = 2, words 0, 1,
    // 2, 3 use k[2], k[3], k[0], k[1].
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key.k[(p & 3) ^ e] ^ z));
}

}  // namespace

Key loadKey(const std::uint8_t* bytes)
{
    return Key{{loadWord(bytes), loadWord(bytes + 4), loadWord(bytes + 8), loadWord(bytes + 12)}};
}

void teaEncipher(std::uint8_t* block, const Key& key, int cycles)
{
    std::uint32_t l = loadWord(block);
    std::uint32_t r = loadWord(block + 4);
    std::uint32_t sum = 0;
    for (int i = 0; i < cycles; ++i) {
        sum += kDelta;
        l += teaMix(r, sum, key.k[0], key.k[1]);
        r += teaMix(l, sum, key.k[2], key.k[3]);
    }
    storeWord(block, l);
    storeWord(block + 4, r);
}

void teaDecipher(std::uint8_t* block, const Key& key, int cycles)
{
    std::uint32_t l = loadWord(block);
    std::uint32_t r = loadWord(block + 4);
    std::uint32_t sum = startSum(cycles);
    for (int i = 0; i < cycles; ++i) {
        // r goes first because enciphering changed it last, from the l still held here.
        r -= teaMix(l, sum, key.k[2], key.k[3]);
        l -= teaMix(r, sum, key.k[0], key.k[1]);
        sum -= kDelta;
    }
    storeWord(block, l);
    storeWord(block + 4, r);
}

void xteaEncipher(std::uint8_t* block, const Key& key, int cycles)
{
    std::uint32_t l = loadWord(block);
    std::uint32_t r = loadWord(block + 4);
    std::uint32_t sum = 0;
    for (int i = 0; i < cycles; ++i) {
        l += xteaMix(r, sum, key, sum);
        // The sum moves on between the two halves, so l is mixed with the old value and r with the
        // new one.
        sum += kDelta;
        r += xteaMix(l, sum, key, sum >> 11);
    }
    storeWord(block, l);
    storeWord(block + 4, r);
}

void xteaDecipher(std::uint8_t* block, const Key& key, int cycles)
{
    std::uint32_t l = loadWord(block);
    std::uint32_t r = loadWord(block + 4);
    std::uint32_t sum = startSum(cycles);
    for (int i = 0; i < cycles; ++i) {
        r -= xteaMix(l, sum, key, sum >> 11);
        sum -= kDelta;
        l -= xteaMix(r, sum, key, sum);
    }
    storeWord(block, l);
    storeWord(block + 4, r);
}

void xxteaEncipher(std::uint8_t* bytes, std::uint32_t words, const Key& key, int cycles)
{
    // With zero words this would wrap to 0xFFFFFFFF and the offsets would leave the buffer.
    const std::uint32_t last = words - 1;
    std::uint32_t sum = 0;
    std::uint32_t z = loadWord(bytes + 4 * last);
    for (int i = 0; i < cycles; ++i) {
        sum += kDelta;
        const std::uint32_t e = (sum >> 2) & 3;
        for (std::uint32_t p = 0; p <= last; ++p) {
            // The last word takes word 0 as its neighbour, which this pass has already changed.
            const std::uint32_t y = loadWord(bytes + 4 * (p == last ? 0 : p + 1));
            z = loadWord(bytes + 4 * p) + xxteaMix(y, z, sum, p, e, key);
            storeWord(bytes + 4 * p, z);
        }
    }
}

void xxteaDecipher(std::uint8_t* bytes, std::uint32_t words, const Key& key, int cycles)
{
    const std::uint32_t last = words - 1;
    std::uint32_t sum = startSum(cycles);
    std::uint32_t y = loadWord(bytes);
    for (int i = 0; i < cycles; ++i) {
        const std::uint32_t e = (sum >> 2) & 3;
        // The test comes before the decrement, so the unsigned counter stops after 0: three words
        // are visited as 2, 1, 0.
        for (std::uint32_t p = last + 1; p-- > 0;) {
            // For word 0 the neighbour is the last word, already restored in this cycle, as
            // enciphering saw it.
            const std::uint32_t z = loadWord(bytes + 4 * (p == 0 ? last : p - 1));
            y = loadWord(bytes + 4 * p) - xxteaMix(y, z, sum, p, e, key);
            storeWord(bytes + 4 * p, y);
        }
        sum -= kDelta;
    }
}

}  // namespace Dovrel::tea
