/*
 * Plays each reader command to the cards in the field and merges their answers into what the
 * reader would hear. Each scenario card has a slot, whose position is the index callers use.
 * Type-A cards go through request, then anticollision and select per level, and from there either
 * rats and block or the memory-card frames; vicinity cards take requests of their own. Past the
 * constructor, public methods lock the one mutex and the private helpers rely on it being held: it
 * is not recursive, so a helper that locked it again would deadlock.
 */
#include "sim/field/field.hpp"

#include "sim/field/memory_card_factory.hpp"

namespace sim {

namespace {

bool bitAt(const LevelBytes& bytes, int bit)
{
    // Bits count from the lowest of byte 0, so bit 10 is bit 2 of byte 1.
    return (bytes[bit / 8] >> (bit % 8)) & 1;
}

bool sameFirstBits(const LevelBytes& a, const LevelBytes& b, int bits)
{
    for (int i = 0; i < bits; ++i) {
        if (bitAt(a, i) != bitAt(b, i))
            return false;
    }
    return true;
}

}  // namespace

Field::Field(const Scenario& scenario)
{
    // Slots follow the scenario's order and are never erased, so an index stays good for the
    // field's life. A card that is not Type-A gets a slot with neither model and stays silent
    // until setVicinityCard fills it.
    for (const auto& profile : scenario.cards) {
        Slot slot{std::nullopt, nullptr, profile.present};
        if (cardKindInfo(profile.kind).technology == Technology::typeA) {
            const auto identity = identityOf(profile);
            slot.card.emplace(identity, makeApplication(profile), makeMemoryCard(profile, identity));
        }
        slots_.push_back(std::move(slot));
    }
}

std::size_t Field::cardCount() const
{
    std::lock_guard lock(mutex_);
    return slots_.size();
}

bool Field::place(std::size_t index)
{
    std::lock_guard lock(mutex_);
    if (index >= slots_.size())
        return false;
    // Only a card coming in from outside is reset; placing one that is already present keeps its
    // state and just cancels a pending departure.
    if (!slots_[index].present && slots_[index].card)
        slots_[index].card->powerOff();
    if (!slots_[index].present && slots_[index].vicinity)
        slots_[index].vicinity->powerOff(true);
    slots_[index].present = true;
    slots_[index].leaveAfter = 0;
    return true;
}

void Field::leave(Slot& slot)
{
    slot.present = false;
    slot.leaveAfter = 0;
    if (slot.card)
        slot.card->powerOff();
    if (slot.vicinity)
        slot.vicinity->powerOff(true);
}

bool Field::remove(std::size_t index)
{
    std::lock_guard lock(mutex_);
    if (index >= slots_.size())
        return false;
    leave(slots_[index]);
    return true;
}

bool Field::removeAfter(std::size_t index, std::size_t frames)
{
    std::lock_guard lock(mutex_);
    if (index >= slots_.size())
        return false;
    if (frames == 0) {
        leave(slots_[index]);
    } else {
        slots_[index].leaveAfter = frames;
    }
    return true;
}

bool Field::setApplication(std::size_t index, std::unique_ptr<CardApplication> application)
{
    std::lock_guard lock(mutex_);
    if (index >= slots_.size() || !slots_[index].card)
        return false;
    // The identity is copied and the memory taken out first, because emplace destroys the old
    // card. The memory model carries over to the new card; the old card's protocol state does not.
    auto identity = slots_[index].card->identity();
    auto memory = slots_[index].card->releaseMemory();
    slots_[index].card.emplace(std::move(identity), std::move(application), std::move(memory));
    return true;
}

bool Field::setVicinityCard(std::size_t index, std::unique_ptr<VicinityCard> card)
{
    std::lock_guard lock(mutex_);
    if (index >= slots_.size() || slots_[index].card)
        return false;
    slots_[index].vicinity = std::move(card);
    return true;
}

std::optional<TypeACard::State> Field::state(std::size_t index) const
{
    std::lock_guard lock(mutex_);
    if (index >= slots_.size() || !slots_[index].card)
        return std::nullopt;
    return slots_[index].card->state();
}

template <typename Fn>
void Field::forEachTypeA(Fn&& fn)
{
    for (auto& slot : slots_) {
        if (slot.present && slot.card)
            fn(*slot.card);
    }
}

std::optional<Atqa> Field::request(bool wakeUp)
{
    std::lock_guard lock(mutex_);
    std::optional<Atqa> merged;
    forEachTypeA([&](TypeACard& card) {
        const auto atqa = card.onRequest(wakeUp);
        if (!atqa)
            return;
        if (!merged)
            merged = Atqa{0, 0};
        (*merged)[0] |= (*atqa)[0];
        (*merged)[1] |= (*atqa)[1];
    });
    return merged;
}

std::optional<Field::Collision> Field::anticollision(int level, const LevelBytes& known, int knownBits)
{
    std::lock_guard lock(mutex_);
    std::optional<LevelBytes> ones;  // OR of the answers
    LevelBytes zeros{};              // AND of the answers
    forEachTypeA([&](TypeACard& card) {
        if (!card.readyAt(level))
            return;
        const LevelBytes answer = card.level(level);
        if (!sameFirstBits(answer, known, knownBits))
            return;
        if (!ones) {
            ones = answer;
            zeros = answer;
            return;
        }
        for (std::size_t i = 0; i < answer.size(); ++i) {
            (*ones)[i] |= answer[i];
            zeros[i] &= answer[i];
        }
    });
    if (!ones)
        return std::nullopt;
    Collision result{*ones, -1};
    // A bit set in ones but clear in zeros is one where two answers differ. Answers starting with
    // 0x04 and 0x08 give ones 0x0C and zeros 0x00, so the first collision is at bit 2.
    for (int bit = 0; bit < 40; ++bit) {
        if (bitAt(*ones, bit) != bitAt(zeros, bit)) {
            result.collisionBit = bit;
            break;
        }
    }
    return result;
}

std::optional<std::uint8_t> Field::select(int level, const LevelBytes& bytes)
{
    std::lock_guard lock(mutex_);
    std::optional<std::uint8_t> sak;
    forEachTypeA([&](TypeACard& card) {
        // anticollision passes over a card that is not ready at this level, but here the select
        // reaches it as an unexpected frame.
        if (!card.readyAt(level)) {
            card.onUnexpected();
            return;
        }
        if (auto answer = card.onSelect(level, bytes))
            sak = answer;
    });
    return sak;
}

void Field::halt()
{
    std::lock_guard lock(mutex_);
    forEachTypeA([](TypeACard& card) { card.onHalt(); });
}

std::optional<Bytes> Field::rats(std::uint8_t parameter)
{
    std::lock_guard lock(mutex_);
    std::optional<Bytes> ats;
    forEachTypeA([&](TypeACard& card) {
        if (card.state() == TypeACard::State::active)
            ats = card.onRats(parameter);
    });
    return ats;
}

std::optional<Bytes> Field::block(std::span<const std::uint8_t> frame)
{
    std::lock_guard lock(mutex_);
    std::optional<Bytes> answer;
    forEachTypeA([&](TypeACard& card) {
        if (card.state() == TypeACard::State::protocol)
            answer = card.onBlock(frame);
    });
    return answer;
}

template <typename Fn>
Field::VicinityAnswer Field::collectVicinity(Fn&& fn)
{
    VicinityAnswer result;
    for (auto& slot : slots_) {
        if (!slot.present || !slot.vicinity)
            continue;
        auto answer = fn(*slot.vicinity);
        if (!answer)
            continue;
        if (result.kind == VicinityAnswer::Kind::silent) {
            result = {VicinityAnswer::Kind::one, std::move(*answer)};
        } else if (*answer != result.frame) {
            // The first answer stays in frame as the one to compare with. Answers A, A, B go one,
            // one, collision, and nothing leads back from collision, not even a later A.
            result.kind = VicinityAnswer::Kind::collision;
        }
    }
    if (result.kind == VicinityAnswer::Kind::collision)
        result.frame.clear();
    return result;
}

Field::VicinityAnswer Field::vicinityRequest(std::span<const std::uint8_t> frame)
{
    std::lock_guard lock(mutex_);
    return collectVicinity([&](VicinityCard& card) { return card.onRequest(frame); });
}

Field::VicinityAnswer Field::vicinityNextSlot()
{
    std::lock_guard lock(mutex_);
    return collectVicinity([](VicinityCard& card) { return card.onNextSlot(); });
}

void Field::powerCycle()
{
    std::lock_guard lock(mutex_);
    for (auto& slot : slots_) {
        // Cards outside the field are powered off too, while presence and pending departures stay
        // as they were. Vicinity cards get false here but true on entering or leaving the field,
        // which tells the two cases apart.
        if (slot.card)
            slot.card->powerOff();
        if (slot.vicinity)
            slot.vicinity->powerOff(false);
    }
}

template <typename Fn>
void Field::forEachMemoryFrame(Fn&& fn)
{
    for (auto& slot : slots_) {
        if (!slot.present || !slot.card)
            continue;
        // Read before fn runs, as the frame itself may drop the card out of active and must still
        // count. With leaveAfter 2, the first active frame makes it 1 and the second is answered
        // before the card leaves. The test for above 0 comes before the decrement so that a card
        // set to stay does not wrap its count.
        const bool active = slot.card->state() == TypeACard::State::active;
        fn(*slot.card);
        if (active && slot.leaveAfter > 0 && --slot.leaveAfter == 0)
            leave(slot);
    }
}

std::optional<MemoryAnswer> Field::memoryCommand(std::span<const std::uint8_t> frame)
{
    std::lock_guard lock(mutex_);
    std::optional<MemoryAnswer> answer;
    forEachMemoryFrame([&](TypeACard& card) {
        if (auto reply = card.onMemoryCommand(frame))
            answer = std::move(reply);
    });
    return answer;
}

bool Field::authenticate(std::uint8_t block, MifareKeyType type, const MifareKey& key, bool nested)
{
    std::lock_guard lock(mutex_);
    bool done = false;
    forEachMemoryFrame([&](TypeACard& card) {
        if (card.onAuthenticate(block, type, key, nested))
            done = true;
    });
    return done;
}

bool Field::withMemoryCard(std::size_t index, const std::function<void(MemoryCard&)>& fn)
{
    std::lock_guard lock(mutex_);
    if (index >= slots_.size() || !slots_[index].card || !slots_[index].card->memory())
        return false;
    // fn runs with the lock held, so it must not call back into this field or the thread
    // deadlocks.
    fn(*slots_[index].card->memory());
    return true;
}

}  // namespace sim
