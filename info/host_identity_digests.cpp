/*
 * Turns the host identity record into two hex texts. The record is built first, its closing
 * SHA-256 is taken from the tail, and an MD5 is computed over that tail. The output is written
 * only after both steps succeed, so a failure leaves the caller's `digests` unchanged.
 */
#include "info/host_identity_digests.hpp"

#include <string_view>

#include "codec/buffer.hpp"
#include "crypto/digest.hpp"
#include "info/host_identity_record.hpp"

namespace {

std::string lowerHex(const std::uint8_t* bytes, std::size_t length)
{
    static constexpr std::string_view kDigits = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        // The high half goes first: 0x3A gives "3a".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace

bool hostIdentityDigests(const platform::IHostIdentitySources& sources, HostIdentityDigests& digests)
{
    HostIdentityRecord record;
    if (!buildHostIdentityRecord(sources, record))
        return false;
    const std::uint8_t* sha256 = record.data() + HostIdentityLayout::RecordDigest;
    // 402 - 370 = 32 bytes, the length of a SHA-256.
    const std::size_t sha256Length = HostIdentityLayout::Size - HostIdentityLayout::RecordDigest;
    // MD5 of the raw digest bytes, not of their hex text.
    Dovrel::StdBuf md5;
    if (!Dovrel::digest(Dovrel::DigestType::Md5, sha256, sha256Length, md5))
        return false;
    digests.sha256 = lowerHex(sha256, sha256Length);
    digests.md5 = lowerHex(md5.data(), md5.size());
    return true;
}
