// A Mifare Classic 1K or 4K card: 16 or 40 sectors, keys A and B and the access conditions of every
// sector trailer, the read-only manufacturer block, and the READ, WRITE and value commands once a
// sector is authenticated. Crypto1 is left out: the reader firmware authenticates against the card
// directly and the frames are taken as they are once decrypted.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/field/memory_card.hpp"
#include "sim/memcards/mifare_access.hpp"
#include "sim/memcards/presets.hpp"

namespace sim {

class MifareClassicCard : public MemoryCard {
public:
    enum class Size { k1, k4 };

    // Block 0 gets the UID (with its BCC for 4 bytes), the SAK, the ATQA and manufacturer data; every
    // sector trailer the transport keys FF..FF and the access bytes FF 07 80 69; then the preset.
    MifareClassicCard(Size size, std::span<const std::uint8_t> uid, std::uint8_t sak, std::array<std::uint8_t, 2> atqa,
                      const MifareClassicPreset& preset);

    MemoryAnswer command(std::span<const std::uint8_t> frame) override;
    bool authenticate(std::uint8_t block, MifareKeyType type, const MifareKey& key, bool nested) override;
    void deactivate() override;

    int blockCount() const { return static_cast<int>(blocks_.size()); }
    // The stored block, keys included.
    const MifareBlock& block(int number) const { return blocks_[static_cast<std::size_t>(number)]; }

private:
    enum class Pending { none, write, increment, decrement, restore };
    struct Session {
        int sector;
        MifareKeyType key;
    };

    // Whether the authenticated key is among `keys` for a block of the authenticated sector. Key B
    // stops opening anything in a sector whose key B may be read.
    bool allows(int block, mifare::Keys keys) const;
    std::optional<std::array<std::uint8_t, 4>> conditions(int sector) const;
    // `group` holds the access conditions of the block's group in the authenticated sector.
    MemoryAnswer read(int block, std::uint8_t group) const;
    MemoryAnswer startWrite(int block, std::uint8_t group);
    MemoryAnswer startValueOperation(Pending operation, int block, std::uint8_t group);
    MemoryAnswer transfer(int block, std::uint8_t group);
    // The second part of a WRITE or a value operation.
    MemoryAnswer finishPending(std::span<const std::uint8_t> frame);
    void writeTrailer(int block, std::uint8_t group, std::span<const std::uint8_t> data);

    std::vector<MifareBlock> blocks_;
    std::optional<Session> session_;
    Pending pending_ = Pending::none;
    int pendingBlock_ = 0;
    std::optional<MifareBlock> valueBuffer_;  // the result of the last increment, decrement or restore
};

}  // namespace sim
