#pragma once
// The installation constants of the card-key diversification schemes (codes 405 and 406), all in one
// place. Every system that issues or reads cards of one installation must use the same values: keys
// derived with other values do not open the cards. docs/key-data.md lists them and explains how to
// change them.
#include <array>
#include <cstddef>
#include <cstdint>

namespace key_data {

// --- Mifare Classic sector keys (code 405) ---

// Type 0: key bytes 0..3 are XORed with the rotated UID and this mask, key byte 5 with this byte.
inline constexpr std::uint32_t kUidKeyMask = 0x5A3C96E1u;
inline constexpr std::uint8_t kUidKeyByteMask = 0xA7;

// Type 1: the start value of the CRC-8 of each of the six key bytes; all distinct.
inline constexpr std::array<std::uint8_t, 6> kCrcStartValues = {0x3D, 0x5B, 0x82, 0xC7, 0x19, 0xE4};

// Type 2: the bytes XORed into the key of sector 0, and the two tweak bytes of the other sectors.
inline constexpr std::array<std::uint8_t, 6> kSectorZeroBytes = {0xB4, 0x1E, 0x6F, 0xD2, 0x38, 0x9A};
inline constexpr std::array<std::uint8_t, 2> kSectorTweak = {0x6B, 0x93};

// --- CPU-card key sets (code 406) ---

// Type 0: four 11-character labels; characters 3..10 of each give ACK_USER, ACK_KEY, ACK_CODE and
// ACK_JXS.
inline constexpr std::array<const char*, 4> kKeyLabels = {"KLM-UsrK#01", "KLM-KeyK#02", "KLM-CodK#03", "KLM-JxsK#04"};

// Type 1: one tweak byte per key (ACK, EAK2, EAK4, PK1, LK1, TAC) and the two bytes that fill the
// first DES block to eight.
inline constexpr std::array<std::uint8_t, 6> kKeyTweaks = {0x1F, 0x2E, 0x4D, 0x5C, 0x7B, 0x8A};
inline constexpr std::array<std::uint8_t, 2> kBlockFiller = {0xC3, 0x5A};

// Type 2: each key after ACK is the 16-byte master rearranged (output byte i is master byte
// permutation[i]) and then complemented where bit i of the complement mask is set.
struct KeyShuffle {
    std::array<std::uint8_t, 16> permutation;
    std::uint16_t complementMask;
};
// In member order: AMK, PUK, RPK, PK1, PK2, LK1, LK2, TAC.
inline constexpr std::array<KeyShuffle, 8> kKeyShuffles = {{
    {{3, 10, 1, 8, 15, 6, 13, 4, 11, 2, 9, 0, 7, 14, 5, 12}, 0x00FF},
    {{7, 14, 5, 12, 3, 10, 1, 8, 15, 6, 13, 4, 11, 2, 9, 0}, 0xFF00},
    {{15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 0x0F0F},
    {{8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7}, 0xF0F0},
    {{1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14}, 0x3333},
    {{5, 12, 3, 10, 1, 8, 15, 6, 13, 4, 11, 2, 9, 0, 7, 14}, 0xCCCC},
    {{11, 2, 9, 0, 7, 14, 5, 12, 3, 10, 1, 8, 15, 6, 13, 4}, 0x5555},
    {{13, 4, 11, 2, 9, 0, 7, 14, 5, 12, 3, 10, 1, 8, 15, 6}, 0xAAAA},
}};

// The PIN a new card is personalised with: text A with the type 2 key set, text B with type 1.
inline constexpr const char* kDefaultPinA = "314159";
inline constexpr const char* kDefaultPinB = "271828";

// --- checks on the values above ---

constexpr bool allDistinct(const std::array<std::uint8_t, 6>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        for (std::size_t j = i + 1; j < values.size(); ++j) {
            if (values[i] == values[j])
                return false;
        }
    }
    return true;
}

constexpr bool isPermutation(const std::array<std::uint8_t, 16>& order)
{
    std::uint32_t seen = 0;
    for (std::uint8_t index : order) {
        if (index >= 16)
            return false;
        seen |= 1u << index;
    }
    return seen == 0xFFFFu;
}

constexpr bool allPermutations()
{
    for (const KeyShuffle& s : kKeyShuffles) {
        if (!isPermutation(s.permutation))
            return false;
    }
    return true;
}

constexpr bool isSixDigits(const char* text)
{
    int length = 0;
    for (; text[length] != '\0'; ++length) {
        if (text[length] < '0' || text[length] > '9')
            return false;
    }
    return length == 6;
}

constexpr bool labelsHaveElevenCharacters()
{
    for (const char* label : kKeyLabels) {
        int length = 0;
        while (label[length] != '\0')
            ++length;
        if (length != 11)
            return false;
    }
    return true;
}

static_assert(allDistinct(kCrcStartValues), "the six CRC start values must differ");
static_assert(allPermutations(), "every key shuffle must use each master byte exactly once");
static_assert(isSixDigits(kDefaultPinA) && isSixDigits(kDefaultPinB), "default PINs are six decimal digits");
static_assert(labelsHaveElevenCharacters(), "key labels have eleven characters");

}  // namespace key_data
