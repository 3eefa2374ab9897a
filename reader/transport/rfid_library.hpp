// The RL8000 desk reader's vendor RFID library: three shared libraries loaded once, at first use, from
// the program directory and else through the loader's search path, with every call the service makes
// resolved once. A call whose library or symbol is missing fails as the vendor call does: a nonzero
// result, or a null handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Dovrel {

// Handles of the library: readers, connected tags, lists and tag reports. Opaque.
using RfidHandle = void*;

struct RfidLibrary {
    // librfidlib_reader.so: reader handling, inventories, outputs.
    int (*loadReaderDrivers)(const std::uint16_t* directory);
    int (*open)(const std::uint16_t* connection, RfidHandle* reader);
    int (*close)(RfidHandle reader);
    // `length` in: room in characters, out: characters written.
    int (*readerInfo)(RfidHandle reader, std::uint8_t type, std::uint16_t* buffer, std::uint32_t* length);
    int (*resetRf)(RfidHandle reader);
    RfidHandle (*createOutputList)();
    int (*addOutput)(RfidHandle list, std::uint8_t output, std::uint8_t mode, std::uint32_t frequency,
                     std::uint32_t activeMs, std::uint32_t inactiveMs);
    int (*setOutput)(RfidHandle reader, RfidHandle list);
    int (*destroyList)(RfidHandle list);
    RfidHandle (*createInventoryList)();
    int (*tagInventory)(RfidHandle reader, std::uint8_t type, std::uint8_t antennaCount, const std::uint8_t* antennas,
                        RfidHandle parameters);
    // seek 1: the first report, 2: the next; null at the end.
    RfidHandle (*tagReport)(RfidHandle reader, std::uint8_t seek);
    int (*connectedTagInfo)(RfidHandle reader, RfidHandle tag, std::uint8_t type, std::uint8_t* buffer,
                            std::uint32_t* length);
    int (*disconnectTag)(RfidHandle reader, RfidHandle tag);

    // librfidlib_aip_iso14443A.so: ISO 14443-A, Mifare Classic, ISO 14443-4.
    RfidHandle (*typeAInventoryParameters)(RfidHandle list, std::uint8_t tagTypeFilter);
    int (*parseTypeAReport)(RfidHandle report, std::uint32_t* aip, std::uint32_t* tagType, std::uint32_t* antenna,
                            std::uint8_t* uid, std::uint8_t* uidLength);
    int (*connectTypeA)(RfidHandle reader, std::uint32_t tagType, const std::uint8_t* uid, std::uint8_t uidLength,
                        RfidHandle* tag);
    int (*connectMifare)(RfidHandle reader, std::uint32_t tagType, const std::uint8_t* uid, RfidHandle* tag);
    int (*mifareAuthenticate)(RfidHandle reader, RfidHandle tag, std::uint8_t block, std::uint8_t keyType,
                              const std::uint8_t* key);
    int (*mifareReadBlock)(RfidHandle reader, RfidHandle tag, std::uint8_t block, std::uint8_t* buffer,
                           std::uint32_t size);
    int (*mifareWriteBlock)(RfidHandle reader, RfidHandle tag, std::uint8_t block, const std::uint8_t* data);
    int (*transceiveIso14443_4)(RfidHandle reader, RfidHandle tag, const std::uint8_t* command,
                                std::uint16_t commandLength, std::uint8_t* response, std::uint32_t* responseLength);

    // librfidlib_aip_iso15693.so: ISO 15693 inventory and transparent frames.
    RfidHandle (*vicinityInventoryParameters)(RfidHandle list, std::uint8_t tagTypeFilter, int afiEnabled,
                                              std::uint8_t afi, int slots16);
    int (*parseVicinityReport)(RfidHandle report, std::uint32_t* aip, std::uint32_t* tagType, std::uint32_t* antenna,
                               std::uint8_t* dsfid, std::uint8_t* uid);
    int (*transceiveVicinity)(RfidHandle reader, RfidHandle tag, std::uint8_t addCrc, std::uint8_t checkCrc,
                              const std::uint8_t* request, std::uint32_t requestLength, std::uint32_t timeoutMs,
                              std::uint8_t* answer, std::uint32_t* answerLength, std::uint32_t reserved);
};

// The calls of the process, loaded on first use; never a null pointer.
const RfidLibrary& rfidLibrary();
// True when all three libraries were found (their calls may still lack a symbol).
bool rfidLibraryLoaded();

// Asks the library to load its reader drivers from `directory` (UTF-8); the library's result.
int loadRfidReaderDrivers(const std::string& directory);

// Text for the library: UTF-16 with a terminating zero. False for text that is not UTF-8.
bool toRfidText(std::string_view utf8, std::vector<std::uint16_t>& text);
// Text from the library: `length` UTF-16 characters. False when they are not UTF-16.
bool fromRfidText(const std::uint16_t* text, std::size_t length, std::string& utf8);

}  // namespace Dovrel
