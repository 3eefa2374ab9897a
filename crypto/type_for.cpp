/*
 * Maps a cipher family, a key length and a mode to the one cipher type that stands for the
 * combination. The table holds the supported combinations and the lookup scans it from the top, so
 * supporting another one takes a new row and no new code.
 */
#include "crypto/cipher_types.hpp"

namespace Dovrel {

namespace {

struct Selection {
    CipherFamily family;
    // In bytes, so 24 with Aes means a 192-bit key.
    int keyLength;
    CipherMode mode;
    CipherType type;
};

// Each combination appears once; a repeated one would be hidden by the earlier row. Xxtea is
// listed with CipherMode::None, so asking for it with Ecb or Cbc finds nothing.
constexpr Selection kSelections[] = {
    {CipherFamily::Des, 8, CipherMode::Ecb, CipherType::DesEcb},
    {CipherFamily::Des, 8, CipherMode::Cbc, CipherType::DesCbc},
    {CipherFamily::Des, 16, CipherMode::Ecb, CipherType::DesEde2Ecb},
    {CipherFamily::Des, 16, CipherMode::Cbc, CipherType::DesEde2Cbc},
    {CipherFamily::Des, 24, CipherMode::Ecb, CipherType::DesEde3Ecb},
    {CipherFamily::Des, 24, CipherMode::Cbc, CipherType::DesEde3Cbc},
    {CipherFamily::Aes, 16, CipherMode::Ecb, CipherType::Aes128Ecb},
    {CipherFamily::Aes, 16, CipherMode::Cbc, CipherType::Aes128Cbc},
    {CipherFamily::Aes, 16, CipherMode::Gcm, CipherType::Aes128Gcm},
    {CipherFamily::Aes, 16, CipherMode::Ccm, CipherType::Aes128Ccm},
    {CipherFamily::Aes, 24, CipherMode::Ecb, CipherType::Aes192Ecb},
    {CipherFamily::Aes, 24, CipherMode::Cbc, CipherType::Aes192Cbc},
    {CipherFamily::Aes, 24, CipherMode::Gcm, CipherType::Aes192Gcm},
    {CipherFamily::Aes, 24, CipherMode::Ccm, CipherType::Aes192Ccm},
    {CipherFamily::Aes, 32, CipherMode::Ecb, CipherType::Aes256Ecb},
    {CipherFamily::Aes, 32, CipherMode::Cbc, CipherType::Aes256Cbc},
    {CipherFamily::Aes, 32, CipherMode::Gcm, CipherType::Aes256Gcm},
    {CipherFamily::Aes, 32, CipherMode::Ccm, CipherType::Aes256Ccm},
    {CipherFamily::Tea, 16, CipherMode::Ecb, CipherType::TeaEcb},
    {CipherFamily::Tea, 16, CipherMode::Cbc, CipherType::TeaCbc},
    {CipherFamily::Xtea, 16, CipherMode::Ecb, CipherType::XteaEcb},
    {CipherFamily::Xtea, 16, CipherMode::Cbc, CipherType::XteaCbc},
    {CipherFamily::Xxtea, 16, CipherMode::None, CipherType::Xxtea},
    {CipherFamily::Sm4, 16, CipherMode::Ecb, CipherType::Sm4Ecb},
    {CipherFamily::Sm4, 16, CipherMode::Cbc, CipherType::Sm4Cbc},
    {CipherFamily::Sm4, 16, CipherMode::Gcm, CipherType::Sm4Gcm},
    {CipherFamily::Sm4, 16, CipherMode::Ccm, CipherType::Sm4Ccm},
};

}  // namespace

CipherType typeFor(CipherFamily family, int keyLength, CipherMode mode)
{
    // All three values must match exactly: Aes, 24, Gcm gives Aes192Gcm, while Aes with 20 bytes
    // or Des with Gcm falls through to CipherType::None, which callers must take as unsupported.
    for (const Selection& s : kSelections) {
        if (s.family == family && s.keyLength == keyLength && s.mode == mode)
            return s.type;
    }
    return CipherType::None;
}

}  // namespace Dovrel
