/*
 * Builds a ready purse card by sending it a fixed list of command APDUs and then setting both
 * purse amounts directly. The list's order matters: key file 0000 is created once before the
 * application DF and once after it, so the keys that follow the second creation belong to the
 * application. A refused command ends the run at once and leaves whatever the earlier ones made.
 * Balances come last because setPurse needs the purse files to exist.
 */
#include "sim/cpucard/preset.hpp"

#include "sim/cpucard/cpu_card.hpp"
#include "sim/cpucard/files.hpp"

namespace sim::cpu {

namespace {

constexpr std::uint16_t kApplicationDf = 0x1001;

// Puts a one-byte length between header and data, so data must stay within 255 bytes. Header 80 E0
// 00 00 with seven data bytes becomes 80 E0 00 00 07 and then those seven.
Bytes command(std::initializer_list<std::uint8_t> header, const Bytes& data)
{
    Bytes out(header);
    out.push_back(static_cast<std::uint8_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// 80 D4 01 id: type, use F0, change, post state or version, tries or algorithm, value.
Bytes addKey(std::uint8_t type, std::uint8_t id, std::uint8_t change, std::uint8_t post, std::uint8_t tries,
             const Bytes& value)
{
    Bytes data{type, 0xF0, change, post, tries};
    data.insert(data.end(), value.begin(), value.end());
    return command({0x80, 0xD4, 0x01, id}, data);
}

}  // namespace

// Walks the digits in pairs, the first of each in the high nibble. "12345" gives 12 34 5F: the
// third pair has no second digit, so F takes its place. The limit of 12 digits keeps the result
// within six bytes, the longest PIN that CHANGE PIN and RELOAD PIN accept.
std::optional<Bytes> packPin(std::string_view digits)
{
    if (digits.empty() || digits.size() > 12)
        return std::nullopt;
    Bytes out;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const char high = digits[i];
        const char low = i + 1 < digits.size() ? digits[i + 1] : 'F';
        if (high < '0' || high > '9' || ((low < '0' || low > '9') && low != 'F'))
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>((high - '0') << 4 | (low == 'F' ? 0x0F : low - '0')));
    }
    return out;
}

bool personalise(CpuCard& card, const CpuPreset& preset)
{
    Bytes createDf{0x38, 0x08, 0x00, 0xF0, 0xF0, 0xFF, 0xFF, 0xFF};
    createDf.insert(createDf.end(), preset.aid.begin(), preset.aid.end());
    const Bytes& k = preset.key;
    const Bytes script[] = {
        command({0x80, 0xE0, 0x00, 0x00}, {0x3F, 0x00, 0x30, 0x01, 0xF0, 0xFF, 0xFF}),
        addKey(key_type::external, 0x00, 0xF0, 0x01, 0x33, k),
        command({0x80, 0xE0, kApplicationDf >> 8, kApplicationDf & 0xFF}, createDf),
        command({0x80, 0xE0, 0x00, 0x00}, {0x3F, 0x01, 0x00, 0x01, 0xF0, 0xFF, 0xFF}),
        addKey(key_type::external, 0x00, 0xF0, 0x01, 0x33, k),
        addKey(key_type::pin, 0x00, 0xEF, 0x01, 0x33, preset.pin),
        addKey(key_type::maintenance, 0x00, 0xF0, 0x00, 0x00, k),
        addKey(key_type::pinUnblock, 0x00, 0xF0, 0x00, 0x00, k),
        addKey(key_type::pinReload, 0x00, 0xF0, 0x00, 0x00, k),
        addKey(key_type::internalEncipher, 0x00, 0xF0, 0x00, 0x00, k),
        addKey(key_type::load, 0x01, 0xF0, 0x01, 0x00, k),
        addKey(key_type::purchase, 0x01, 0xF0, 0x01, 0x00, k),
        addKey(key_type::unload, 0x01, 0xF0, 0x01, 0x00, k),
        addKey(key_type::overdrawLimit, 0x01, 0xF0, 0x01, 0x00, k),
        addKey(key_type::tac, 0x00, 0xF0, 0x01, 0x00, k),
        command({0x80, 0xE0, 0x00, 0x15}, {0xA8, 0x00, 0x1E, 0xF0, 0xF0, 0xFF, 0xFF}),
        command({0x80, 0xE0, 0x00, 0x18}, {0x2E, 0x0A, 0x17, 0xF0, 0xEF, 0xFF, 0xFF}),
        command({0x80, 0xE0, 0x00, 0x01}, {0x2F, 0x02, 0x08, 0xF1, 0x00, 0xFF, 0x18}),
        command({0x80, 0xE0, 0x00, 0x02}, {0x2F, 0x02, 0x08, 0xF0, 0x00, 0xFF, 0x18}),
    };
    // Success is exactly 90 00 with no data; any other answer counts as a refusal.
    for (const auto& apdu : script) {
        const Bytes answer = card.apdu(apdu);
        if (answer != Bytes{0x90, 0x00})
            return false;
    }
    // Drops what the commands left in RAM, such as the selection, so the caller gets a card as if
    // just powered up. The purses are then named by DF id.
    card.reset();
    PurseState ed;
    ed.balance = preset.ed;
    ed.overdrawLimit = preset.overdrawLimit;
    PurseState ep;
    ep.balance = preset.ep;
    return card.setPurse(kApplicationDf, PurseKind::ed, ed) && card.setPurse(kApplicationDf, PurseKind::ep, ep);
}

}  // namespace sim::cpu
