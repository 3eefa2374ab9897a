// The terminal side of the CPU-card tests: APDUs built and MACs, session keys and cryptograms
// computed here from the ISO 9797-1 and purse rules, apart from the card's own code, so that a wrong
// card computation shows.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>

#include "sim/field/bytes.hpp"
#include "sim/field/card_application.hpp"

namespace simtest::cpu {

using sim::Bytes;

inline Bytes hex(std::string_view text)
{
    Bytes out;
    int high = -1;
    for (char c : text) {
        if (c == ' ')
            continue;
        const int v = c <= '9' ? c - '0' : (c & ~0x20) - 'A' + 10;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

inline Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes be(std::uint32_t value, int width)
{
    Bytes out;
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
}

// One EVP pass without padding; the key is expanded to three-key form (K K K or K1 K2 K1).
inline Bytes evp(const EVP_CIPHER* type, const Bytes& key, const Bytes& iv, const Bytes& data, bool encrypt)
{
    Bytes k24 = join(
        {Bytes(key.begin(), key.begin() + 8), Bytes(key.end() - 8, key.end()), Bytes(key.begin(), key.begin() + 8)});
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    Bytes out(data.size() + 16);
    int n = 0;
    int last = 0;
    if (EVP_CipherInit_ex(ctx.get(), type, nullptr, k24.data(), iv.empty() ? nullptr : iv.data(), encrypt) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), out.data(), &n, data.data(), static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + n, &last) != 1) {
        throw std::runtime_error("cipher failed");
    }
    out.resize(static_cast<std::size_t>(n + last));
    return out;
}

inline Bytes ecb(const Bytes& key, const Bytes& data)
{
    return evp(EVP_des_ede3_ecb(), key, {}, data, true);
}
inline Bytes ecbDecrypt(const Bytes& key, const Bytes& data)
{
    return evp(EVP_des_ede3_ecb(), key, {}, data, false);
}

// ISO 9797-1 MAC algorithm 1 (8-byte key) or 3 (16-byte key), padding method 2: a single-DES CBC pass
// over all blocks but the last, then the last block through the whole key. First 4 bytes.
inline Bytes mac(const Bytes& key, Bytes iv, const Bytes& data)
{
    Bytes padded = data;
    padded.push_back(0x80);
    while (padded.size() % 8)
        padded.push_back(0);
    iv.resize(8, 0x00);
    const Bytes left(key.begin(), key.begin() + 8);
    Bytes chain = iv;
    if (padded.size() > 8) {
        const Bytes head(padded.begin(), padded.end() - 8);
        const Bytes cbc = evp(EVP_des_ede3_cbc(), left, iv, head, true);
        chain.assign(cbc.end() - 8, cbc.end());
    }
    for (int i = 0; i < 8; ++i)
        chain[i] ^= padded[padded.size() - 8 + i];
    const Bytes out = ecb(key, chain);
    return Bytes(out.begin(), out.begin() + 4);
}

inline Bytes fold(const Bytes& key)
{
    Bytes out(key.begin(), key.begin() + 8);
    for (int i = 0; i < 8; ++i)
        out[i] ^= key[8 + i];
    return out;
}

// LD || data || 80 00.. (always padded, as a terminal may do), enciphered.
inline Bytes encipher(const Bytes& key, const Bytes& data)
{
    Bytes plain = join({Bytes{static_cast<std::uint8_t>(data.size())}, data, Bytes{0x80}});
    while (plain.size() % 8)
        plain.push_back(0);
    return ecb(key, plain);
}

inline unsigned sw(const Bytes& response)
{
    return response.size() < 2 ? 0 : response[response.size() - 2] << 8 | response.back();
}

inline Bytes body(const Bytes& response)
{
    return response.size() < 2 ? Bytes{} : Bytes(response.begin(), response.end() - 2);
}

class Terminal {
public:
    explicit Terminal(sim::CardApplication& card) :
        card_(card)
    {
    }

    Bytes send(const Bytes& apdu) { return card_.apdu(apdu); }
    Bytes send(std::string_view apdu) { return send(hex(apdu)); }

    // CLA INS P1 P2 Lc data [Le]
    Bytes command(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, const Bytes& data,
                  std::optional<std::uint8_t> le = std::nullopt)
    {
        Bytes apdu{cla, ins, p1, p2};
        if (!data.empty()) {
            apdu.push_back(static_cast<std::uint8_t>(data.size()));
            apdu.insert(apdu.end(), data.begin(), data.end());
        }
        if (le)
            apdu.push_back(*le);
        return send(apdu);
    }

    Bytes challenge(std::uint8_t length = 8)
    {
        const Bytes answer = send(Bytes{0x00, 0x84, 0x00, 0x00, length});
        if (sw(answer) != 0x9000)
            throw std::runtime_error("GET CHALLENGE refused");
        iv_ = body(answer);
        return iv_;
    }

    // Line protection with CLA bit 04: a fresh challenge as initial vector, the data enciphered when
    // `encipherData`, the MAC over the header with the final Lc and the data.
    Bytes secured(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, const Bytes& data,
                  const Bytes& key, bool encipherData, std::optional<std::uint8_t> le = std::nullopt,
                  std::uint8_t challengeLength = 8)
    {
        challenge(challengeLength);
        const Bytes field = encipherData ? encipher(key, data) : data;
        Bytes signedPart = join(
            {Bytes{static_cast<std::uint8_t>(cla | 0x04), ins, p1, p2, static_cast<std::uint8_t>(field.size() + 4)},
             field});
        Bytes apdu = join({signedPart, mac(key, iv_, signedPart)});
        if (le)
            apdu.push_back(*le);
        return send(apdu);
    }

    const Bytes& lastChallenge() const { return iv_; }

private:
    sim::CardApplication& card_;
    Bytes iv_;
};

}  // namespace simtest::cpu
