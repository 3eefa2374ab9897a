// The card's file tree: DFs (the MF among them) holding elementary files, a key file and purse files,
// as the FM COS creation commands lay them out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "sim/field/bytes.hpp"

namespace sim::cpu {

// File type bytes of CREATE FILE (their low six bits; bit 7 asks MAC, bit 6 encipherment).
enum class FileType : std::uint8_t {
    binary = 0x28,
    fixedRecords = 0x2A,
    variableRecords = 0x2C,
    cyclic = 0x2E,
    purse = 0x2F,
    df = 0x38,
    keys = 0x3F,
};

// Key types of WRITE KEY (the low six bits of the key type byte).
namespace key_type {
constexpr std::uint8_t internalEncipher = 0x30;
constexpr std::uint8_t internalDecipher = 0x31;
constexpr std::uint8_t internalMac = 0x32;
constexpr std::uint8_t tac = 0x34;
constexpr std::uint8_t maintenance = 0x36;  // line protection, application and card blocking
constexpr std::uint8_t pinUnblock = 0x37;
constexpr std::uint8_t pinReload = 0x38;
constexpr std::uint8_t external = 0x39;
constexpr std::uint8_t pin = 0x3A;
constexpr std::uint8_t overdrawLimit = 0x3C;
constexpr std::uint8_t unload = 0x3D;
constexpr std::uint8_t load = 0x3E;
constexpr std::uint8_t purchase = 0x3F;
}  // namespace key_type

// An access right XY is met while the DF's security status S lies in Y..X (F0: always, EF: never).
inline bool allows(std::uint8_t right, std::uint8_t status)
{
    return status >= (right & 0x0F) && status <= (right >> 4);
}

struct Key {
    std::uint8_t type = 0;  // the low six bits
    std::uint8_t id = 0;
    bool macProtected = false;  // replacing it needs a MAC
    bool encProtected = false;  // replacing it needs the value enciphered
    std::uint8_t use = 0xF0;
    std::uint8_t change = 0xF0;
    // PINs and external keys: the security status a success sets (low nibble) and the tries as XY
    // (X after a reset, Y left). Purse and TAC keys: the key version and the algorithm identifier.
    std::uint8_t post = 0;
    std::uint8_t tries = 0;
    Bytes value;

    unsigned triesLeft() const { return tries & 0x0F; }
    void resetTries() { tries = static_cast<std::uint8_t>((tries & 0xF0) | (tries >> 4)); }
    // A failed check costs a try; returns the tries left.
    unsigned failTry()
    {
        const unsigned left = triesLeft() == 0 ? 0 : triesLeft() - 1;
        tries = static_cast<std::uint8_t>((tries & 0xF0) | left);
        return left;
    }
};

// What a purse file holds. The ED balance includes the overdraw limit still available.
struct PurseState {
    std::uint32_t balance = 0;
    std::uint16_t onlineCounter = 0;
    std::uint16_t offlineCounter = 0;
    std::uint32_t overdrawLimit = 0;  // 24 bits
};

enum class AppBlock { none, temporary, permanent };

struct File {
    FileType type = FileType::binary;
    std::uint16_t fid = 0;
    std::uint8_t sfi = 0;  // EFs: the FID's low five bits; DFs: the byte answered in the FCI
    File* parent = nullptr;

    // EFs: read and write rights (key file: the right to add keys; purse: its use). DFs: create and erase.
    std::uint8_t readRight = 0xF0;
    std::uint8_t writeRight = 0xF0;
    bool writeMac = false;    // file type bit 7
    bool enciphered = false;  // file type bit 6: data travels enciphered under line protection
    bool readMac = false;
    std::uint8_t readKeyId = 0;  // ids of the line-protection keys (type 36)
    std::uint8_t writeKeyId = 0;

    std::size_t size = 0;  // binary: bytes; DF and key file: space
    std::size_t recordCount = 0;
    std::size_t recordLength = 0;
    Bytes data;
    std::vector<Bytes> records;  // cyclic: [0] is the newest (record 1)
    std::vector<Key> keys;
    PurseState purse;
    std::uint8_t logSfi = 0;  // purse: the cyclic file its transactions go to

    Bytes name;  // DF name
    std::vector<std::unique_ptr<File>> children;
    AppBlock block = AppBlock::none;

    bool isDf() const { return type == FileType::df; }
    bool isRecordFile() const
    {
        return type == FileType::fixedRecords || type == FileType::variableRecords || type == FileType::cyclic;
    }
    // Bytes this file takes from its DF's space.
    std::size_t footprint() const;
    // Space not yet used: by files (DFs), keys (key files) or records (variable record files).
    std::size_t freeSpace() const;

    File* child(std::uint16_t fid) const;
    File* childBySfi(std::uint8_t sfi) const;
    File* keyFile() const;
    // The key file's key of that type and id; null without one.
    Key* key(std::uint8_t keyType, std::uint8_t id) const;
    // The first DF at or under this one whose name is `name` or (not `exact`) starts with it.
    File* findByName(std::span<const std::uint8_t> name, bool exact = false);
};

// Bytes a key takes in its key file.
std::size_t keyFootprint(const Key& key);

}  // namespace sim::cpu
