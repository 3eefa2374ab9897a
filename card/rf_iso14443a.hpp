// ISO 14443-A on whatever reader is attached: finds, selects, activates, halts and deselects cards
// and carries ISO 14443-4 frames, with each family's own card commands.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "card/iiso14443a_reader.hpp"
#include "reader/driver/rf_reader.hpp"
#include "reader/family/cascade_levels.hpp"
#include "reader/family/type_a_commands.hpp"

class RfIso14443A : public Dovrel::IIso14443AReader {
public:
    explicit RfIso14443A(std::shared_ptr<RfReader> reader);
    RfIso14443A(const RfIso14443A&) = delete;
    RfIso14443A& operator=(const RfIso14443A&) = delete;

    int findCards(std::vector<Iso14443ACard>& cards, int maxCount) override;
    bool select(const std::uint8_t* uid, int uidLen, bool rats, Dovrel::IBuffer& ats) override;
    bool activate(Iso14443ACard& card, bool rats, Dovrel::IBuffer& ats) override;
    bool transmit(const std::uint8_t* frame, std::uint16_t len, Dovrel::IBuffer& response) override;
    void deselect() override;

    // 1 while an ISO 14443-4 connection opened here is up.
    std::uint8_t active() const { return active_; }
    // The first UID bytes of the card last found; after a select by UID, its first cascade level.
    const Dovrel::LevelBytes& currentUid4() const { return currentUid4_; }

private:
    // The protocol switch every operation starts with; the finding operations also forget the
    // authenticated sector and end an open ISO 14443-4 connection. Null when the reader cannot
    // switch or has no family driver.
    Dovrel::ITypeACommands* prepare(bool finding);
    // The ISO 14443-A steps of the reader's family; null without them.
    Dovrel::ITypeACommands* typeACommands() const;

    std::shared_ptr<RfReader> reader_;
    std::uint8_t active_ = 0;
    Dovrel::LevelBytes currentUid4_{};
};
