// ISO 7816-4 commands: SELECT with FCI, binary and record files with SFIs, VERIFY, GET CHALLENGE,
// EXTERNAL and INTERNAL AUTHENTICATE.
#include <algorithm>

#include "sim/cpucard/cpu_card.hpp"

namespace sim::cpu {

namespace {

// The length goes out as one byte, so values must stay short. The FCI does: with a 16-byte name
// and an SFI the inner part is 18 + 5 = 23 bytes, and the whole is 25.
void appendTlv(Bytes& out, std::initializer_list<std::uint8_t> tag, std::span<const std::uint8_t> value)
{
    out.insert(out.end(), tag);
    out.push_back(static_cast<std::uint8_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
}

}  // namespace

// By FID the card looks, as ISO 7816-4 lets it, among the current DF's children, at the current DF
// itself, its parent and the parent's other DFs.
File* CpuCard::findForSelect(std::uint16_t fid) const
{
    // Tested first so that the MF is reachable from any depth; the steps below climb only one
    // level.
    if (fid == 0x3F00)
        return mf_.get();
    // Children win over the current DF, its parent and siblings when FIDs coincide.
    if (File* child = df_->child(fid))
        return child;
    if (df_->fid == fid)
        return df_;
    File* parent = df_->parent;
    if (!parent)
        return nullptr;
    if (parent->fid == fid)
        return parent;
    File* sibling = parent->child(fid);
    // An EF beside the current DF is not offered, since select makes only the current DF's own EFs
    // current.
    return sibling && sibling->isDf() ? sibling : nullptr;
}

Bytes CpuCard::fciOf(const File& df) const
{
    Bytes proprietary;
    // FF marks a DF without an SFI to report; proprietary then stays empty and the A5 template is
    // left out as well.
    if (df.sfi != 0xFF)
        appendTlv(proprietary, {0x88}, Bytes{df.sfi});
    Bytes inner;
    if (!df.name.empty())
        appendTlv(inner, {0x84}, df.name);
    if (!proprietary.empty())
        appendTlv(inner, {0xA5}, proprietary);
    Bytes fci;
    appendTlv(fci, {0x6F}, inner);
    return fci;
}

CpuCard::Reply CpuCard::select(const Apdu& apdu)
{
    if (apdu.p2 != 0x00 && apdu.p2 != 0x0C)
        return {sw::wrongP1P2, {}};
    File* target = nullptr;
    if (apdu.p1 == 0x00) {
        if (apdu.data.empty()) {
            target = mf_.get();
        } else if (apdu.data.size() == 2) {
            target = findForSelect(static_cast<std::uint16_t>(apdu.data[0] << 8 | apdu.data[1]));
        } else {
            return {sw::wrongLength, {}};
        }
    } else if (apdu.p1 == 0x04) {
        if (apdu.data.empty() || apdu.data.size() > 16)
            return {sw::wrongLength, {}};
        // The search starts at the MF, so the current DF does not matter. A partial name matches
        // too, and the first hit in tree order wins, a DF before the DFs inside it.
        target = mf_->findByName(apdu.data);
    } else {
        return {sw::wrongP1P2, {}};
    }
    if (!target)
        return {sw::fileNotFound, {}};
    if (!target->isDf()) {
        if (target->parent != df_)
            return {sw::fileNotFound, {}};
        ef_ = target;
        // 0 means no current record yet: "next" then starts at record 1 and "previous" at the last
        // one.
        recordPointer_ = 0;
        return {};
    }
    // Checked before enterDf, so a refused selection leaves the current DF as it was. A
    // temporarily blocked DF is still entered and returns its FCI, but with its own status word.
    if (target->block == AppBlock::permanent)
        return {sw::appBlockedForever, {}};
    enterDf(target);
    Reply reply{target->block == AppBlock::temporary ? sw::appBlocked : sw::ok, {}};
    if (apdu.p2 == 0x00)
        reply.data = fciOf(*target);
    return reply;
}

// SFI 0 means the current EF; any other SFI names an EF of the current DF, which becomes current.
File* CpuCard::efBySfi(std::uint8_t sfi, Sw& error)
{
    File* file = sfi == 0 ? ef_ : df_->childBySfi(sfi);
    if (!file) {
        error = sfi == 0 ? sw::noCurrentEf : sw::fileNotFound;
        return nullptr;
    }
    // Naming the current EF again by its SFI keeps the pointer, so a run of "next" reads can
    // repeat the SFI in each command. The file becomes current here even if the caller then
    // refuses its type or the access.
    if (file != ef_)
        recordPointer_ = 0;
    ef_ = file;
    return file;
}

CpuCard::Reply CpuCard::readBinary(const Apdu& apdu)
{
    // With bit 7 of P1 set, the low five bits are the SFI and P2 alone is the offset: 85 10 is
    // offset 16 in SFI 5. Otherwise P1 P2 form the offset in the current EF: 01 10 is offset 272.
    const bool bySfi = (apdu.p1 & 0x80) != 0;
    if (bySfi && (apdu.p1 & 0x60))
        return {sw::wrongP1P2, {}};
    Sw error = sw::ok;
    File* file = efBySfi(bySfi ? apdu.p1 & 0x1F : 0, error);
    if (!file)
        return {error, {}};
    if (file->type != FileType::binary)
        return {sw::incompatibleFile, {}};
    if (auto refused = openRead(apdu, *file))
        return {*refused, {}};
    const std::size_t offset = bySfi ? apdu.p2 : static_cast<std::size_t>(apdu.p1 << 8 | apdu.p2);
    if (offset >= file->size)
        return {sw::wrongOffset, {}};
    const std::size_t left = file->size - offset;
    // An Le of 256 asks for whatever is there and may come back short. Another Le must fit: with
    // 10 bytes left, Le 16 is answered with the length 10 and no data.
    const bool exact = apdu.le && *apdu.le != 256;
    if (exact && *apdu.le > left)
        return {sw::exactLength(left), {}};
    const std::size_t n = std::min(apdu.expected(), left);
    Bytes data(file->data.begin() + static_cast<std::ptrdiff_t>(offset),
               file->data.begin() + static_cast<std::ptrdiff_t>(offset + n));
    return protect(apdu, file->enciphered, {sw::ok, std::move(data)});
}

CpuCard::Reply CpuCard::updateBinary(const Apdu& apdu)
{
    const bool bySfi = (apdu.p1 & 0x80) != 0;
    if (bySfi && (apdu.p1 & 0x60))
        return {sw::wrongP1P2, {}};
    Sw error = sw::ok;
    File* file = efBySfi(bySfi ? apdu.p1 & 0x1F : 0, error);
    if (!file)
        return {error, {}};
    if (file->type != FileType::binary)
        return {sw::incompatibleFile, {}};
    Bytes data;
    if (auto refused = openWrite(apdu, *file, data))
        return {*refused, {}};
    if (data.empty())
        return {sw::wrongLength, {}};
    const std::size_t offset = bySfi ? apdu.p2 : static_cast<std::size_t>(apdu.p1 << 8 | apdu.p2);
    if (offset >= file->size)
        return {sw::wrongOffset, {}};
    // A write never grows the file, and one that would cross the end changes nothing: 3 bytes at
    // offset 28 of a 30-byte file are refused.
    if (offset + data.size() > file->size)
        return {sw::noSpace, {}};
    std::copy(data.begin(), data.end(), file->data.begin() + static_cast<std::ptrdiff_t>(offset));
    return {};
}

File* CpuCard::recordEf(std::uint8_t p2, Sw& error)
{
    // The upper five bits of P2 are the SFI and the low three the mode, so 0C is SFI 1, mode 4.
    // SFI 1F is refused before the current EF can change.
    if ((p2 >> 3) == 0x1F) {
        error = sw::wrongP1P2;
        return nullptr;
    }
    File* file = efBySfi(p2 >> 3, error);
    if (file && !file->isRecordFile()) {
        error = sw::incompatibleFile;
        return nullptr;
    }
    return file;
}

// The record a mode addresses: 4 record P1 (00: the current one), 0 first, 1 last, 2 next, 3 previous.
std::optional<std::size_t> CpuCard::recordIndex(const File& file, std::uint8_t p1, std::uint8_t mode, Sw& error) const
{
    const std::size_t count = file.records.size();
    std::size_t number = 0;
    switch (mode) {
        case 4:
            // Without a current record this gives 0, which the range check below turns into
            // recordNotFound.
            number = p1 == 0 ? recordPointer_ : p1;
            break;
        case 0:
            number = 1;
            break;
        case 1:
            number = count;
            break;
        case 2:
            number = recordPointer_ + 1;
            break;
        case 3:
            // From record 1 this gives 0 and so recordNotFound; "previous" does not wrap round to
            // the last record.
            number = recordPointer_ == 0 ? count : recordPointer_ - 1;
            break;
        default:
            error = sw::wrongP1P2;
            return std::nullopt;
    }
    if (mode != 4 && p1 != 0) {
        error = sw::wrongP1P2;
        return std::nullopt;
    }
    // Covers the empty file too: "first" asks for 1 of 0 records, and "last" gives 0.
    if (number == 0 || number > count) {
        error = sw::recordNotFound;
        return std::nullopt;
    }
    return number - 1;
}

CpuCard::Reply CpuCard::readRecord(const Apdu& apdu)
{
    Sw error = sw::ok;
    File* file = recordEf(apdu.p2, error);
    if (!file)
        return {error, {}};
    if (auto refused = openRead(apdu, *file))
        return {*refused, {}};
    const auto index = recordIndex(*file, apdu.p1, apdu.p2 & 7, error);
    if (!index)
        return {error, {}};
    const Bytes& record = file->records[*index];
    // A wrong Le returns before the pointer moves, so repeating a "next" read with the right
    // length still gets the same record.
    if (apdu.le && *apdu.le != 256 && *apdu.le != record.size())
        return {sw::exactLength(record.size()), {}};
    recordPointer_ = *index + 1;
    return protect(apdu, file->enciphered, {sw::ok, record});
}

CpuCard::Reply CpuCard::updateRecord(const Apdu& apdu)
{
    Sw error = sw::ok;
    File* file = recordEf(apdu.p2, error);
    if (!file)
        return {error, {}};
    Bytes data;
    if (auto refused = openWrite(apdu, *file, data))
        return {*refused, {}};
    if (data.empty() || data.size() > 0xFF)
        return {sw::wrongLength, {}};
    // On a cyclic file "previous" writes a new newest record over the oldest one.
    if (file->type == FileType::cyclic && (apdu.p2 & 7) == 3 && apdu.p1 == 0)
        return {addRecord(*file, std::move(data)), {}};
    const auto index = recordIndex(*file, apdu.p1, apdu.p2 & 7, error);
    if (!index)
        return {error, {}};
    Bytes& record = file->records[*index];
    if (file->type == FileType::variableRecords) {
        // The old record's bytes are given back by the replacement: with 5 bytes free, a 10-byte
        // record can grow to 15.
        if (file->freeSpace() + record.size() < data.size())
            return {sw::noSpace, {}};
    } else if (data.size() != file->recordLength) {
        return {sw::wrongLength, {}};
    }
    record = std::move(data);
    recordPointer_ = *index + 1;
    return {};
}

CpuCard::Reply CpuCard::appendRecord(const Apdu& apdu)
{
    if (apdu.p1 != 0x00 || (apdu.p2 & 7) != 0)
        return {sw::wrongP1P2, {}};
    Sw error = sw::ok;
    File* file = recordEf(apdu.p2, error);
    if (!file)
        return {error, {}};
    Bytes data;
    if (auto refused = openWrite(apdu, *file, data))
        return {*refused, {}};
    if (data.empty() || data.size() > 0xFF)
        return {sw::wrongLength, {}};
    return {addRecord(*file, std::move(data)), {}};
}

Sw CpuCard::addRecord(File& file, Bytes data)
{
    if (file.type != FileType::variableRecords && data.size() != file.recordLength)
        return sw::wrongLength;
    if (file.type == FileType::cyclic) {
        // The newest record goes in front as record 1 and the others move up by one. With
        // recordCount 3, adding D to C B A leaves D C B.
        file.records.insert(file.records.begin(), std::move(data));
        if (file.records.size() > file.recordCount)
            file.records.pop_back();
        // The pointer belongs to the current EF, so adding to another file must not move it.
        if (&file == ef_)
            recordPointer_ = 1;
        return sw::ok;
    }
    // Fixed record files are limited by their number of records, variable ones by the bytes left.
    const bool full =
        file.type == FileType::fixedRecords ? file.records.size() >= file.recordCount : file.freeSpace() < data.size();
    if (full)
        return sw::noSpace;
    file.records.push_back(std::move(data));
    if (&file == ef_)
        recordPointer_ = file.records.size();
    return sw::ok;
}

CpuCard::Reply CpuCard::verify(const Apdu& apdu)
{
    if (apdu.p1 != 0x00)
        return {sw::wrongP1P2, {}};
    Key* pin = df_->key(key_type::pin, apdu.p2);
    if (!pin)
        return {sw::keyNotFound, {}};
    // Comes before the comparison, so once the tries are used up even the right PIN is refused.
    if (pin->triesLeft() == 0)
        return {sw::blocked, {}};
    // An empty VERIFY only asks for the tries left; it costs none and needs no use right.
    if (apdu.data.empty())
        return {sw::triesLeft(pin->triesLeft()), {}};
    if (!allows(pin->use, status_))
        return {sw::securityStatus, {}};
    // With tries at 33 a wrong PIN leaves 32, and a right one restores 33.
    if (apdu.data != pin->value)
        return {sw::triesLeft(pin->failTry()), {}};
    pin->resetTries();
    // The new status replaces the old one, so it can also be lower than before.
    status_ = pin->post & 0x0F;
    return {};
}

CpuCard::Reply CpuCard::getChallenge(const Apdu& apdu)
{
    // Dropped before the checks, so a malformed request also ends the previous challenge.
    challenge_.reset();
    if (apdu.p1 != 0x00 || apdu.p2 != 0x00)
        return {sw::wrongP1P2, {}};
    // A missing Le compares unequal to both lengths and is refused here, which makes the
    // dereference below valid.
    if (!apdu.data.empty() || (apdu.le != 4u && apdu.le != 8u))
        return {sw::wrongLength, {}};
    challenge_ = randomBytes(*apdu.le);
    return {sw::ok, *challenge_};
}

CpuCard::Reply CpuCard::externalAuthenticate(const Apdu& apdu)
{
    if (apdu.p1 != 0x00)
        return {sw::wrongP1P2, {}};
    if (apdu.data.size() != 8)
        return {sw::wrongLength, {}};
    Key* key = df_->key(key_type::external, apdu.p2);
    if (!key)
        return {sw::keyNotFound, {}};
    if (key->triesLeft() == 0)
        return {sw::blocked, {}};
    if (!allows(key->use, status_))
        return {sw::securityStatus, {}};
    if (!challenge_)
        return {sw::noChallenge, {}};
    Bytes challenge = *challenge_;
    // A 4-byte challenge is filled with zeros to one 8-byte block; an 8-byte one stays as it is.
    challenge.resize(8, 0x00);
    const auto expected = ecbEncrypt(key->value, challenge);
    // A cipher call without a result costs a try just as a wrong answer does.
    if (!expected || *expected != apdu.data)
        return {sw::triesLeft(key->failTry()), {}};
    key->resetTries();
    status_ = key->post & 0x0F;
    return {};
}

// P1 00 enciphers the data with a key of type 30, 01 deciphers it with type 31, 02 MACs it with type 32.
CpuCard::Reply CpuCard::internalAuthenticate(const Apdu& apdu)
{
    static constexpr std::uint8_t kTypes[] = {key_type::internalEncipher, key_type::internalDecipher,
                                              key_type::internalMac};
    if (apdu.p1 > 2)
        return {sw::wrongP1P2, {}};
    // Ciphering needs whole 8-byte blocks, while the MAC takes any length but zero.
    if (apdu.data.empty() || (apdu.p1 < 2 && apdu.data.size() % 8 != 0))
        return {sw::wrongLength, {}};
    const Key* key = df_->key(kTypes[apdu.p1], apdu.p2);
    if (!key)
        return {sw::keyNotFound, {}};
    if (!allows(key->use, status_))
        return {sw::securityStatus, {}};
    if (apdu.p1 == 2) {
        const auto tag = mac(key->value, Block{}, apdu.data);
        if (!tag)
            return {sw::wrongData, {}};
        // Only the first four bytes of the MAC are returned.
        return {sw::ok, Bytes(tag->begin(), tag->begin() + 4)};
    }
    const auto out = apdu.p1 == 0 ? ecbEncrypt(key->value, apdu.data) : ecbDecrypt(key->value, apdu.data);
    if (!out)
        return {sw::wrongData, {}};
    return {sw::ok, *out};
}

}  // namespace sim::cpu
