// The memory maps of NTAG213, NTAG215 and NTAG216: pages 0..2 serial number and static lock bytes,
// page 3 the capability container, user memory from page 4, then the dynamic lock page, CFG0, CFG1,
// PWD and PACK as the last five pages.
#pragma once

#include <array>
#include <cstdint>

#include "sim/field/bytes.hpp"

namespace sim {

enum class NtagModel { ntag213, ntag215, ntag216 };

struct NtagLayout {
    int pageCount;                        // 45, 135, 231
    int dynamicLockPage;                  // the first page after user memory
    int pagesPerLockBit;                  // pages one dynamic lock bit locks (the last bit may lock fewer)
    int lockBitCount;                     // dynamic lock bits; block-lock bit k freezes lock bits 2k and 2k+1
    std::array<std::uint8_t, 8> version;  // the GET_VERSION answer
    std::array<std::uint8_t, 4> capabilityContainer;
    Bytes userMemoryAtDelivery;  // from page 4 on; the rest is 00

    int cfg0Page() const { return dynamicLockPage + 1; }
    int cfg1Page() const { return dynamicLockPage + 2; }
    int pwdPage() const { return dynamicLockPage + 3; }
    int packPage() const { return dynamicLockPage + 4; }
};

const NtagLayout& ntagLayout(NtagModel model);

}  // namespace sim
