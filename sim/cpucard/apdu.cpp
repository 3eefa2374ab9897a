/*
 * Tells the four APDU cases apart by total length and the Lc byte, as no field in the command
 * names its case.
 */
#include "sim/cpucard/apdu.hpp"

namespace sim::cpu {

std::optional<Apdu> parseApdu(std::span<const std::uint8_t> command)
{
    if (command.size() < 4)
        return std::nullopt;
    Apdu apdu{command[0], command[1], command[2], command[3], {}, std::nullopt};
    if (command.size() == 4)
        return apdu;
    const auto leOf = [](std::uint8_t b) { return b == 0 ? std::size_t{256} : std::size_t{b}; };
    if (command.size() == 5) {
        apdu.le = leOf(command[4]);
        return apdu;
    }
    // With Lc 02 the command must be 7 or 8 bytes long; the eighth is Le, where 00 means 256.
    const std::size_t lc = command[4];
    if (lc == 0 || (command.size() != 5 + lc && command.size() != 6 + lc))
        return std::nullopt;
    apdu.data.assign(command.begin() + 5, command.begin() + 5 + static_cast<std::ptrdiff_t>(lc));
    if (command.size() == 6 + lc)
        apdu.le = leOf(command.back());
    return apdu;
}

}  // namespace sim::cpu
