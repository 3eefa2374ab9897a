// A UID cut into the four-byte cascade levels that select sends: 4 bytes -> one level; 7 -> 88 and
// bytes 0-2, then 3-6; 10 -> 88 and 0-2, 88 and 3-5, then 6-9.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace Dovrel {

inline constexpr std::uint8_t kCascadeTag = 0x88;

using LevelBytes = std::array<std::uint8_t, 4>;

struct CascadeLevels {
    std::array<LevelBytes, 3> level{};
    int count = 0;
    const std::uint8_t* uid = nullptr;  // the whole UID, as given
    int uidLen = 0;
};

// nullopt for a length other than 4, 7 or 10.
std::optional<CascadeLevels> cascadeLevels(const std::uint8_t* uid, int uidLen);

}  // namespace Dovrel
