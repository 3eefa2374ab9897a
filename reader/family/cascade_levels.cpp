/*
 * Splits a UID into select levels, putting the cascade tag before three UID bytes on every level
 * but the last, which takes four. The result keeps the caller's uid pointer, so those bytes must
 * outlive it.
 */
#include "reader/family/cascade_levels.hpp"

#include <algorithm>

namespace Dovrel {

std::optional<CascadeLevels> cascadeLevels(const std::uint8_t* uid, int uidLen)
{
    if (uid == nullptr || (uidLen != 4 && uidLen != 7 && uidLen != 10))
        return std::nullopt;
    CascadeLevels levels;
    levels.uid = uid;
    levels.uidLen = uidLen;
    // Integer division gives the number of levels: 4 / 3 = 1, 7 / 3 = 2, 10 / 3 = 3.
    levels.count = uidLen / 3;
    const std::uint8_t* next = uid;
    for (int i = 0; i < levels.count; ++i) {
        LevelBytes& bytes = levels.level[static_cast<std::size_t>(i)];
        if (i + 1 < levels.count) {
            bytes[0] = kCascadeTag;
            std::copy(next, next + 3, bytes.begin() + 1);
            next += 3;
        } else {
            std::copy(next, next + 4, bytes.begin());
        }
    }
    return levels;
}

}  // namespace Dovrel
