// The NTAG213/215/216 model against the datasheet: memory maps and GET_VERSION, READ roll-over,
// FAST_READ ranges, the password with AUTH0, PROT and AUTHLIM, static and dynamic locks, the NFC
// counter, the signature.
#include <gtest/gtest.h>

#include "sim/memcards/ntag_card.hpp"

namespace {

using sim::Bytes;
using sim::MemoryAnswer;
using sim::NtagCard;
using sim::NtagModel;
using Kind = MemoryAnswer::Kind;

// Drives the simulated tag through raw command frames and compares the answers byte by byte. The
// helpers build READ, WRITE and password frames, and each test makes its own tags from a preset,
// so locks, counters and failed passwords do not leak between tests. State builds up within a
// test: a lock, a password or a read changes what later commands answer, so the order of the lines
// matters. deactivate() and powerOff() stand for a halt and a loss of the field, which reset
// different parts of that state.
const std::array<std::uint8_t, 7> kUid{0x04, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
const Bytes kPassword{0x11, 0x22, 0x33, 0x44};

Bytes cmd(std::initializer_list<std::uint8_t> bytes)
{
    return Bytes(bytes);
}

// READ answers four pages, 16 bytes, of which the first four are the page asked for. A refused
// read gives an empty value, so comparing it with page contents fails cleanly instead of slicing
// an empty answer.
Bytes readPage(NtagCard& tag, std::uint8_t page)
{
    const auto answer = tag.command(cmd({0x30, page}));
    return answer.kind == Kind::data ? Bytes(answer.data.begin(), answer.data.begin() + 4) : Bytes{};
}

// The data goes into the frame at whatever length it has, so callers must pass exactly four bytes
// for a well-formed WRITE.
Kind writePage(NtagCard& tag, std::uint8_t page, const Bytes& data)
{
    Bytes frame{0xA2, page};
    frame.insert(frame.end(), data.begin(), data.end());
    return tag.command(frame).kind;
}

// Returns the whole answer and not just its kind, because success comes back as data (the two PACK
// bytes), not as an ACK.
MemoryAnswer passwordAuth(NtagCard& tag, const Bytes& password)
{
    Bytes frame{0x1B};
    frame.insert(frame.end(), password.begin(), password.end());
    return tag.command(frame);
}

NtagCard tagWith(const sim::NtagPreset& preset, NtagModel model = NtagModel::ntag213)
{
    return {model, kUid, preset};
}

TEST(Ntag, MemoryMapAndVersionOfEachModel)
{
    struct Model {
        NtagModel model;
        int pages;
        std::uint8_t dynamicLockPage;
        Bytes version, capabilityContainer, page4;
    };
    const Model kModels[] = {
        {NtagModel::ntag213,
         45,
         0x28,
         {0x00, 0x04, 0x04, 0x02, 0x01, 0x00, 0x0F, 0x03},
         {0xE1, 0x10, 0x12, 0x00},
         {0x01, 0x03, 0xA0, 0x0C}},
        {NtagModel::ntag215,
         135,
         0x82,
         {0x00, 0x04, 0x04, 0x02, 0x01, 0x00, 0x11, 0x03},
         {0xE1, 0x10, 0x3E, 0x00},
         {0x03, 0x00, 0xFE, 0x00}},
        {NtagModel::ntag216,
         231,
         0xE2,
         {0x00, 0x04, 0x04, 0x02, 0x01, 0x00, 0x13, 0x03},
         {0xE1, 0x10, 0x6D, 0x00},
         {0x03, 0x00, 0xFE, 0x00}},
    };
    // Pages 0 to 2 hold the UID split by its check bytes: 88^04^A1^B2 = 9F after the first three
    // bytes, and C3^D4^E5^F6 = 04 after the other four. The internal byte 48 and two clear static
    // lock bytes follow.
    const Bytes serial{0x04, 0xA1, 0xB2, 0x88 ^ 0x04 ^ 0xA1 ^ 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0xC3 ^ 0xD4 ^ 0xE5 ^ 0xF6,
                       0x48, 0x00, 0x00};
    for (const auto& m : kModels) {
        auto tag = tagWith({}, m.model);
        const int n = m.pages;
        EXPECT_EQ(tag.command(cmd({0x60})).data, m.version) << n;
        // One READ of page 0 covers pages 0 to 3: 12 bytes of serial and lock data, then the
        // capability container.
        auto first = tag.command(cmd({0x30, 0x00})).data;
        EXPECT_EQ(Bytes(first.begin(), first.begin() + 12), serial) << n;
        EXPECT_EQ(Bytes(first.begin() + 12, first.end()), m.capabilityContainer) << n;
        EXPECT_EQ(readPage(tag, 4), m.page4) << n;
        // Dynamic lock, CFG0, CFG1, then PWD (never read back).
        EXPECT_EQ(tag.command(cmd({0x30, m.dynamicLockPage})).data,
                  (Bytes{0x00, 0x00, 0x00, 0xBD, 0x04, 0x00, 0x00, 0xFF, 0x00, 0x05, 0x00, 0x00, 0, 0, 0, 0}))
            << n;
        // The last page is PACK; READ rolls over to pages 0..2.
        auto last = tag.command(cmd({0x30, static_cast<std::uint8_t>(n - 1)})).data;
        EXPECT_EQ(Bytes(last.begin(), last.begin() + 4), Bytes(4, 0x00)) << n;
        EXPECT_EQ(Bytes(last.begin() + 4, last.end()), serial) << n;
        // Pages count from 0, so page n is the first address outside memory. Roll-over applies to
        // a read that starts inside, not to one that starts here.
        EXPECT_EQ(tag.command(cmd({0x30, static_cast<std::uint8_t>(n)})).kind, Kind::nak) << n;
        // The range includes both ends, so 0 to n-1 returns all n pages: 45 * 4 = 180 bytes on the
        // NTAG213.
        EXPECT_EQ(tag.command(cmd({0x3A, 0x00, static_cast<std::uint8_t>(n - 1)})).data.size(), 4u * n) << n;
    }
}

TEST(Ntag, FastReadTakesRangesWithinMemory)
{
    auto tag = tagWith({});
    struct Case {
        std::uint8_t first, last;
        Kind kind;
        std::size_t size;
    };
    // The last page of an NTAG213 is 0x2C. A range may be a single page, 3..6 gives 4 * 4 = 16
    // bytes, and 5..4 is refused as reversed. 0x2B..0x2D starts inside and ends one page too far:
    // it is refused whole, neither cut short nor rolled over.
    const Case kCases[] = {{0, 0, Kind::data, 4}, {3, 6, Kind::data, 16},     {0x2C, 0x2C, Kind::data, 4},
                           {5, 4, Kind::nak, 0},  {0x2B, 0x2D, Kind::nak, 0}, {0x2D, 0x2D, Kind::nak, 0}};
    for (const auto& c : kCases) {
        const auto answer = tag.command(cmd({0x3A, c.first, c.last}));
        EXPECT_EQ(answer.kind, c.kind) << int(c.first) << ".." << int(c.last);
        EXPECT_EQ(answer.data.size(), c.size) << int(c.first) << ".." << int(c.last);
    }
    // Four pages from page 3 are what READ returns too, so both commands must agree on contents as
    // well as length.
    const auto range = tag.command(cmd({0x3A, 3, 6})).data;
    EXPECT_EQ(range, tag.command(cmd({0x30, 3})).data);
}

TEST(Ntag, PasswordProtectsWritesFromAuth0AndReadsWithProt)
{
    sim::NtagPreset preset;
    preset.password = {0x11, 0x22, 0x33, 0x44};
    preset.pack = {0x80, 0x81};
    // Protection starts at this page and runs upwards: 0x0F stays open and 0x10 is the first page
    // that needs the password.
    preset.auth0 = 0x10;
    // Each round builds a fresh tag, so the page contents and the authentication of the first
    // round cannot affect the second.
    for (const bool prot : {false, true}) {
        preset.prot = prot;
        auto tag = tagWith(preset);
        EXPECT_EQ(writePage(tag, 0x0F, {1, 2, 3, 4}), Kind::ack) << prot;
        EXPECT_EQ(writePage(tag, 0x10, {1, 2, 3, 4}), Kind::nak) << prot;
        EXPECT_EQ(tag.command(cmd({0x30, 0x10})).kind, prot ? Kind::nak : Kind::data) << prot;
        // The range begins below AUTH0 and ends on it. With PROT set, that one protected page
        // makes the whole FAST_READ fail, whereas a READ from the same start page wraps round.
        EXPECT_EQ(tag.command(cmd({0x3A, 0x0E, 0x10})).kind, prot ? Kind::nak : Kind::data) << prot;
        if (prot) {  // the roll-over comes at AUTH0
            EXPECT_EQ(tag.command(cmd({0x30, 0x0E})).data, (Bytes{0, 0, 0, 0, 1, 2, 3, 4, 0x04, 0xA1, 0xB2,
                                                                  0x88 ^ 0x04 ^ 0xA1 ^ 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}));
        }
        EXPECT_EQ(passwordAuth(tag, {0x11, 0x22, 0x33, 0x45}).kind, Kind::nak) << prot;
        EXPECT_EQ(passwordAuth(tag, kPassword).data, (Bytes{0x80, 0x81})) << prot;
        // The same write was refused before authentication, and nothing but the password exchange
        // has changed since.
        EXPECT_EQ(writePage(tag, 0x10, {5, 6, 7, 8}), Kind::ack) << prot;
        EXPECT_EQ(readPage(tag, 0x10), (Bytes{5, 6, 7, 8})) << prot;
        EXPECT_EQ(readPage(tag, 0x2B), Bytes(4, 0x00)) << prot;  // PWD reads as zeros
        // Leaving the active state drops the authentication, so the next protected write is
        // refused again.
        tag.deactivate();
        EXPECT_EQ(writePage(tag, 0x11, {1, 2, 3, 4}), Kind::nak) << prot;
    }
}

TEST(Ntag, AuthlimCountsWrongPasswordsUntilTheTagRefusesEvenTheRightOne)
{
    sim::NtagPreset preset;
    preset.password = {0x11, 0x22, 0x33, 0x44};
    // Two wrong passwords in a row use up the limit; from then on the correct one gets a NAK as
    // well.
    preset.authlim = 2;
    auto tag = tagWith(preset);
    const Bytes wrong{0, 0, 0, 0};
    EXPECT_EQ(passwordAuth(tag, wrong).kind, Kind::nak);
    EXPECT_EQ(passwordAuth(tag, kPassword).kind, Kind::data);  // a success clears the count
    EXPECT_EQ(passwordAuth(tag, wrong).kind, Kind::nak);
    EXPECT_EQ(passwordAuth(tag, wrong).kind, Kind::nak);
    EXPECT_EQ(passwordAuth(tag, kPassword).kind, Kind::nak);
    tag.powerOff();
    EXPECT_EQ(passwordAuth(tag, kPassword).kind, Kind::nak);  // the count lives in EEPROM

    preset.authlim = 0;  // no limit
    auto unlimited = tagWith(preset);
    // Ten failures pass unnoticed when the limit is 0, so zero must not be treated as a limit
    // already reached.
    for (int i = 0; i < 10; ++i)
        passwordAuth(unlimited, wrong);
    EXPECT_EQ(passwordAuth(unlimited, kPassword).kind, Kind::data);
}

TEST(Ntag, StaticLockBitsAndTheOneTimeCapabilityContainer)
{
    auto tag = tagWith({});
    // The write is ORed into the page: 00|0F = 0F in the last byte, while the zeros leave E1 10 12
    // as they were. It is acknowledged even though three of the bytes do not take the written
    // value.
    EXPECT_EQ(writePage(tag, 3, {0x00, 0x00, 0x00, 0x0F}), Kind::ack);
    EXPECT_EQ(readPage(tag, 3), (Bytes{0xE1, 0x10, 0x12, 0x0F}));  // bits are only ever set
    // Lock page 4 (byte 2 bit 4) and freeze pages 4-9's lock bits (BL4_9, byte 2 bit 1); page 2's first
    // two bytes are read-only.
    EXPECT_EQ(writePage(tag, 2, {0xAA, 0xBB, 0x12, 0x00}), Kind::ack);
    // AA BB is dropped without an error, and only the lock bytes 12 00 arrive.
    EXPECT_EQ(readPage(tag, 2), (Bytes{0xC3 ^ 0xD4 ^ 0xE5 ^ 0xF6, 0x48, 0x12, 0x00}));
    EXPECT_EQ(writePage(tag, 4, {1, 2, 3, 4}), Kind::nak);
    EXPECT_EQ(writePage(tag, 5, {1, 2, 3, 4}), Kind::ack);
    // L5, L8 (frozen by BL4_9), L10 and L3 (still free).
    EXPECT_EQ(writePage(tag, 2, {0x00, 0x00, 0x28, 0x05}), Kind::ack);
    // Byte 2 was 12 and 28 was written: bit 5 (L5) is frozen and bit 3 (L3) is taken, giving 1A.
    // In byte 3, 05 loses bit 0 (L8) and keeps bit 2 (L10), giving 04. Frozen bits are skipped one
    // by one and the write is still acknowledged.
    EXPECT_EQ(readPage(tag, 2), (Bytes{0xC3 ^ 0xD4 ^ 0xE5 ^ 0xF6, 0x48, 0x1A, 0x04}));
    // Pages 5 and 8 stay writable because their lock bits were dropped above, while page 10 is now
    // locked.
    EXPECT_EQ(writePage(tag, 5, {1, 2, 3, 4}), Kind::ack);
    EXPECT_EQ(writePage(tag, 8, {1, 2, 3, 4}), Kind::ack);
    EXPECT_EQ(writePage(tag, 10, {1, 2, 3, 4}), Kind::nak);
    EXPECT_EQ(writePage(tag, 3, {0xFF, 0xFF, 0xFF, 0xFF}), Kind::nak);  // L3 locks the CC
}

TEST(Ntag, DynamicLockBitsOfEachModel)
{
    struct Case {
        NtagModel model;
        std::uint8_t lockPage;
        Bytes lock;  // bytes 0..2 written
        std::vector<std::uint8_t> locked, free;
    };
    // Lock bits count from page 16, so the first page of bit b is 16 + b * pages per bit. Bit 11
    // on the NTAG213 gives 16 + 11*2 = 38, bit 7 on the NTAG215 gives 16 + 7*16 = 128, and bit 13
    // on the NTAG216 gives 16 + 13*16 = 224. The free pages lie next to the locked ranges or in
    // groups whose bit is clear.
    const Case kCases[] = {
        // Two pages per bit; bit 11 covers 38-39.
        {NtagModel::ntag213, 0x28, {0x01, 0x08, 0x00}, {16, 17, 38, 39}, {18, 37}},
        // Sixteen pages per bit; bit 7 covers 128-129 only.
        {NtagModel::ntag215, 0x82, {0x81, 0x00, 0x00}, {16, 31, 128, 129}, {32, 127}},
        // Bit 13 (byte 1 bit 5) covers 224-225.
        {NtagModel::ntag216, 0xE2, {0x00, 0x20, 0x00}, {224, 225}, {16, 223}},
    };
    for (const auto& c : kCases) {
        auto tag = tagWith({}, c.model);
        EXPECT_EQ(writePage(tag, c.lockPage, {c.lock[0], c.lock[1], c.lock[2], 0x00}), Kind::ack);
        // The fourth byte reads BD although 00 was written there; it is fixed and not part of the
        // lock bits.
        EXPECT_EQ(readPage(tag, c.lockPage), (Bytes{c.lock[0], c.lock[1], c.lock[2], 0xBD}));
        for (auto page : c.locked)
            EXPECT_EQ(writePage(tag, page, {1, 2, 3, 4}), Kind::nak) << int(page);
        for (auto page : c.free)
            EXPECT_EQ(writePage(tag, page, {1, 2, 3, 4}), Kind::ack) << int(page);
    }
    // Block-locking bit 0 freezes lock bits 0 and 1; bit 2 stays free.
    auto tag = tagWith({});
    EXPECT_EQ(writePage(tag, 0x28, {0x00, 0x00, 0x01, 0x00}), Kind::ack);
    EXPECT_EQ(writePage(tag, 0x28, {0x06, 0x00, 0x00, 0x00}), Kind::ack);
    // 06 asks for bits 1 and 2. Bit 1 is frozen, so 04 is stored, and the block-locking byte keeps
    // its 01 although 00 was written over it. Page 18 (bit 1) therefore stays writable and page 20
    // (bit 2) does not.
    EXPECT_EQ(readPage(tag, 0x28), (Bytes{0x04, 0x00, 0x01, 0xBD}));
    EXPECT_EQ(writePage(tag, 18, {1, 2, 3, 4}), Kind::ack);
    EXPECT_EQ(writePage(tag, 20, {1, 2, 3, 4}), Kind::nak);
}

TEST(Ntag, CounterCountsTheFirstReadOfEachPowerUp)
{
    sim::NtagPreset preset;
    preset.nfcCounter = true;
    // Two counted power-ups from FE pass through FF to 0x100, which shows the carry and the order
    // of the bytes: least significant first, 00 01 00.
    preset.counter = 0xFE;
    auto tag = tagWith(preset);
    EXPECT_EQ(tag.command(cmd({0x39, 0x02})).data, (Bytes{0xFE, 0x00, 0x00}));  // READ_CNT does not count
    // This READ counts. The FAST_READ after it and the READ after the halt belong to the same
    // power-up, so the total rises by one.
    tag.command(cmd({0x30, 0x04}));
    tag.command(cmd({0x3A, 0x04, 0x05}));
    tag.deactivate();  // a halt is no power-up
    tag.command(cmd({0x30, 0x04}));
    EXPECT_EQ(tag.command(cmd({0x39, 0x02})).data, (Bytes{0xFF, 0x00, 0x00}));
    tag.powerOff();
    EXPECT_EQ(tag.command(cmd({0x30, 0xFF})).kind, Kind::nak);  // only a valid read counts
    // The refused read above did not use up the count of this power-up, so this FAST_READ is the
    // one that counts.
    tag.command(cmd({0x3A, 0x00, 0x00}));
    EXPECT_EQ(tag.command(cmd({0x39, 0x02})).data, (Bytes{0x00, 0x01, 0x00}));
    EXPECT_EQ(tag.command(cmd({0x39, 0x01})).kind, Kind::nak);

    // The largest 24-bit value. The read below would take it to 0x1000000, which does not fit in
    // three bytes, so it must stay put and not wrap to zero.
    preset.counter = 0xFFFFFF;
    preset.counterProtected = true;
    preset.password = {0x11, 0x22, 0x33, 0x44};
    auto full = tagWith(preset);
    full.command(cmd({0x30, 0x04}));
    EXPECT_EQ(full.command(cmd({0x39, 0x02})).kind, Kind::nak);  // needs the password
    ASSERT_EQ(passwordAuth(full, kPassword).kind, Kind::data);
    EXPECT_EQ(full.command(cmd({0x39, 0x02})).data, (Bytes{0xFF, 0xFF, 0xFF}));  // stays at its maximum

    // Clears the counter protection and the password left from the previous case, along with the
    // counting flag.
    preset = {};
    preset.counter = 7;  // counting off
    auto off = tagWith(preset);
    off.command(cmd({0x30, 0x04}));
    EXPECT_EQ(off.counter(), 7u);
}

TEST(Ntag, SignatureConfigLockAndCompatibilityWrite)
{
    sim::NtagPreset preset;
    // Rising values make every byte different, so a shifted or reordered signature would show.
    for (std::size_t i = 0; i < preset.signature.size(); ++i)
        preset.signature[i] = static_cast<std::uint8_t>(i + 1);
    preset.cfgLock = true;
    auto tag = tagWith(preset);
    EXPECT_EQ(tag.command(cmd({0x3C, 0x00})).data, Bytes(preset.signature.begin(), preset.signature.end()));
    EXPECT_EQ(tag.command(cmd({0x3C, 0x01})).kind, Kind::nak);
    EXPECT_EQ(writePage(tag, 0x29, {0x04, 0x00, 0x00, 0x10}), Kind::nak);  // CFG0 locked
    EXPECT_EQ(writePage(tag, 0x2B, {9, 9, 9, 9}), Kind::ack);              // the password is not
    // Looks at the stored page directly, since READ returns zeros for the password and could not
    // confirm the write.
    EXPECT_EQ(tag.page(0x2B), (NtagCard::Page{9, 9, 9, 9}));

    // The compatibility write takes two frames: the page address, which must be acknowledged
    // first, then 16 data bytes.
    ASSERT_EQ(tag.command(cmd({0xA0, 0x06})).kind, Kind::ack);
    Bytes sixteen(16, 0xEE);
    sixteen[0] = 0x01;
    EXPECT_EQ(tag.command(sixteen).kind, Kind::ack);
    // Four of the 16 bytes are stored, in page 6. Pages 7 to 9 still read as zeros, so the
    // remaining EE bytes did not spill over.
    EXPECT_EQ(tag.command(cmd({0x30, 0x06})).data, (Bytes{0x01, 0xEE, 0xEE, 0xEE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // A page beyond the end is refused in the first frame, before any data is sent.
    EXPECT_EQ(tag.command(cmd({0xA0, 0x2D})).kind, Kind::nak);
    // An unknown command gets silence, unlike a known command with a bad argument, which gets a
    // NAK.
    EXPECT_EQ(tag.command(cmd({0x99})).kind, Kind::mute);
}

}  // namespace
