// A fresh CPU card personalised through raw FM COS APDUs, as a page would do it: erase, DF with an
// AID, key file and keys (one key per use, so that a wrong choice shows), EFs and both purses.
#pragma once

#include <gtest/gtest.h>

#include "cpu_terminal.hpp"
#include "sim/cpucard/cpu_card.hpp"

namespace simtest::cpu {

struct Keys {
    Bytes maintenance = hex("000102030405060708090A0B0C0D0E0F");
    Bytes external = hex("1112131415161718191A1B1C1D1E1F10");
    Bytes unblock = hex("2122232425262728292A2B2C2D2E2F20");
    Bytes reload = hex("3132333435363738393A3B3C3D3E3F30");
    Bytes load = hex("4142434445464748494A4B4C4D4E4F40");
    Bytes purchase = hex("5152535455565758595A5B5C5D5E5F50");
    Bytes unload = hex("6162636465666768696A6B6C6D6E6F60");
    Bytes limit = hex("7172737475767778797A7B7C7D7E7F70");
    Bytes tac = hex("8182838485868788898A8B8C8D8E8F80");
    Bytes internal = hex("9192939495969798");
};

inline const Bytes kAid = hex("54455354 2E 5055525345");  // "TEST.PURSE"
constexpr std::uint16_t kDf = 0x3F01;

class PersonalisedCard : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto ok = [&](const Bytes& apdu) { ASSERT_EQ(sw(t.send(apdu)), 0x9000u) << ::testing::PrintToString(apdu); };
        auto addKey = [&](std::uint8_t type, std::uint8_t id, std::uint8_t post, std::uint8_t tries,
                          const Bytes& value) {
            ok(join({Bytes{0x80, 0xD4, 0x01, id, static_cast<std::uint8_t>(5 + value.size()), type, 0xF0, 0xF0, post,
                           tries},
                     value}));
        };
        ok(hex("800E000000"));                                      // erase the MF
        ok(hex("80E00000 07 3F005001F0FFFF"));                      // MF key file
        ok(join({hex("80E03F01 12 38 0C00 F0F0 FF FFFF"), kAid}));  // DF 3F01, becomes current
        ok(hex("80E00000 07 3F018001F0FFFF"));                      // its key file: 384 bytes
        addKey(0x36, 0x00, 0x00, 0x00, keys.maintenance);
        addKey(0x39, 0x00, 0x02, 0x33, keys.external);  // sets security status 2
        addKey(0x3A, 0x00, 0x01, 0x33, hex("123456"));  // PIN: status 1, three tries
        addKey(0x37, 0x00, 0x00, 0x00, keys.unblock);
        addKey(0x38, 0x00, 0x00, 0x00, keys.reload);
        addKey(0x3E, 0x01, 0x02, 0x00, keys.load);  // key version 02, algorithm 00
        addKey(0x3F, 0x01, 0x02, 0x00, keys.purchase);
        addKey(0x3D, 0x01, 0x02, 0x00, keys.unload);
        addKey(0x3C, 0x01, 0x02, 0x00, keys.limit);
        addKey(0x34, 0x00, 0x02, 0x00, keys.tac);
        addKey(0x30, 0x00, 0x00, 0x00, keys.internal);
        ok(hex("80E00015 07 A8 0020 F0F0 FFFF"));    // binary, writes MACed with line key 0
        ok(hex("80E00016 07 E8 0010 F0F0 FF7F"));    // binary, enciphered, reads and writes MACed
        ok(hex("80E00011 07 28 0010 F2F2 FFFF"));    // binary, after external authentication
        ok(hex("80E00017 07 2C 0040 F0F0 FFFF"));    // variable records: the CAPP file
        ok(hex("80E00018 07 2E 0A17 F0EF FFFF"));    // the transaction log
        ok(hex("80E00001 07 2F 0208 F1 00 FF 18"));  // ED: after the PIN
        ok(hex("80E00002 07 2F 0208 F0 00 FF 18"));  // EP: free
        card.reset();
    }

    sim::cpu::PurseState purse(sim::cpu::PurseKind kind) { return card.purse(kDf, kind).value(); }

    void selectApplication()
    {
        ASSERT_EQ(sw(t.send(join({hex("00A40400"), Bytes{static_cast<std::uint8_t>(kAid.size())}, kAid}))), 0x9000u);
    }
    void verifyPin() { ASSERT_EQ(sw(t.send("0020000003123456")), 0x9000u); }

    sim::cpu::CpuCard card;
    Terminal t{card};
    Keys keys;
    const Bytes terminal = hex("112233445566");
    const Bytes when = hex("20240131123045");
};

}  // namespace simtest::cpu
