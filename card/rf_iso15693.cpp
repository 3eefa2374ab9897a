/*
 * Carries ISO 15693 commands to the implementation belonging to the attached reader's family. Most
 * methods wrap their call in a lambda for forward, which switches the protocol, looks up the
 * implementation and returns its status byte unchanged. Two methods take their own path:
 * inventory, to tell its failures apart, and setMode, which does not switch the reader. No command
 * results are kept here, and the implementation is looked up anew for each call.
 */
#include "card/rf_iso15693.hpp"

#include "reader/family/rf_protocol.hpp"

namespace {

// Only inventory returns these two; methods going through forward report either failure as
// kNotAvailable.
constexpr int kSwitchFailed = -1;
constexpr int kNoIso15693 = -2;

}  // namespace

RfIso15693::RfIso15693(std::shared_ptr<RfReader> reader) :
    reader_(std::move(reader))
{
}

// Null when the reader has no family driver or the family offers no ISO 15693. The pointer belongs
// to the family, so callers use it for the operation at hand and do not delete it.
Dovrel::IIso15693* RfIso15693::commands() const
{
    Dovrel::IReaderFamily* family = reader_->family();
    return family != nullptr ? family->iso15693() : nullptr;
}

// The switch comes first, and the lookup is skipped if it fails. Null therefore does not tell
// which of the two went wrong.
Dovrel::IIso15693* RfIso15693::prepare()
{
    return reader_->setRfType(Dovrel::kRfIso15693, false) ? commands() : nullptr;
}

// The operation is called at most once and before forward returns, which is why the lambdas below
// can capture arguments by reference. When it is not called, output arguments are left as they
// were.
template <class Operation>
std::uint8_t RfIso15693::forward(Operation operation)
{
    Dovrel::IIso15693* iso15693 = prepare();
    return iso15693 != nullptr ? operation(*iso15693) : Dovrel::iso15693::kNotAvailable;
}

bool RfIso15693::setMode(std::uint8_t mode, const Dovrel::Iso15693Uid& uid, bool dataRate, bool subCarrier)
{
    Dovrel::IIso15693* iso15693 = commands();
    // False stands for a missing implementation as well as for a mode the implementation refused.
    return iso15693 != nullptr && iso15693->setMode(mode, uid, dataRate, subCarrier);
}

int RfIso15693::inventory(std::vector<Dovrel::Iso15693Tag>& records, int limit, int afi, bool nb16Slots)
{
    // Does the same two steps as prepare, but separately, so that a failed switch gives -1 and a
    // reader without ISO 15693 gives -2.
    if (!reader_->setRfType(Dovrel::kRfIso15693, false))
        return kSwitchFailed;
    Dovrel::IIso15693* iso15693 = commands();
    return iso15693 != nullptr ? iso15693->inventory(records, limit, afi, nb16Slots) : kNoIso15693;
}

std::uint8_t RfIso15693::inventoryOne(Dovrel::Iso15693Tag& result, int afi, std::uint64_t mask, std::uint8_t maskBits,
                                      bool nb16Slots)
{
    return forward([&](Dovrel::IIso15693& c) { return c.inventoryOne(result, afi, mask, maskBits, nb16Slots); });
}

std::uint8_t RfIso15693::stayQuiet(const Dovrel::Iso15693Uid& uid)
{
    return forward([&](Dovrel::IIso15693& c) { return c.stayQuiet(uid); });
}

std::uint8_t RfIso15693::readSingleBlock(bool option, std::uint8_t block, Dovrel::IBuffer& out)
{
    return forward([&](Dovrel::IIso15693& c) { return c.readSingleBlock(option, block, out); });
}

// Data and length go through unchecked, here and in writeMultipleBlocks; data must stay valid only
// during the call.
std::uint8_t RfIso15693::writeSingleBlock(std::uint8_t block, const std::uint8_t* data, std::uint32_t length)
{
    return forward([&](Dovrel::IIso15693& c) { return c.writeSingleBlock(block, data, length); });
}

std::uint8_t RfIso15693::lockBlock(std::uint8_t block)
{
    return forward([&](Dovrel::IIso15693& c) { return c.lockBlock(block); });
}

// The count is 16 bits wide while the first block is 8, so a count of 256 can be passed on whole.
std::uint8_t RfIso15693::readMultipleBlocks(bool option, std::uint8_t first, std::uint16_t count, Dovrel::IBuffer& out)
{
    return forward([&](Dovrel::IIso15693& c) { return c.readMultipleBlocks(option, first, count, out); });
}

std::uint8_t RfIso15693::writeMultipleBlocks(std::uint8_t first, std::uint16_t count, const std::uint8_t* data,
                                             std::uint32_t length)
{
    return forward([&](Dovrel::IIso15693& c) { return c.writeMultipleBlocks(first, count, data, length); });
}

std::uint8_t RfIso15693::selectTag(const Dovrel::Iso15693Uid& uid)
{
    return forward([&](Dovrel::IIso15693& c) { return c.selectTag(uid); });
}

std::uint8_t RfIso15693::resetToReady()
{
    return forward([](Dovrel::IIso15693& c) { return c.resetToReady(); });
}

std::uint8_t RfIso15693::writeAfi(std::uint8_t afi)
{
    return forward([&](Dovrel::IIso15693& c) { return c.writeAfi(afi); });
}

std::uint8_t RfIso15693::lockAfi()
{
    return forward([](Dovrel::IIso15693& c) { return c.lockAfi(); });
}

std::uint8_t RfIso15693::writeDsfid(std::uint8_t dsfid)
{
    return forward([&](Dovrel::IIso15693& c) { return c.writeDsfid(dsfid); });
}

std::uint8_t RfIso15693::lockDsfid()
{
    return forward([](Dovrel::IIso15693& c) { return c.lockDsfid(); });
}

std::uint8_t RfIso15693::getSystemInfo(Dovrel::Iso15693SystemInfo& out)
{
    return forward([&](Dovrel::IIso15693& c) { return c.getSystemInfo(out); });
}

std::uint8_t RfIso15693::getBlockSecurityStatus(std::uint8_t first, std::uint16_t count, Dovrel::IBuffer& out)
{
    return forward([&](Dovrel::IIso15693& c) { return c.getBlockSecurityStatus(first, count, out); });
}
