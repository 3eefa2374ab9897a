#pragma once
// Independent reference results for the cipher tests: the openssl command line and python3's
// cryptography package compute what the engine must produce.
#include <cstdint>
#include <string>
#include <vector>

#include "codec/buffer.hpp"

namespace reference {

using Bytes = std::vector<std::uint8_t>;

Bytes fromHex(const std::string& hex);
std::string toHex(const Bytes& bytes);
std::string toHex(const Dovrel::IBuffer& buffer);

// `openssl enc` over `input`; an empty iv omits -iv. Padding on means the tool's PKCS#7.
Bytes opensslEnc(const std::string& cipherName, const Bytes& key, const Bytes& iv, const Bytes& input, bool encrypt,
                 bool pkcs7);

// `openssl dgst` of `input`; with a key, the HMAC of that digest.
Bytes opensslDigest(const std::string& digestName, const Bytes& input, const Bytes* hmacKey);

// Runs a python3 program and returns what it prints on standard output, trailing newline removed.
std::string python(const std::string& program);

}  // namespace reference
