/*
 * Loads a photo file into bytes and encodes bytes as base64 text. A read failure is logged and
 * leaves the output empty, which the encoder turns into "".
 */
#include "idcard/photo_file.hpp"

#include <system_error>

#include <openssl/evp.h>
#include <spdlog/spdlog.h>

#include "platform/whole_file.hpp"

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    std::string content;
    if (const int error = platform::readWholeFile(path, content); error != 0) {
        spdlog::warn("ID card photo {} cannot be read: {}", path, std::system_category().message(error));
        return false;
    }
    bytes.assign(content.begin(), content.end());
    return true;
}

std::string toBase64(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.empty())
        return {};
    // Every started group of 3 bytes takes 4 characters: 4 bytes need 4 * 2 + 1 = 9 with the NUL.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');  // EVP_EncodeBlock adds a NUL
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    // The returned length leaves out the NUL, so this drops it: 9 becomes 8.
    text.resize(static_cast<std::size_t>(length));
    return text;
}
