/*
 * Runs DES and triple DES through OpenSSL and builds the MAC and the length-prefixed encipherment
 * on top. The cipher work goes through ecb(), while foldKey() is a plain XOR. A bad key or data
 * length, or a failure inside OpenSSL, travels up as nullopt, so callers must check before using a
 * result. No state is kept between calls.
 */
#include "sim/cpucard/card_crypto.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace sim::cpu {

namespace {

// Single and two-key DES both run as three-key EDE (K K K and K1 K2 K1), so that the default provider
// serves every key the card knows.
std::optional<Bytes> ecb(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data, bool encrypt)
{
    if ((key.size() != 8 && key.size() != 16) || data.size() % 8 != 0)
        return std::nullopt;
    std::array<std::uint8_t, 24> full{};
    std::copy(key.begin(), key.begin() + 8, full.begin());
    // For an 8-byte key the last eight bytes are also the first eight, which gives K K K; for 16
    // bytes this puts the right half in the middle.
    std::copy(key.end() - 8, key.end(), full.begin() + 8);
    std::copy(key.begin(), key.begin() + 8, full.begin() + 16);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // One spare block, because OpenSSL may want more output room than the input takes; the resize
    // below cuts it to what was written.
    Bytes out(data.size() + 8);
    int written = 0;
    int last = 0;
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_des_ede3_ecb(), nullptr, full.data(), nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), out.data(), &written, data.data(), static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + written, &last) != 1) {
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}

}  // namespace

std::optional<Bytes> ecbEncrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data)
{
    return ecb(key, data, true);
}

std::optional<Bytes> ecbDecrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data)
{
    return ecb(key, data, false);
}

std::optional<Block> mac(std::span<const std::uint8_t> key, const Block& iv, std::span<const std::uint8_t> data)
{
    // Checked before first(8), which is undefined on a shorter key.
    if (key.size() != 8 && key.size() != 16)
        return std::nullopt;
    Bytes padded(data.begin(), data.end());
    // The 80 goes in even when the data already fills its blocks: 8 bytes grow to 16, and empty
    // data becomes one block of 80 and seven zeros.
    padded.push_back(0x80);
    while (padded.size() % 8 != 0)
        padded.push_back(0x00);
    const auto left = key.first(8);
    Block chain = iv;
    for (std::size_t at = 0; at < padded.size(); at += 8) {
        for (std::size_t i = 0; i < 8; ++i)
            chain[i] ^= padded[at + i];
        // An 8-byte key equals its own left half, so the same loop yields both MAC algorithms.
        const bool lastBlock = at + 8 == padded.size();
        const auto out = ecbEncrypt(lastBlock ? key : left, chain);
        if (!out)
            return std::nullopt;
        std::copy(out->begin(), out->end(), chain.begin());
    }
    return chain;
}

Bytes foldKey(std::span<const std::uint8_t> key)
{
    // A key shorter than 8 bytes comes back unchanged, without an error.
    Bytes folded(key.begin(), key.begin() + std::min<std::size_t>(key.size(), 8));
    if (key.size() == 16) {
        for (std::size_t i = 0; i < 8; ++i)
            folded[i] ^= key[i + 8];
    }
    return folded;
}

std::optional<Bytes> encipherWithLength(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data)
{
    if (data.size() > 0xFF)
        return std::nullopt;
    Bytes plain{static_cast<std::uint8_t>(data.size())};
    plain.insert(plain.end(), data.begin(), data.end());
    // Seven data bytes and their length fill one block and get no padding; eight make 9 bytes,
    // completed with 80 and six zeros to 16.
    if (plain.size() % 8 != 0) {
        plain.push_back(0x80);
        while (plain.size() % 8 != 0)
            plain.push_back(0x00);
    }
    return ecbEncrypt(key, plain);
}

std::optional<Bytes> decipherWithLength(std::span<const std::uint8_t> key, std::span<const std::uint8_t> cryptogram)
{
    // ecb() accepts zero bytes as a multiple of 8, so without this check front() would read an
    // empty buffer.
    if (cryptogram.empty())
        return std::nullopt;
    const auto plain = ecbDecrypt(key, cryptogram);
    if (!plain)
        return std::nullopt;
    const std::size_t length = plain->front();
    if (length + 1 > plain->size())
        return std::nullopt;
    const auto rest = std::span<const std::uint8_t>(*plain).subspan(length + 1);
    // A whole extra block of 80 and seven zeros is accepted here, although encipherWithLength()
    // does not add one.
    const bool padded = !rest.empty() && rest.front() == 0x80 && rest.size() <= 8 &&
                        std::all_of(rest.begin() + 1, rest.end(), [](std::uint8_t b) { return b == 0; });
    if (!rest.empty() && !padded)
        return std::nullopt;
    return Bytes(plain->begin() + 1, plain->begin() + 1 + static_cast<std::ptrdiff_t>(length));
}

}  // namespace sim::cpu
