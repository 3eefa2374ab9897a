// Request flags, command codes and error codes of ISO/IEC 15693-3 and of the ICODE SLI custom commands.
#pragma once

#include <cstdint>

namespace sim::iso15693 {

// Flags of every request.
constexpr std::uint8_t kFlagSubCarrier = 0x01;
constexpr std::uint8_t kFlagDataRate = 0x02;
constexpr std::uint8_t kFlagInventory = 0x04;
constexpr std::uint8_t kFlagExtension = 0x08;
// Without the inventory flag.
constexpr std::uint8_t kFlagSelect = 0x10;
constexpr std::uint8_t kFlagAddress = 0x20;
constexpr std::uint8_t kFlagOption = 0x40;
constexpr std::uint8_t kFlagRfu = 0x80;
// With the inventory flag.
constexpr std::uint8_t kFlagAfi = 0x10;
constexpr std::uint8_t kFlagOneSlot = 0x20;

// Answer flags.
constexpr std::uint8_t kAnswerError = 0x01;

namespace command {
constexpr std::uint8_t inventory = 0x01;
constexpr std::uint8_t stayQuiet = 0x02;
constexpr std::uint8_t readSingleBlock = 0x20;
constexpr std::uint8_t writeSingleBlock = 0x21;
constexpr std::uint8_t lockBlock = 0x22;
constexpr std::uint8_t readMultipleBlocks = 0x23;
constexpr std::uint8_t writeMultipleBlocks = 0x24;
constexpr std::uint8_t select = 0x25;
constexpr std::uint8_t resetToReady = 0x26;
constexpr std::uint8_t writeAfi = 0x27;
constexpr std::uint8_t lockAfi = 0x28;
constexpr std::uint8_t writeDsfid = 0x29;
constexpr std::uint8_t lockDsfid = 0x2A;
constexpr std::uint8_t getSystemInformation = 0x2B;
constexpr std::uint8_t getBlockSecurityStatus = 0x2C;
// Custom commands carry the IC manufacturer code after the command code.
constexpr std::uint8_t firstCustom = 0xA0;
constexpr std::uint8_t lastCustom = 0xDF;
// ICODE SLI custom commands.
constexpr std::uint8_t setEas = 0xA2;
constexpr std::uint8_t resetEas = 0xA3;
constexpr std::uint8_t lockEas = 0xA4;
constexpr std::uint8_t easAlarm = 0xA5;
constexpr std::uint8_t protectEasAfi = 0xA6;
constexpr std::uint8_t getRandomNumber = 0xB2;
constexpr std::uint8_t setPassword = 0xB3;
constexpr std::uint8_t writePassword = 0xB4;
constexpr std::uint8_t lockPassword = 0xB5;
constexpr std::uint8_t destroy = 0xB9;
constexpr std::uint8_t stayQuietPersistent = 0xBC;
constexpr std::uint8_t writeConfig = 0xC2;
constexpr std::uint8_t readConfig = 0xC3;
}  // namespace command

namespace error {
constexpr std::uint8_t notSupported = 0x01;
constexpr std::uint8_t notRecognised = 0x02;  // format error
constexpr std::uint8_t unknown = 0x0F;
constexpr std::uint8_t blockNotAvailable = 0x10;
constexpr std::uint8_t alreadyLocked = 0x11;
constexpr std::uint8_t locked = 0x12;  // the content cannot be changed
}  // namespace error

}  // namespace sim::iso15693
