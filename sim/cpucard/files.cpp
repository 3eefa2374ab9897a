/*
 * Space accounting and lookups for the card's file tree. A file's footprint counts against its
 * DF's freeSpace in full, whatever it holds so far. Lookups by FID, SFI or key see only a DF's
 * direct children, while findByName descends through nested DFs.
 */
#include "sim/cpucard/files.hpp"

#include <algorithm>

namespace sim::cpu {

std::size_t keyFootprint(const Key& key)
{
    return 6 + key.value.size();
}

std::size_t File::footprint() const
{
    // Capacity is charged up front: 10 records of 23 bytes take 230, even while none is written.
    switch (type) {
        case FileType::fixedRecords:
        case FileType::cyclic:
        case FileType::purse:
            return recordCount * recordLength;
        default:
            return size;
    }
}

std::size_t File::freeSpace() const
{
    std::size_t used = 0;
    if (isDf()) {
        for (const auto& file : children)
            used += file->footprint();
    } else if (type == FileType::keys) {
        for (const auto& k : keys)
            used += keyFootprint(k);
    } else {
        for (const auto& record : records)
            used += record.size();
    }
    // The sizes are unsigned, so without the clamp an overfull file would wrap to a huge free
    // space.
    return used >= size ? 0 : size - used;
}

File* File::child(std::uint16_t id) const
{
    for (const auto& file : children) {
        if (file->fid == id)
            return file.get();
    }
    return nullptr;
}

File* File::childBySfi(std::uint8_t shortId) const
{
    for (const auto& file : children) {
        if (!file->isDf() && file->sfi == shortId)
            return file.get();
    }
    return nullptr;
}

File* File::keyFile() const
{
    for (const auto& file : children) {
        if (file->type == FileType::keys)
            return file.get();
    }
    return nullptr;
}

Key* File::key(std::uint8_t keyType, std::uint8_t id) const
{
    File* file = keyFile();
    if (!file)
        return nullptr;
    // The pointer returned aims into this vector, so adding or removing a key can leave it
    // dangling.
    for (auto& k : file->keys) {
        if (k.type == keyType && k.id == id)
            return &k;
    }
    return nullptr;
}

File* File::findByName(std::span<const std::uint8_t> wanted, bool exact)
{
    if (isDf() && !wanted.empty() && name.size() >= wanted.size() && (!exact || name.size() == wanted.size()) &&
        std::equal(wanted.begin(), wanted.end(), name.begin())) {
        return this;
    }
    for (const auto& file : children) {
        if (!file->isDf())
            continue;
        if (File* found = file->findByName(wanted, exact))
            return found;
    }
    return nullptr;
}

}  // namespace sim::cpu
