/*
 * Runs symmetric ciphers in place in the caller's buffer, whether OpenSSL or the TEA family code
 * does the work. A pass goes through begin, update and finish; encrypt and decrypt wrap one pass
 * with padding, and cardMac runs its last block under a second type. init selects the engine, and
 * later calls branch on ownAlgorithm_. inTotal_ sizes the output buffer while outTotal_ counts
 * finished bytes. With type_ at 0 no cipher is chosen, and begin, update and finish refuse to
 * work.
 */
#include "crypto/cipher.hpp"

#include <algorithm>
#include <climits>
#include <cstring>

#include <openssl/evp.h>

#include "crypto/cipher_table.hpp"
#include "crypto/padding.hpp"
#include "crypto/tea.hpp"

namespace Dovrel {

namespace {

constexpr int kMacBlock = 8;

void xorInto(std::uint8_t* target, const std::uint8_t* source, int length)
{
    for (int i = 0; i < length; ++i)
        target[i] ^= source[i];
}

// Buffer sizes are 32-bit unsigned while the EVP calls take int, so 2147483648 bytes or more are
// refused before the cast.
bool fitsInt(std::uint32_t size)
{
    return size <= static_cast<std::uint32_t>(INT_MAX);
}

}  // namespace

Cipher::~Cipher()
{
    EVP_CIPHER_CTX_free(ctx_);
}

bool Cipher::init(CipherType type, int tagLength)
{
    // type_ is cleared first and set again at the end of initOwn or initLibrary, so a failed init
    // leaves the object without a cipher instead of half configured.
    type_ = 0;
    ownAlgorithm_ = false;
    aead_ = false;
    tagLength_ = 0;
    return isOwnCipher(type) ? initOwn(type) : initLibrary(type, tagLength);
}

bool Cipher::initOwn(CipherType type)
{
    const OwnCipherShape shape = ownCipherShape(type);
    mode_ = static_cast<std::uint8_t>(shape.mode);
    blockSize_ = shape.blockSize;
    keyLength_ = shape.keyLength;
    ivLength_ = shape.ivLength;
    ownAlgorithm_ = true;
    type_ = static_cast<std::uint8_t>(type);
    return true;
}

bool Cipher::initLibrary(CipherType type, int tagLength)
{
    if (ctx_ == nullptr)
        ctx_ = EVP_CIPHER_CTX_new();
    if (ctx_ == nullptr || EVP_CIPHER_CTX_reset(ctx_) != 1)
        return false;
    const LibraryCipher found = libraryCipher(type);
    if (found.cipher == nullptr)
        return false;
    // The context keeps its own reference to a fetched cipher.
    const bool ready = EVP_CipherInit_ex(ctx_, found.cipher, nullptr, nullptr, nullptr, 0) == 1;
    // The properties are read before the fetched cipher is released, and `ready` is tested only
    // afterwards so that a failed init releases it too.
    const CipherMode mode = modeOf(found.cipher);
    const int keyLength = EVP_CIPHER_get_key_length(found.cipher);
    const int ivLength = EVP_CIPHER_get_iv_length(found.cipher);
    const int blockSize = EVP_CIPHER_get_block_size(found.cipher);
    EVP_CIPHER_free(found.owned);
    // This class pads by itself.
    if (!ready || EVP_CIPHER_CTX_set_padding(ctx_, 0) != 1)
        return false;

    mode_ = static_cast<std::uint8_t>(mode);
    aead_ = mode == CipherMode::Gcm || mode == CipherMode::Ccm;
    keyLength_ = keyLength;
    ivLength_ = std::min(ivLength, kIvCapacity);
    blockSize_ = static_cast<std::uint8_t>(blockSize);
    tagLength_ = aead_ ? tagLength : 0;
    type_ = static_cast<std::uint8_t>(type);
    return true;
}

bool Cipher::setKey(const std::uint8_t* bytes, int length)
{
    if (bytes == nullptr || length < 0)
        return false;
    const int copied = std::min(length, kKeyCapacity);
    std::memcpy(key_, bytes, static_cast<std::size_t>(copied));
    if (type_ == 0)
        keyLength_ = copied;
    return true;
}

bool Cipher::setIv(const std::uint8_t* bytes, int length)
{
    if (bytes == nullptr || length < 0)
        return false;
    // The library reads the declared IV length from `iv`, so it never exceeds the area.
    const int copied = std::min(length, kIvCapacity);
    std::memcpy(iv_, bytes, static_cast<std::size_t>(copied));
    // Kept apart from ivLength_ because init overwrites that with the cipher's default length;
    // beginLibrary puts this value back for AEAD ciphers.
    aeadIvLength_ = copied;
    if (type_ == 0)
        ivLength_ = copied;
    return true;
}

bool Cipher::begin(bool encrypting, const std::uint8_t* tag, int tagLength, int totalLength)
{
    encrypting_ = encrypting;
    inTotal_ = 0;
    pending_ = 0;
    outTotal_ = 0;
    outPtr_ = nullptr;
    if (type_ == 0)
        return false;
    if (ownAlgorithm_) {
        // CBC starts from a copy of the stored IV, so the next begin can start from iv_ again. TEA
        // and XTEA in ECB mode and XXTEA have length 0 and copy nothing.
        std::memcpy(chain_, iv_, static_cast<std::size_t>(ivLength_));
        return true;
    }
    return beginLibrary(tag, tagLength, totalLength);
}

bool Cipher::beginLibrary(const std::uint8_t* tag, int tagLength, int totalLength)
{
    const bool ccm = mode() == CipherMode::Ccm;
    const bool checkTag = aead_ && tag != nullptr && !encrypting_;
    if (checkTag && tagLength <= 0)
        return false;
    if (aead_) {
        // An AEAD pass needs an earlier setIv: the length starts at 0, which GCM and CCM refuse.
        ivLength_ = aeadIvLength_;
        // The direction first: the library accepts an expected tag only on a decrypting context.
        if (EVP_CipherInit_ex(ctx_, nullptr, nullptr, nullptr, nullptr, encrypting_ ? 1 : 0) != 1 ||
            EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_SET_IVLEN, ivLength_, nullptr) != 1) {
            return false;
        }
    }
    // CCM fixes its tag length when the key is set: the expected tag (or, encrypting, the length of
    // the tag to produce) must be known before that.
    if (ccm) {
        const bool declared =
            checkTag ? EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_SET_TAG, tagLength, const_cast<std::uint8_t*>(tag)) == 1
                     : !encrypting_ || EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_SET_TAG, tagLength_, nullptr) == 1;
        if (!declared)
            return false;
    }
    if (EVP_CipherInit_ex(ctx_, nullptr, nullptr, key_, ivLength_ >= 1 ? iv_ : nullptr, encrypting_ ? 1 : 0) != 1) {
        return false;
    }
    // GCM compares the tag only in the final step, so it can be handed over after the key.
    if (checkTag && !ccm &&
        EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_SET_TAG, tagLength, const_cast<std::uint8_t*>(tag)) != 1) {
        return false;
    }
    // Null input and output with a length announce the message size to CCM; this has to come
    // before addAad and update.
    if (ccm) {
        int ignored = 0;
        if (totalLength <= 0 || EVP_CipherUpdate(ctx_, nullptr, &ignored, nullptr, totalLength) != 1)
            return false;
    }
    return true;
}

bool Cipher::update(const std::uint8_t* input, int length, IBuffer& output)
{
    if (type_ == 0 || length < 0 || length > INT_MAX - inTotal_)
        return false;
    // The output is sized for all input so far; with padding off, neither engine has produced more
    // than that.
    inTotal_ += length;
    if (!output.resize(static_cast<std::uint32_t>(inTotal_)))
        return false;
    outPtr_ = output.ptr(static_cast<std::uint32_t>(outTotal_));
    if (!ownAlgorithm_) {
        int produced = 0;
        if (EVP_CipherUpdate(ctx_, outPtr_, &produced, input, length) != 1)
            return false;
        outTotal_ += produced;
        return true;
    }
    // Leftover input of earlier updates lies right after the finished output. With 8-byte blocks,
    // an update of 13 bytes transforms 8 and leaves 5 pending; a following one of 11 goes to
    // offset 13, giving 5 + 11 = 16 bytes from offset 8, two whole blocks with nothing pending.
    std::uint8_t* end = outPtr_ + pending_;
    if (length > 0 && input != end)
        std::memmove(end, input, static_cast<std::size_t>(length));
    const std::uint32_t total = static_cast<std::uint32_t>(length) + pending_;
    pending_ = total % blockSize_;
    const std::uint32_t whole = total - pending_;
    if (!ownUpdate(outPtr_, whole))
        return false;
    outTotal_ += static_cast<std::int32_t>(whole);
    return true;
}

bool Cipher::ownUpdate(std::uint8_t* bytes, std::uint32_t length)
{
    const tea::Key key = tea::loadKey(key_);
    const std::uint32_t blocks = length / blockSize_;
    // XXTEA treats the whole range as one message of 4-byte words and needs at least two: 20 bytes
    // are 5 words, 4 bytes fail. Splitting the input over several updates therefore gives a
    // different result from a single one.
    if (type() == CipherType::Xxtea) {
        if (blocks < 2)
            return false;
        (encrypting_ ? tea::xxteaEncipher : tea::xxteaDecipher)(bytes, blocks, key, rounds_);
        return true;
    }
    if (blocks < 1 || length % blockSize_ != 0)
        return false;
    const bool xtea = type() == CipherType::XteaEcb || type() == CipherType::XteaCbc;
    void (*transform)(std::uint8_t*, const tea::Key&, int) = xtea
                                                                 ? (encrypting_ ? tea::xteaEncipher : tea::xteaDecipher)
                                                                 : (encrypting_ ? tea::teaEncipher : tea::teaDecipher);
    const bool cbc = mode() == CipherMode::Cbc;
    for (std::uint8_t* block = bytes; block != bytes + length; block += blockSize_) {
        if (!cbc) {
            transform(block, key, rounds_);
        } else if (encrypting_) {
            // Each plaintext block is mixed with the previous ciphertext, or with the IV at the
            // start; chain_ carries the value on to the next update.
            xorInto(block, chain_, blockSize_);
            transform(block, key, rounds_);
            std::memcpy(chain_, block, blockSize_);
        } else {
            // The ciphertext is saved before the in-place transform overwrites it, since the
            // following block needs it as its chain value.
            std::uint8_t kept[kIvCapacity];
            std::memcpy(kept, block, blockSize_);
            transform(block, key, rounds_);
            xorInto(block, chain_, blockSize_);
            std::memcpy(chain_, kept, blockSize_);
        }
    }
    return true;
}

bool Cipher::finish(IBuffer& output, IBuffer* tag)
{
    if (type_ == 0)
        return false;
    if (ownAlgorithm_) {
        output.resize(static_cast<std::uint32_t>(outTotal_));
        return pending_ == 0;
    }
    // With padding off the final step writes nothing; the scratch block keeps the library clear of
    // the end of the caller's buffer all the same.
    std::uint8_t scratch[EVP_MAX_BLOCK_LENGTH];
    int produced = 0;
    // For a decrypting GCM pass this step verifies the expected tag.
    const bool finished = EVP_CipherFinal_ex(ctx_, scratch, &produced) == 1;
    output.resize(static_cast<std::uint32_t>(outTotal_));
    if (!finished)
        return false;
    if (produced > 0) {
        if (!output.append(scratch, static_cast<std::uint32_t>(produced)))
            return false;
        outTotal_ += produced;
    }
    if (tag == nullptr || !encrypting_ || tagLength_ < 1)
        return true;
    // The tag goes after whatever the buffer already holds; if it cannot be read, the buffer
    // returns to its former size.
    const std::uint32_t before = tag->size();
    if (!tag->resize(before + static_cast<std::uint32_t>(tagLength_)))
        return false;
    if (EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_GET_TAG, tagLength_, tag->ptr(before)) != 1) {
        tag->resize(before);
        return false;
    }
    return true;
}

bool Cipher::addAad(const std::uint8_t* aad, int aadLength)
{
    if (!aead_ || aad == nullptr || aadLength <= 0)
        return true;
    int ignored = 0;
    // A null output marks the input as AAD; it has to be fed after begin and before the first
    // update.
    return EVP_CipherUpdate(ctx_, nullptr, &ignored, aad, aadLength) == 1;
}

bool Cipher::encrypt(PaddingType padding, IBuffer& data, const std::uint8_t* aad, int aadLength, IBuffer* tag)
{
    // Padding comes first because begin must be told the padded length: 20 bytes with 8-byte
    // blocks and PKCS7 become 24. A later failure leaves `data` changed.
    if (type_ == 0 || !pad(padding, blockSize_, data) || !fitsInt(data.size()))
        return false;
    const int length = static_cast<int>(data.size());
    return begin(true, nullptr, 0, length) && addAad(aad, aadLength) && update(data.data(), length, data) &&
           finish(data, tag);
}

bool Cipher::decrypt(PaddingType padding, IBuffer& data, const std::uint8_t* aad, int aadLength,
                     const std::uint8_t* tag, int tagLength)
{
    if (!fitsInt(data.size()))
        return false;
    const int length = static_cast<int>(data.size());
    // Padding is looked at only after finish has succeeded, so a mismatching tag is reported as a
    // failure first.
    if (!begin(false, tag, tagLength, length) || !addAad(aad, aadLength) || !update(data.data(), length, data) ||
        !finish(data, nullptr)) {
        return false;
    }
    return data.resize(unpaddedLength(padding, blockSize_, data));
}

bool Cipher::cardMac(IBuffer& data, CipherType finalType, CipherType chainType)
{
    if (!init(chainType, 16) || !begin(true, nullptr, 0, 0))
        return false;
    if (!pad(PaddingType::Iso9797M2, kMacBlock, data) || !fitsInt(data.size()))
        return false;

    // Padding adds 1 to 8 bytes, so there is a last block to hold back: 13 bytes become 16 with
    // head 8, and 5 bytes become 8 with head 0. It is copied out because update shrinks `data` to
    // the head.
    const std::uint32_t head = data.size() - kMacBlock;
    std::uint8_t kept[kMacBlock];
    std::memcpy(kept, data.ptr(head), kMacBlock);
    if (head == 0) {
        std::memcpy(chain_, iv_, static_cast<std::size_t>(ivLength_));
    } else {
        if (!update(data.data(), static_cast<int>(head), data))
            return false;
        // The own CBC types keep `chain` current themselves.
        if (!ownAlgorithm_ && ivLength_ > 0 &&
            EVP_CIPHER_CTX_get_updated_iv(ctx_, chain_, static_cast<std::size_t>(ivLength_)) != 1) {
            return false;
        }
    }
    data.clear();
    // The CBC XOR of the last block is done by hand, because init below switches to finalType and
    // starts a new pass. key_ survives the switch: a DesCbc chain uses its first 8 bytes, a
    // DesEde2Ecb final step 16.
    xorInto(kept, chain_, std::min(ivLength_, kMacBlock));

    return init(finalType, 16) && begin(true, nullptr, 0, kMacBlock) && update(kept, kMacBlock, data) &&
           finish(data, nullptr);
}

}  // namespace Dovrel
