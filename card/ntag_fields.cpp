/*
 * Describes NTAG memory as tables of named bit runs, so that one pair of functions can read or
 * change a field in raw page bytes. The functions returning a map pair a table with its page, its
 * length and, for dynamic locks, the bytes a write starts from. A caller takes a map, walks its
 * fields and hands each one with the page bytes to fieldValue or setFieldValue. The maps are
 * constant and live until the program ends, so references and pointers to them may be kept.
 */
#include "card/ntag_fields.hpp"

#include <algorithm>

namespace Dovrel {

namespace {

constexpr NtagField flag(const char* name, std::uint8_t byte, std::uint8_t bit)
{
    return {name, byte, bit, 1};
}

constexpr NtagField number(const char* name, std::uint8_t byte, std::uint8_t shift, std::uint8_t width)
{
    return {name, byte, shift, width};
}

// Byte numbers count through both configuration pages: bytes 0..3 are the first page, 4 and 5 lie
// in the second. A buffer for these fields therefore needs at least 6 bytes.
constexpr NtagField kConfigurationFields[] = {
    number("mirrorConf", 0, 6, 2),
    number("mirrorByte", 0, 4, 2),
    flag("strgModOn", 0, 2),
    number("mirrorPage", 2, 0, 8),
    number("auth0", 3, 0, 8),
    flag("safeRead", 4, 7),
    flag("lock", 4, 6),
    flag("nfcCntOn", 4, 4),
    flag("cntPwdOn", 4, 3),
    number("authlim", 4, 0, 3),
    number("vctid", 5, 0, 8),
};

// These fields cover all 32 bits of the page. The first two are whole bytes ahead of the lock bits
// and are optional, so a write may omit them.
constexpr NtagField kStaticLockFields[] = {
    {"CB1", 0, 0, 8, true}, {"RSV", 1, 0, 8, true}, flag("BL3", 2, 0), flag("BL4_9", 2, 1), flag("BL10_15", 2, 2),
    flag("L3", 2, 3),       flag("L4", 2, 4),       flag("L5", 2, 5),  flag("L6", 2, 6),    flag("L7", 2, 7),
    flag("L8", 3, 0),       flag("L9", 3, 1),       flag("L10", 3, 2), flag("L11", 3, 3),   flag("L12", 3, 4),
    flag("L13", 3, 5),      flag("L14", 3, 6),      flag("L15", 3, 7),
};

// Lock bits from byte 0 bit 0 on, block-locking bits from byte 2 bit 0 on.
constexpr NtagField kNtag213LockFields[] = {
    flag("L16_17", 0, 0),  flag("L18_19", 0, 1),  flag("L20_21", 0, 2),  flag("L22_23", 0, 3),  flag("L24_25", 0, 4),
    flag("L26_27", 0, 5),  flag("L28_29", 0, 6),  flag("L30_31", 0, 7),  flag("L32_33", 1, 0),  flag("L34_35", 1, 1),
    flag("L36_37", 1, 2),  flag("L38_39", 1, 3),  flag("BL16_19", 2, 0), flag("BL20_23", 2, 1), flag("BL24_27", 2, 2),
    flag("BL28_31", 2, 3), flag("BL32_35", 2, 4), flag("BL36_39", 2, 5),
};

constexpr NtagField kNtag215LockFields[] = {
    flag("L16_31", 0, 0),  flag("L32_47", 0, 1),  flag("L48_63", 0, 2),   flag("L64_79", 0, 3),
    flag("L80_95", 0, 4),  flag("L96_111", 0, 5), flag("L112_127", 0, 6), flag("L128_129", 0, 7),
    flag("BL16_47", 2, 0), flag("BL48_79", 2, 1), flag("BL80_111", 2, 2), flag("BL112_129", 2, 3),
};

// The lock bits run on into byte 1: page 144 is (144 - 16) / 16 = 8 steps from page 16, hence byte
// 1, bit 0.
constexpr NtagField kNtag216LockFields[] = {
    flag("L16_31", 0, 0),    flag("L32_47", 0, 1),    flag("L48_63", 0, 2),    flag("L64_79", 0, 3),
    flag("L80_95", 0, 4),    flag("L96_111", 0, 5),   flag("L112_127", 0, 6),  flag("L128_143", 0, 7),
    flag("L144_159", 1, 0),  flag("L160_175", 1, 1),  flag("L176_191", 1, 2),  flag("L192_207", 1, 3),
    flag("L208_223", 1, 4),  flag("L224_225", 1, 5),  flag("BL16_47", 2, 0),   flag("BL48_79", 2, 1),
    flag("BL80_111", 2, 2),  flag("BL112_143", 2, 3), flag("BL144_175", 2, 4), flag("BL176_207", 2, 5),
    flag("BL208_225", 2, 6),
};

// Byte 3 of the dynamic lock page is written as BD on every model.
constexpr std::array<std::uint8_t, 8> kDynamicLockWritten{0x00, 0x00, 0x00, 0xBD};

// Width 3 gives 0b111 and width 8 gives 0xFF; the mask is not yet shifted to the field's place.
constexpr std::uint32_t mask(const NtagField& field)
{
    return (1u << field.width) - 1;
}

}  // namespace

const NtagFieldMap& ntagConfiguration()
{
    // Page 0 is only a placeholder here.
    static const NtagFieldMap map{0, 2, kConfigurationFields};
    return map;
}

const NtagFieldMap& ntagStaticLock()
{
    static const NtagFieldMap map{2, 1, kStaticLockFields};
    return map;
}

const NtagFieldMap* ntagDynamicLock(int ver)
{
    // Each page number directly follows the last page its lock bits name: 0x28 is 40, after
    // L38_39.
    static const NtagFieldMap k213{0x28, 1, kNtag213LockFields, kDynamicLockWritten};
    static const NtagFieldMap k215{0x82, 1, kNtag215LockFields, kDynamicLockWritten};
    static const NtagFieldMap k216{0xE2, 1, kNtag216LockFields, kDynamicLockWritten};
    switch (ver) {
        case 213:
            return &k213;
        case 215:
            return &k215;
        case 216:
            return &k216;
        default:
            return nullptr;
    }
}

// With byte 4 at 0xC5, authlim (shift 0, width 3) reads 5 and lock (shift 6) reads 1. The span
// must reach field.byte, as the index is not checked.
std::uint32_t fieldValue(std::span<const std::uint8_t> bytes, const NtagField& field)
{
    return (bytes[field.byte] >> field.shift) & mask(field);
}

void setFieldValue(std::span<std::uint8_t> bytes, const NtagField& field, std::uint32_t value)
{
    // Writing 2 to mirrorConf when byte 0 is 0x04: bits is 0xC0, 2 << 6 is 0x80, and the result
    // 0x84 keeps strgModOn set.
    const std::uint32_t bits = mask(field) << field.shift;
    bytes[field.byte] = static_cast<std::uint8_t>((bytes[field.byte] & ~bits) | ((value << field.shift) & bits));
}

std::array<std::uint8_t, 8> ntagPasswordPages(std::span<const std::uint8_t, 4> password, std::uint16_t pack)
{
    // Zero-initialising supplies the last two bytes; a pack of 0x1234 puts 0x12 at index 4 and
    // 0x34 at index 5.
    std::array<std::uint8_t, 8> pages{};
    std::copy(password.begin(), password.end(), pages.begin());
    pages[4] = static_cast<std::uint8_t>(pack >> 8);
    pages[5] = static_cast<std::uint8_t>(pack);
    return pages;
}

}  // namespace Dovrel
