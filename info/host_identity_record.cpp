#include "info/host_identity_record.hpp"

#include <openssl/sha.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/text_encoding.hpp"

namespace {

using platform::DmiField;

// Up to three adapters follow a processor path, four when there is none.
constexpr int kPathCountLimit = 3;
constexpr std::size_t kMacSlots = 3;

struct TextSlot {
    DmiField field;
    std::optional<DmiField> fallback;
    std::size_t offset;
};

// In reading order: each read that succeeds becomes the working text for the slots after it.
constexpr TextSlot kTextSlots[] = {
    {DmiField::BoardSerial, std::nullopt, HostIdentityLayout::BoardSerial},
    {DmiField::ProductUuid, std::nullopt, HostIdentityLayout::ProductUuid},
    {DmiField::ProductSerial, DmiField::BiosSerial, HostIdentityLayout::ProductSerial},
};

// The text as UTF-16LE storage. Sysfs paths are ASCII; should a path ever hold malformed UTF-8, its
// bytes are widened one by one rather than dropped, so the digest still covers them.
std::string utf16LeStorage(const std::string& text)
{
    std::string storage;
    if (Dovrel::utf8ToUtf16Be(text, storage)) {
        for (std::size_t i = 0; i + 1 < storage.size(); i += 2)
            std::swap(storage[i], storage[i + 1]);
        return storage;
    }
    storage.clear();
    for (const char c : text) {
        storage += c;
        storage += '\0';
    }
    return storage;
}

std::string devicePathText(const platform::IHostIdentitySources& sources,
                           const std::vector<platform::NetworkAdapter>& adapters)
{
    std::string text;
    int count = 0;
    if (const auto processor = sources.processorPath()) {
        text = *processor;
        ++count;
    }
    for (const auto& adapter : adapters) {
        text += adapter.devicePath;
        if (++count > kPathCountLimit)
            break;
    }
    return text;
}

void putWord(HostIdentityRecord& record, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        record[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void putText(HostIdentityRecord& record, std::size_t offset, std::string_view text)
{
    const auto length = std::min(text.size(), HostIdentityLayout::TextSize);
    std::copy_n(text.begin(), length, record.begin() + offset);
}

}  // namespace

bool buildHostIdentityRecord(const platform::IHostIdentitySources& sources, HostIdentityRecord& record)
{
    record.fill(0);
    const auto adapters = sources.pciNetworkAdapters();
    const std::string pathText = devicePathText(sources, adapters);

    // Only the first L bytes of the UTF-16 storage, L being its count of code units: the first half.
    const auto storage = utf16LeStorage(pathText);
    if (!SHA1(reinterpret_cast<const unsigned char*>(storage.data()), storage.size() / 2,
              record.data() + HostIdentityLayout::PathDigest))
        return false;

    std::size_t slot = 0;
    for (const auto& adapter : adapters) {
        if (slot == kMacSlots)
            break;
        if (const auto mac = sources.permanentAddress(adapter.interfaceName))
            std::copy(mac->begin(), mac->end(), record.begin() + HostIdentityLayout::Macs + 6 * slot++);
    }

    const auto words = sources.cpuid();
    for (std::size_t i = 0; i < 4; ++i)
        putWord(record, HostIdentityLayout::Leaf0 + 4 * i, words.leaf0[i]);
    putWord(record, HostIdentityLayout::Leaf1Eax, words.leaf1Eax);
    putWord(record, HostIdentityLayout::Leaf1Edx, words.leaf1Edx);

    std::string working = pathText;
    for (const auto& textSlot : kTextSlots) {
        auto text = sources.dmiText(textSlot.field);
        if (!text && textSlot.fallback)
            text = sources.dmiText(*textSlot.fallback);
        if (text)
            working = std::move(*text);
        putText(record, textSlot.offset, working);
    }

    return SHA256(record.data(), HostIdentityLayout::RecordDigest, record.data() + HostIdentityLayout::RecordDigest) !=
           nullptr;
}
