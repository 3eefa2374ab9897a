// The RF field of one emulated reader: the scenario's cards, each in or out of the field, and the
// ISO 14443-A air commands and ISO 15693 frames as every card in the field hears them. Thread-safe: a control thread
// may place and remove cards while a reader works.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "sim/field/bytes.hpp"
#include "sim/field/scenario.hpp"
#include "sim/field/type_a_card.hpp"
#include "sim/field/vicinity_card.hpp"

namespace sim {

class Field {
public:
    explicit Field(const Scenario& scenario);

    std::size_t cardCount() const;
    // False for an index outside the scenario. A card entering or leaving the field loses its state;
    // placing a card cancels a departure set with removeAfter.
    bool place(std::size_t index);
    bool remove(std::size_t index);
    // The card leaves the field once it has taken `frames` more memory-card frames (commands and
    // authentications it heard while active; the last one is still answered), so that a host can be
    // caught in the middle of a read or write. 0 removes it now.
    bool removeAfter(std::size_t index, std::size_t frames);
    // Plugs an application into a card (tests and later card models); false for a bad index.
    bool setApplication(std::size_t index, std::unique_ptr<CardApplication> application);
    // Gives a vicinity card of the scenario its tag model; false for a bad index or a Type-A card.
    bool setVicinityCard(std::size_t index, std::unique_ptr<VicinityCard> card);
    // nullopt for a bad index or a card that is not Type-A.
    std::optional<TypeACard::State> state(std::size_t index) const;

    // Every answering card's ATQA, OR-ed as colliding answers arrive.
    std::optional<Atqa> request(bool wakeUp);

    struct Collision {
        LevelBytes bits;   // the answers merged; bits from `collisionBit` on are not reliable
        int collisionBit;  // first bit (LSB first, byte by byte) where answers differ; -1 for none
    };
    // Anticollision at a cascade level: cards ready at that level whose first `knownBits` bits match
    // `known` answer; nullopt when none does.
    std::optional<Collision> anticollision(int level, const LevelBytes& known, int knownBits);
    std::optional<std::uint8_t> select(int level, const LevelBytes& bytes);
    void halt();
    std::optional<Bytes> rats(std::uint8_t parameter);
    std::optional<Bytes> block(std::span<const std::uint8_t> block);
    // What the reader hears back from the vicinity cards after an ISO 15693 request frame, or after
    // an end of frame that moves an inventory to its next slot. Identical answers cannot be told
    // apart on the air, so they count as one.
    struct VicinityAnswer {
        enum class Kind { silent, one, collision };
        Kind kind = Kind::silent;
        Bytes frame;  // the answer with its CRC (kind one)
    };
    VicinityAnswer vicinityRequest(std::span<const std::uint8_t> frame);
    VicinityAnswer vicinityNextSlot();

    // Field off and on again: every card back to idle.
    void powerCycle();

    // The active memory card's answer to a command frame; nullopt when no memory card is active.
    std::optional<MemoryAnswer> memoryCommand(std::span<const std::uint8_t> frame);
    // Mifare Classic authentication of the active card, which the reader firmware runs against the
    // card directly (no Crypto1 on the air); false when it fails or no such card is active.
    bool authenticate(std::uint8_t block, MifareKeyType type, const MifareKey& key, bool nested);
    // Runs `fn` on the memory model of card `index` under the field's lock (tests look into the
    // memory this way); false when the card has none.
    bool withMemoryCard(std::size_t index, const std::function<void(MemoryCard&)>& fn);

private:
    struct Slot {
        std::optional<TypeACard> card;           // empty for a vicinity card
        std::unique_ptr<VicinityCard> vicinity;  // the vicinity card's model, once given
        bool present;
        std::size_t leaveAfter = 0;  // memory-card frames until the card leaves; 0: it stays
    };

    template <typename Fn>
    void forEachTypeA(Fn&& fn);
    template <typename Fn>
    VicinityAnswer collectVicinity(Fn&& fn);
    // Runs a memory-card frame on every present card; a card that took it while active comes closer to
    // leaving when it is set to.
    template <typename Fn>
    void forEachMemoryFrame(Fn&& fn);
    void leave(Slot& slot);

    mutable std::mutex mutex_;
    std::vector<Slot> slots_;
};

}  // namespace sim
