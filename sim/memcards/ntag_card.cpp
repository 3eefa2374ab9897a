/*
 * Models the tag as an array of four-byte pages in which lock bits, configuration, password and
 * PACK live beside user data, so writing a page can change the rules for the next command.
 * command() checks the frame length and hands over to one method per command; a wrong length or
 * unknown code ends in a mute answer. Reads are bounded by readableEnd(), while write() applies
 * the password, lock and configuration rules in turn. State outside the pages has three lifetimes:
 * authentication ends with deactivate(), the first-read flag with powerOff(), and the counter and
 * failed password count outlast both.
 */
#include "sim/memcards/ntag_card.hpp"

#include <algorithm>

namespace sim {

namespace {

constexpr int kStaticLockPage = 2;
constexpr int kCapabilityPage = 3;
constexpr int kFirstUserPage = 4;
// Pages below this one are locked by the static bits in page 2, those from here on by the dynamic
// lock page.
constexpr int kFirstDynamicLockedPage = 16;
constexpr std::uint32_t kCounterMax = 0xFFFFFF;

// CFG1 byte 0 (ACCESS).
constexpr std::uint8_t kProt = 0x80;
// While set, write() refuses CFG0 and CFG1. The bit lies in CFG1 itself, so no command can clear
// it again.
constexpr std::uint8_t kCfgLock = 0x40;
constexpr std::uint8_t kNfcCounterEnabled = 0x10;
constexpr std::uint8_t kNfcCounterProtected = 0x08;
// The three low bits hold a limit of 1 to 7 failed attempts; 0 means no limit.
constexpr std::uint8_t kAuthLimit = 0x07;

constexpr NtagCard::Page kDynamicLockAtDelivery{0x00, 0x00, 0x00, 0xBD};
// An AUTH0 of FF lies past the last page of every model, so no page needs the password.
constexpr NtagCard::Page kCfg0AtDelivery{0x04, 0x00, 0x00, 0xFF};  // strong modulation on, AUTH0 FF
constexpr NtagCard::Page kCfg1AtDelivery{0x00, 0x05, 0x00, 0x00};
constexpr NtagCard::Page kPasswordAtDelivery{0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::uint8_t kSerialInternalByte = 0x48;
constexpr std::uint8_t kUidCascadeTag = 0x88;  // BCC0 covers it

void setBits(std::uint8_t& byte, std::uint8_t bits, bool on)
{
    byte = static_cast<std::uint8_t>(on ? byte | bits : byte & ~bits);
}

}  // namespace

// Later steps override earlier ones: factory content, then whole preset pages, then the named
// preset settings. A preset password therefore wins over a preset page that covers the same place.
NtagCard::NtagCard(NtagModel model, const std::array<std::uint8_t, 7>& uid, const NtagPreset& preset) :
    layout_(ntagLayout(model)),
    pages_(static_cast<std::size_t>(layout_.pageCount), Page{}),
    counter_(preset.counter & kCounterMax),
    signature_(preset.signature)
{
    // For a UID starting 04 11 22 the check byte is 88 ^ 04 ^ 11 ^ 22 = BF.
    pages_[0] = {uid[0], uid[1], uid[2], static_cast<std::uint8_t>(kUidCascadeTag ^ uid[0] ^ uid[1] ^ uid[2])};
    pages_[1] = {uid[3], uid[4], uid[5], uid[6]};
    // The second check byte covers the last four UID bytes without the cascade tag. The two zero
    // bytes are the static lock bits, all open.
    pages_[2] = {static_cast<std::uint8_t>(uid[3] ^ uid[4] ^ uid[5] ^ uid[6]), kSerialInternalByte, 0x00, 0x00};
    pages_[kCapabilityPage] = layout_.capabilityContainer;
    for (std::size_t i = 0; i < layout_.userMemoryAtDelivery.size(); ++i) {
        // Byte 5, for example, goes to page 5, byte 1.
        pages_[kFirstUserPage + i / 4][i % 4] = layout_.userMemoryAtDelivery[i];
    }
    pages_[static_cast<std::size_t>(layout_.dynamicLockPage)] = kDynamicLockAtDelivery;
    pages_[static_cast<std::size_t>(layout_.cfg0Page())] = kCfg0AtDelivery;
    pages_[static_cast<std::size_t>(layout_.cfg1Page())] = kCfg1AtDelivery;
    pages_[static_cast<std::size_t>(layout_.pwdPage())] = kPasswordAtDelivery;

    for (const auto& p : preset.pages) {
        // An entry is taken whole or not at all: it must start at page 3 or later, consist of full
        // pages and end within the memory. Lock bits and the OTP rule do not apply here.
        if (p.page < kCapabilityPage || p.data.size() % 4 != 0 || p.page + p.data.size() / 4 > pages_.size())
            continue;
        for (std::size_t i = 0; i < p.data.size(); ++i)
            pages_[p.page + i / 4][i % 4] = p.data[i];
    }
    auto& cfg1 = pages_[static_cast<std::size_t>(layout_.cfg1Page())];
    if (preset.auth0)
        pages_[static_cast<std::size_t>(layout_.cfg0Page())][3] = *preset.auth0;
    if (preset.prot)
        setBits(cfg1[0], kProt, *preset.prot);
    if (preset.cfgLock)
        setBits(cfg1[0], kCfgLock, *preset.cfgLock);
    if (preset.nfcCounter)
        setBits(cfg1[0], kNfcCounterEnabled, *preset.nfcCounter);
    if (preset.counterProtected)
        setBits(cfg1[0], kNfcCounterProtected, *preset.counterProtected);
    // The old limit is cleared before the new one goes in, and the mask keeps a larger number from
    // spilling into the neighbouring flags.
    if (preset.authlim)
        cfg1[0] = static_cast<std::uint8_t>((cfg1[0] & ~kAuthLimit) | (*preset.authlim & kAuthLimit));
    if (preset.password)
        pages_[static_cast<std::size_t>(layout_.pwdPage())] = *preset.password;
    if (preset.pack)
        std::copy(preset.pack->begin(), preset.pack->end(),
                  pages_[static_cast<std::size_t>(layout_.packPage())].begin());
    // Preset lock bytes replace the stored ones, whereas the WRITE command can only add bits.
    if (preset.staticLock)
        std::copy(preset.staticLock->begin(), preset.staticLock->end(), pages_[kStaticLockPage].begin() + 2);
    if (preset.dynamicLock) {
        std::copy(preset.dynamicLock->begin(), preset.dynamicLock->end(),
                  pages_[static_cast<std::size_t>(layout_.dynamicLockPage)].begin());
    }
}

MemoryAnswer NtagCard::command(std::span<const std::uint8_t> frame)
{
    // The frame after an accepted first part is data, so it must be caught before its first byte
    // is taken for a command code.
    if (compatibilityWritePage_) {
        const int page = *compatibilityWritePage_;
        // Reset before the length check, so a malformed second part cancels the write instead of
        // leaving it open.
        compatibilityWritePage_.reset();
        if (frame.size() != 16)
            return MemoryAnswer::mute();
        return write(page, frame.first(4));  // the other 12 bytes are ignored
    }
    if (frame.empty())
        return MemoryAnswer::mute();
    const auto size = frame.size();
    switch (frame[0]) {
        case 0x60:  // GET_VERSION
            if (size != 1)
                break;
            return MemoryAnswer::bytes(Bytes(layout_.version.begin(), layout_.version.end()));
        case 0x30:  // READ
            if (size != 2)
                break;
            return read(frame[1]);
        case 0x3A:  // FAST_READ
            if (size != 3)
                break;
            return fastRead(frame[1], frame[2]);
        case 0xA2:  // WRITE
            if (size != 6)
                break;
            return write(frame[1], frame.subspan(2));
        case 0xA0:  // COMPATIBILITY WRITE, first part
            if (size != 2)
                break;
            // Only the page range is tested now. Serial number pages, password and locks are
            // judged by write() when the data arrives.
            if (frame[1] >= layout_.pageCount)
                return MemoryAnswer::nak(kNakInvalidArgument);
            compatibilityWritePage_ = frame[1];
            return MemoryAnswer::ack();
        case 0x39:  // READ_CNT
            if (size != 2)
                break;
            return readCounter(frame[1]);
        case 0x1B:  // PWD_AUTH
            if (size != 5)
                break;
            return passwordAuthentication(frame.subspan(1));
        case 0x3C:  // READ_SIG
            if (size != 2)
                break;
            if (frame[1] != 0x00)
                return MemoryAnswer::nak(kNakInvalidArgument);
            return MemoryAnswer::bytes(Bytes(signature_.begin(), signature_.end()));
        default:
            break;
    }
    return MemoryAnswer::mute();
}

// Leaves firstReadDone_ alone, so selecting the tag again without a power cycle does not count
// another read.
void NtagCard::deactivate()
{
    authenticated_ = false;
    compatibilityWritePage_.reset();
}

void NtagCard::powerOff()
{
    deactivate();
    firstReadDone_ = false;
}

int NtagCard::readableEnd() const
{
    // PROT extends the password from writes to reads. On a 45-page tag with AUTH0 at 16 and PROT
    // set, the end is 16 before authentication and 45 after it.
    const bool readProtected = (accessByte() & kProt) && !authenticated_;
    // AUTH0 may lie beyond the memory, hence the minimum.
    return readProtected ? std::min(auth0(), layout_.pageCount) : layout_.pageCount;
}

bool NtagCard::locked(int page) const
{
    const auto& lock = pages_[kStaticLockPage];
    // Bit n of lock byte 2 stands for page n, from 3 to 7; its bits 0 to 2 are the block-locking
    // bits and lock no page directly.
    if (page < 8)
        return page >= kCapabilityPage && (lock[2] >> page & 1);
    if (page < kFirstDynamicLockedPage)
        return lock[3] >> (page - 8) & 1;
    // Lock and configuration pages have no lock bit of their own; write() guards them by other
    // rules.
    if (page >= layout_.dynamicLockPage)
        return false;
    // With two pages per bit, page 37 gives (37 - 16) / 2 = 10, which is bit 2 of byte 1.
    const int bit = (page - kFirstDynamicLockedPage) / layout_.pagesPerLockBit;
    return pages_[static_cast<std::size_t>(layout_.dynamicLockPage)][static_cast<std::size_t>(bit / 8)] >> (bit % 8) &
           1;
}

Bytes NtagCard::pagesFrom(int first, int count, int wrapAt) const
{
    Bytes out;
    out.reserve(static_cast<std::size_t>(count) * 4);
    for (int i = 0; i < count; ++i) {
        // With wrapAt 45, four pages from 43 are 43, 44, 0 and 1. wrapAt must not be zero.
        const int page = (first + i) % wrapAt;
        if (page == layout_.pwdPage() || page == layout_.packPage()) {
            out.insert(out.end(), 4, 0x00);  // the password and PACK never read back
        } else {
            out.insert(out.end(), pages_[static_cast<std::size_t>(page)].begin(),
                       pages_[static_cast<std::size_t>(page)].end());
        }
    }
    return out;
}

void NtagCard::countFirstRead()
{
    if (firstReadDone_)
        return;
    // Set even while the counter is disabled, so enabling it after a read takes effect only from
    // the next power-up.
    firstReadDone_ = true;
    // The counter stops at its 24-bit maximum and does not wrap to zero.
    if ((accessByte() & kNfcCounterEnabled) && counter_ < kCounterMax)
        ++counter_;
}

MemoryAnswer NtagCard::read(int first)
{
    if (first >= layout_.pageCount)
        return MemoryAnswer::nak(kNakInvalidArgument);
    // The same end limits the start page and the roll-over. Otherwise a read starting just below
    // AUTH0 would run on into protected pages; with an end of 16, page 14 yields 14, 15, 0 and 1.
    const int end = readableEnd();
    if (first >= end)
        return MemoryAnswer::nak(kNakNotAllowed);
    // Placed after the checks: a refused read does not count.
    countFirstRead();
    return MemoryAnswer::bytes(pagesFrom(first, 4, end));
}

MemoryAnswer NtagCard::fastRead(int first, int last)
{
    if (first > last || last >= layout_.pageCount)
        return MemoryAnswer::nak(kNakInvalidArgument);
    // Nothing rolls over here, so one protected page at the end of the range refuses the whole
    // command.
    if (last >= readableEnd())
        return MemoryAnswer::nak(kNakNotAllowed);
    countFirstRead();
    return MemoryAnswer::bytes(pagesFrom(first, last - first + 1, layout_.pageCount));
}

MemoryAnswer NtagCard::write(int page, std::span<const std::uint8_t> data)
{
    if (page <= 1 || page >= layout_.pageCount)
        return MemoryAnswer::nak(kNakInvalidArgument);
    // Writes from AUTH0 on need the password whether PROT is set or not.
    if (page >= auth0() && !authenticated_)
        return MemoryAnswer::nak(kNakNotAllowed);
    auto& stored = pages_[static_cast<std::size_t>(page)];
    if (page == kStaticLockPage) {
        writeStaticLock(data);
    } else if (page == layout_.dynamicLockPage) {
        writeDynamicLock(data);
    } else if (locked(page)) {
        return MemoryAnswer::nak(kNakNotAllowed);
    } else if (page == kCapabilityPage) {
        // Bits can only go from 0 to 1: writing 00 changes nothing, and no write undoes an earlier
        // one.
        for (std::size_t i = 0; i < stored.size(); ++i)
            stored[i] |= data[i];  // one-time programmable
    } else if ((page == layout_.cfg0Page() || page == layout_.cfg1Page()) && (accessByte() & kCfgLock)) {
        // Concerns CFG0 and CFG1 alone; the password and PACK pages stay writable under the AUTH0
        // rule.
        return MemoryAnswer::nak(kNakNotAllowed);
    } else {
        std::copy_n(data.begin(), stored.size(), stored.begin());
    }
    return MemoryAnswer::ack();
}

void NtagCard::writeStaticLock(std::span<const std::uint8_t> data)
{
    // Bytes 0-1 are read-only. Lock bits are one-time programmable; a block-locking bit freezes its
    // lock bits: BL3 bit 3, BL4_9 bits 4-7 and the next byte's bits 0-1, BL10_15 that byte's bits 2-7.
    auto& lock = pages_[kStaticLockPage];
    // Taken before the update, so a block-locking bit sent in this write freezes nothing until the
    // next one.
    const std::uint8_t blocking = lock[2];
    // With blocking 02, F0 is frozen here and 03 in the next byte, so pages 4 to 9 keep their
    // present lock state. The block-locking bits themselves are never frozen.
    const auto frozen0 = static_cast<std::uint8_t>((blocking & 0x01 ? 0x08 : 0) | (blocking & 0x02 ? 0xF0 : 0));
    const auto frozen1 = static_cast<std::uint8_t>((blocking & 0x02 ? 0x03 : 0) | (blocking & 0x04 ? 0xFC : 0));
    lock[2] |= data[2] & ~frozen0;
    lock[3] |= data[3] & ~frozen1;
}

void NtagCard::writeDynamicLock(std::span<const std::uint8_t> data)
{
    // Lock bits from bit 0 of byte 0 on, block-locking bits in byte 2; byte 3 is not written.
    auto& lock = pages_[static_cast<std::size_t>(layout_.dynamicLockPage)];
    // One block-locking bit covers two lock bits, rounded up: 12 lock bits need 6, 14 need 7.
    const int blockBits = (layout_.lockBitCount + 1) / 2;
    std::uint32_t bits = lock[0] | lock[1] << 8;
    std::uint32_t frozen = 0;
    for (int k = 0; k < blockBits; ++k) {
        if (lock[2] >> k & 1)
            frozen |= 3u << (2 * k);
    }
    // For 12 lock bits the mask is FFF; block-locking bit 1 freezes 00C and leaves FF3 settable.
    // Bits beyond the lock bits of the model are dropped.
    const std::uint32_t settable = ((1u << layout_.lockBitCount) - 1) & ~frozen;
    bits |= (data[0] | data[1] << 8) & settable;
    lock[0] = static_cast<std::uint8_t>(bits);
    lock[1] = static_cast<std::uint8_t>(bits >> 8);
    // Updated last and masked to the existing block-locking bits. They too can only be added.
    lock[2] |= data[2] & ((1u << blockBits) - 1);
}

MemoryAnswer NtagCard::readCounter(int address) const
{
    if (address != 0x02)
        return MemoryAnswer::nak(kNakInvalidArgument);
    if ((accessByte() & kNfcCounterProtected) && !authenticated_)
        return MemoryAnswer::nak(kNakNotAllowed);
    // Lowest byte first: a count of 0x012345 is sent as 45 23 01.
    return MemoryAnswer::bytes({static_cast<std::uint8_t>(counter_), static_cast<std::uint8_t>(counter_ >> 8),
                                static_cast<std::uint8_t>(counter_ >> 16)});
}

MemoryAnswer NtagCard::passwordAuthentication(std::span<const std::uint8_t> password)
{
    const int limit = accessByte() & kAuthLimit;
    // Tested before the password is compared, so at the limit even the right password is refused.
    // With a limit of 3, the third failure brings the count to 3 and closes the tag to further
    // attempts.
    if (limit != 0 && failedAuthentications_ >= limit)
        return MemoryAnswer::nak(kNakNotAllowed);
    const auto& stored = pages_[static_cast<std::size_t>(layout_.pwdPage())];
    if (!std::equal(stored.begin(), stored.end(), password.begin())) {
        if (limit != 0)
            ++failedAuthentications_;
        return MemoryAnswer::nak(kNakNotAllowed);
    }
    // A success clears the count, so only failures since the last success add up towards the
    // limit.
    failedAuthentications_ = 0;
    authenticated_ = true;
    const auto& pack = pages_[static_cast<std::size_t>(layout_.packPage())];
    return MemoryAnswer::bytes({pack[0], pack[1]});
}

}  // namespace sim
