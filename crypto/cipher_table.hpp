#pragma once
// Which implementation and which fixed lengths belong to each cipher type.
#include <cstdint>

#include "crypto/cipher_types.hpp"

typedef struct evp_cipher_st EVP_CIPHER;

namespace Dovrel {

// Block, key and IV lengths and the mode of the types implemented here rather than by the library.
struct OwnCipherShape {
    CipherMode mode;
    std::uint8_t blockSize;
    std::int32_t keyLength;
    std::int32_t ivLength;
};

bool isOwnCipher(CipherType type);
// Only meaningful when isOwnCipher(type).
OwnCipherShape ownCipherShape(CipherType type);

// The library's cipher of a library type (null when there is none). A cipher fetched by name comes
// with a reference in `owned` that the caller releases with EVP_CIPHER_free; built-in ones need none.
struct LibraryCipher {
    const EVP_CIPHER* cipher = nullptr;
    EVP_CIPHER* owned = nullptr;
};
LibraryCipher libraryCipher(CipherType type);

// The object's mode number for the library's mode of `cipher`.
CipherMode modeOf(const EVP_CIPHER* cipher);

}  // namespace Dovrel
