#pragma once
// The one symmetric-cipher object of the system: DES, triple DES, AES and SM4 through the OpenSSL EVP
// interface, TEA, XTEA and XXTEA of its own, six padding schemes and the card CBC-MAC. Data is always
// transformed in place inside the caller's buffer. Not copyable and not shared between threads.
#include <cstdint>

#include "codec/buffer.hpp"
#include "crypto/cipher_types.hpp"
#include "crypto/digest.hpp"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace Dovrel {

class Cipher {
public:
    static constexpr int kKeyCapacity = 64;
    static constexpr int kIvCapacity = 16;
    static constexpr int kRounds = 64;  // cycles of TEA, XTEA and XXTEA

    Cipher() = default;
    Cipher(const Cipher&) = delete;
    Cipher& operator=(const Cipher&) = delete;
    virtual ~Cipher();

    // Chooses the cipher; key and IV keep their bytes. `tagLength` is the AEAD tag length (callers
    // pass 16); ignored for the other modes.
    bool init(CipherType type, int tagLength);
    // Copies up to 64 key bytes; before the first init also records the key length.
    bool setKey(const std::uint8_t* bytes, int length);
    // Copies up to 16 IV bytes; the length is what an AEAD cipher is told at `begin`.
    bool setIv(const std::uint8_t* bytes, int length);

    // One pass: begin, any number of updates, finish. `tag` is the expected tag of a decrypting AEAD
    // pass; `totalLength` is the whole input length (CCM must know it in advance).
    bool begin(bool encrypting, const std::uint8_t* tag, int tagLength, int totalLength);
    // Appends the transformation of `length` input bytes to `output`. The own algorithms work in
    // place: the input is expected at the output's current end (it is moved there otherwise).
    bool update(const std::uint8_t* input, int length, IBuffer& output);
    // Ends the pass; an encrypting AEAD pass appends its tag to `tag` when one is given.
    bool finish(IBuffer& output, IBuffer* tag);

    // Whole passes in place over `data`, with padding; `aad` is used by AEAD ciphers only.
    bool encrypt(PaddingType padding, IBuffer& data, const std::uint8_t* aad, int aadLength, IBuffer* tag);
    // An unpadding check that fails leaves `data` empty and still succeeds.
    bool decrypt(PaddingType padding, IBuffer& data, const std::uint8_t* aad, int aadLength, const std::uint8_t* tag,
                 int tagLength);

    // ISO/IEC 9797-1 MAC with padding method 2: `data` is replaced by the 8-byte MAC block. The key
    // and the 8-byte initial vector were stored before; `chainType` runs the CBC over all blocks but
    // the last, `finalType` transforms the last one (MAC algorithm 1 or 3).
    bool cardMac(IBuffer& data, CipherType finalType, CipherType chainType);

    CipherType type() const { return static_cast<CipherType>(type_); }
    CipherMode mode() const { return static_cast<CipherMode>(mode_); }
    bool isAead() const { return aead_; }
    bool isOwnAlgorithm() const { return ownAlgorithm_; }
    int blockSize() const { return blockSize_; }
    int keyLength() const { return keyLength_; }
    int ivLength() const { return ivLength_; }
    int tagLength() const { return tagLength_; }
    int rounds() const { return rounds_; }
    const std::uint8_t* key() const { return key_; }
    const std::uint8_t* iv() const { return iv_; }
    const std::uint8_t* chain() const { return chain_; }

private:
    bool initOwn(CipherType type);
    bool initLibrary(CipherType type, int tagLength);
    bool beginLibrary(const std::uint8_t* tag, int tagLength, int totalLength);
    bool addAad(const std::uint8_t* aad, int aadLength);
    // The own algorithms over whole blocks at `bytes`, in place.
    bool ownUpdate(std::uint8_t* bytes, std::uint32_t length);

    EVP_CIPHER_CTX* ctx_ = nullptr;
    std::uint8_t type_ = 0;
    std::int32_t inTotal_ = 0;
    std::uint32_t pending_ = 0;
    std::int32_t outTotal_ = 0;
    std::uint8_t* outPtr_ = nullptr;
    bool aead_ = false;
    std::uint8_t mode_ = 0;
    bool encrypting_ = false;
    std::uint8_t key_[kKeyCapacity] = {};
    std::uint8_t iv_[kIvCapacity] = {};
    std::uint8_t blockSize_ = 0;
    std::int32_t ivLength_ = 0;
    std::int32_t aeadIvLength_ = 0;
    std::int32_t tagLength_ = 0;
    std::int32_t keyLength_ = 0;
    std::int32_t rounds_ = kRounds;
    bool ownAlgorithm_ = false;
    std::uint8_t chain_[kIvCapacity] = {};
};

}  // namespace Dovrel
