// Any received datagram on an encrypted UDP channel: no fault, and a datagram that decrypts is
// exactly the ciphertext of what it decrypted to (the page never sees bytes of another key).
#include <cstdint>
#include <cstring>
#include <memory>

#include "codec/buffer.hpp"
#include "udp/datagram_cipher.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto cipher = DatagramCipher::create("0123456789abcdefFEDCBA9876543210");
    if (!cipher)
        __builtin_trap();
    Dovrel::StdBuf datagram;
    datagram.append(data, static_cast<std::uint32_t>(size));
    if (!cipher->decrypt(datagram))
        return 0;
    if (datagram.size() >= size || cipher->encrypt(datagram) == false || datagram.size() != size ||
        std::memcmp(datagram.data(), data, size) != 0)
        __builtin_trap();
    return 0;
}
