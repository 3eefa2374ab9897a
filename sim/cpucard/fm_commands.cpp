// FM COS personalisation: ERASE DF, CREATE FILE (DF, EFs, key file, purse files) and WRITE KEY.
#include <algorithm>

#include "sim/cpucard/cpu_card.hpp"

namespace sim::cpu {

namespace {

constexpr std::uint8_t kAddKey = 0x01;

bool knownEfType(std::uint8_t type)
{
    switch (static_cast<FileType>(type)) {
        case FileType::binary:
        case FileType::fixedRecords:
        case FileType::variableRecords:
        case FileType::cyclic:
        case FileType::purse:
        case FileType::keys:
            return true;
        default:
            return false;
    }
}

// The two protection bytes of CREATE EF. With the first at FF, bit 7 of the second clear asks a MAC on
// reads and packs both key ids in two bits each; set, it carries the write key id alone. Otherwise the
// first carries the read key id and the second the write key id. Ids are stored complemented.
void decodeProtection(File& file, std::uint8_t p10, std::uint8_t p11)
{
    const auto low = [](std::uint8_t b) { return static_cast<std::uint8_t>(~b & 0x0F); };
    if (p10 != 0xFF) {
        file.readMac = (p10 & 0x80) == 0;
        file.readKeyId = low(p10);
        file.writeKeyId = low(p11);
    } else if ((p11 & 0x80) == 0) {
        file.readMac = true;
        file.readKeyId = low(p11) >> 2;
        file.writeKeyId = low(p11) & 3;
    } else {
        file.writeKeyId = low(p11);
    }
}

bool validKeyLength(std::uint8_t type, std::size_t length)
{
    if (type == key_type::pin)
        return length >= 2 && length <= 6;
    return length == 8 || length == 16;
}

}  // namespace

CpuCard::Reply CpuCard::eraseDf(const Apdu& apdu)
{
    if (apdu.p1 != 0x00 || apdu.p2 != 0x00)
        return {sw::wrongP1P2, {}};
    if (!apdu.data.empty())
        return {sw::wrongLength, {}};
    if (!allows(df_->writeRight, status_))
        return {sw::securityStatus, {}};
    df_->children.clear();
    ef_ = nullptr;
    recordPointer_ = 0;
    return {};
}

CpuCard::Reply CpuCard::createFile(const Apdu& apdu)
{
    if (apdu.data.empty())
        return {sw::wrongLength, {}};
    if (!allows(df_->readRight, status_))
        return {sw::securityStatus, {}};
    const std::uint16_t fid = static_cast<std::uint16_t>(apdu.p1 << 8 | apdu.p2);
    if (fid == 0x3F00 || fid == 0xFFFF)
        return {sw::wrongP1P2, {}};
    if (df_->child(fid))
        return {sw::exists, {}};
    if (apdu.data[0] == static_cast<std::uint8_t>(FileType::df))
        return createDf(apdu);

    const auto& d = apdu.data;
    if (d.size() != 7)
        return {sw::wrongLength, {}};
    const std::uint8_t type = d[0] & 0x3F;
    if (!knownEfType(type))
        return {sw::wrongData, {}};
    auto file = std::make_unique<File>();
    file->type = static_cast<FileType>(type);
    file->fid = fid;
    file->parent = df_;
    file->writeMac = (d[0] & 0x80) != 0;
    file->enciphered = (d[0] & 0x40) != 0;
    file->readRight = d[3];
    file->writeRight = d[4];
    switch (file->type) {
        case FileType::purse:
            if (fid != static_cast<std::uint16_t>(PurseKind::ed) && fid != static_cast<std::uint16_t>(PurseKind::ep)) {
                return {sw::wrongP1P2, {}};
            }
            file->recordCount = d[1];
            file->recordLength = d[2];
            file->logSfi = d[6] & 0x1F;
            break;
        case FileType::fixedRecords:
        case FileType::cyclic:
            if (d[1] == 0 || d[2] == 0)
                return {sw::wrongData, {}};
            file->recordCount = d[1];
            file->recordLength = d[2];
            break;
        default:
            file->size = static_cast<std::size_t>(d[1] << 8 | d[2]);
            break;
    }
    if (file->type == FileType::keys && df_->keyFile())
        return {sw::exists, {}};
    if (file->type != FileType::purse) {
        file->sfi = fid & 0x1F;
        decodeProtection(*file, d[5], d[6]);
    }
    if (file->footprint() > df_->freeSpace())
        return {sw::noSpace, {}};
    file->data.assign(file->type == FileType::binary ? file->size : 0, 0x00);
    df_->children.push_back(std::move(file));
    return {};
}

// 38, space (2), create right, erase right, SFI for the FCI, FF FF, DF name (up to 16 bytes). The new
// DF becomes the current one, so that its files can follow at once.
CpuCard::Reply CpuCard::createDf(const Apdu& apdu)
{
    const auto& d = apdu.data;
    if (d.size() < 8 || d.size() > 8 + 16)
        return {sw::wrongLength, {}};
    const std::uint16_t fid = static_cast<std::uint16_t>(apdu.p1 << 8 | apdu.p2);
    Bytes name(d.begin() + 8, d.end());
    if (!name.empty() && mf_->findByName(name, true))
        return {sw::exists, {}};
    auto df = std::make_unique<File>();
    df->type = FileType::df;
    df->fid = fid;
    df->parent = df_;
    df->size = static_cast<std::size_t>(d[1] << 8 | d[2]);
    df->readRight = d[3];
    df->writeRight = d[4];
    df->sfi = d[5];
    df->name = std::move(name);
    if (df->size > df_->freeSpace())
        return {sw::noSpace, {}};
    File* created = df.get();
    df_->children.push_back(std::move(df));
    enterDf(created);
    return {};
}

// P1 01 adds the key P2 (the key file's add right and protection apply); another P1 is the type of the
// key P2 to replace (its change right and protection apply). Data: key type byte (bit 7: replacing it
// needs a MAC, bit 6: the value enciphered), use right, change right, post state or version, tries or
// algorithm, the value. Line protection runs with the line-protection key the key file names.
CpuCard::Reply CpuCard::writeKey(const Apdu& apdu)
{
    File* keys = df_->keyFile();
    if (!keys)
        return {sw::fileNotFound, {}};
    Key* old = nullptr;
    bool macRequired = keys->writeMac;
    bool enciphered = keys->enciphered;
    if (apdu.p1 == kAddKey) {
        if (!allows(keys->writeRight, status_))
            return {sw::securityStatus, {}};
    } else {
        old = df_->key(apdu.p1 & 0x3F, apdu.p2);
        if (!old)
            return {sw::keyNotFound, {}};
        if (!allows(old->change, status_))
            return {sw::securityStatus, {}};
        macRequired = old->macProtected;
        enciphered = old->encProtected;
    }
    Bytes d;
    const Key* line = apdu.secured() ? lineKey(keys->writeKeyId) : nullptr;
    if (auto refused = unprotect(apdu, line, macRequired || enciphered, enciphered && apdu.secured(), d)) {
        return {*refused, {}};
    }
    if (d.size() < 6)
        return {sw::wrongLength, {}};
    Key key;
    key.type = d[0] & 0x3F;
    key.id = apdu.p2;
    key.macProtected = (d[0] & 0x80) != 0;
    key.encProtected = (d[0] & 0x40) != 0;
    key.use = d[1];
    key.change = d[2];
    key.post = d[3];
    key.tries = d[4];
    key.value.assign(d.begin() + 5, d.end());
    if (!validKeyLength(key.type, key.value.size()))
        return {sw::wrongData, {}};
    if (old && key.type != old->type)
        return {sw::wrongData, {}};
    if (!old && df_->key(key.type, key.id))
        return {sw::exists, {}};
    const std::size_t freed = old ? keyFootprint(*old) : 0;
    if (keys->freeSpace() + freed < keyFootprint(key))
        return {sw::noSpace, {}};
    if (old) {
        *old = std::move(key);
    } else {
        keys->keys.push_back(std::move(key));
    }
    return {};
}

}  // namespace sim::cpu
