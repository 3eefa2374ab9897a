#pragma once
// The photo the vendor library leaves as a file, and its base64 form for the reply.
#include <cstdint>
#include <string>
#include <vector>

// Reads the whole file into `bytes`. False, with `bytes` empty, when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes);

// Standard base64 with padding and without line breaks; "" for no bytes.
std::string toBase64(const std::vector<std::uint8_t>& bytes);
