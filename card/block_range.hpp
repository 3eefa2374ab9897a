// A range of ISO 15693 blocks read or written with a chosen strategy (`mode`): 0 one multiple-block
// command; 1 single-block commands; 2 the multiple-block command, single-block ones when it fails; 3 or
// above single-block commands, the multiple-block one when one of them fails.
#pragma once

#include <cstdint>

#include "codec/buffer.hpp"
#include "reader/family/iso15693_commands.hpp"

// count must be 1..256 (else kBadParameter). The blocks are appended to out.
std::uint8_t readBlockRange(Dovrel::IIso15693Reader& reader, int mode, bool option, std::uint8_t first,
                            std::uint16_t count, Dovrel::IBuffer& out);

// count must be 1..256 (else kBadParameter); single-block writes need a multiple of count bytes, each
// block length / count bytes.
std::uint8_t writeBlockRange(Dovrel::IIso15693Reader& reader, int mode, std::uint8_t first, std::uint16_t count,
                             const std::uint8_t* data, std::uint32_t length);
