#include "udp/datagram_cipher.hpp"

#include <cstdint>

namespace {

constexpr int kAesBlock = 16;

// The plain length of a decrypted PKCS#7 text, or -1 when its padding is malformed.
long pkcs7PlainLength(const Dovrel::IBuffer& text)
{
    const std::uint32_t size = text.size();
    if (size == 0)
        return -1;
    const std::uint8_t count = text.data()[size - 1];
    if (count < 1 || count > kAesBlock || count > size)
        return -1;
    for (std::uint32_t i = size - count; i < size; ++i)
        if (text.data()[i] != count)
            return -1;
    return static_cast<long>(size - count);
}

}  // namespace

std::unique_ptr<DatagramCipher> DatagramCipher::create(std::string_view keyAndIv)
{
    if (keyAndIv.size() != kKeyAndIvLength)
        return nullptr;
    auto cipher = std::make_unique<DatagramCipher>();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(keyAndIv.data());
    if (!cipher->cipher_.init(Dovrel::CipherType::Aes128Cbc, kAesBlock) || !cipher->cipher_.setKey(bytes, kAesBlock) ||
        !cipher->cipher_.setIv(bytes + kAesBlock, kAesBlock))
        return nullptr;
    return cipher;
}

bool DatagramCipher::encrypt(Dovrel::IBuffer& payload)
{
    return cipher_.encrypt(Dovrel::PaddingType::Pkcs7, payload, nullptr, 0, nullptr);
}

bool DatagramCipher::decrypt(Dovrel::IBuffer& datagram)
{
    // The cipher's own unpadding looks at the last byte only; a datagram of the wrong key would then
    // reach the page as a shorter run of garbage, or as nothing at all.
    if (datagram.size() == 0 || datagram.size() % kAesBlock != 0 ||
        !cipher_.decrypt(Dovrel::PaddingType::None, datagram, nullptr, 0, nullptr, 0))
        return false;
    const long plain = pkcs7PlainLength(datagram);
    return plain >= 0 && datagram.resize(static_cast<std::uint32_t>(plain));
}
