// The reader manager of one slot: owns the reader, claims its device type against the other managers
// of the process, hands out the card-protocol objects (each created on first use), and runs the
// find-ID loop that polls for cards and pushes what it finds to the session's connection.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "card/mifare_classic.hpp"
#include "card/page_tag_type_a.hpp"
#include "card/rf_icode_sli.hpp"
#include "card/rf_iso14443a.hpp"
#include "card/rf_iso14443b.hpp"
#include "card/rf_iso15693.hpp"
#include "cpucard/cpu_cos_type_a.hpp"
#include "cpucard/cpu_cos_type_b.hpp"
#include "protocol/envelope.hpp"
#include "reader/driver/rf_reader.hpp"
#include "rf/manager/tag_record.hpp"

class Channel;

class RfReaderOne {
public:
    // What one find-ID loop does; owned by the loop.
    struct FindIdTask {
        std::string ackText;   // empty: event mode; else the request's `ack` as JSON text (reply mode)
        std::int32_t ms = 0;   // poll interval; <= 0: none
        bool pause = false;    // event mode: after each report, wait until resumed
        bool fixIdle = false;  // report a tag once while it stays in the field
    };

    // What one poll covers; each source is polled only when set.
    struct PollConfig {
        struct TypeA {
            std::shared_ptr<RfIso14443A> reader;
            std::int32_t limit = 0;
        } iso14443a;
        struct TypeB {
            std::shared_ptr<RfIso14443B> reader;
            std::int32_t limit = 0;
            std::uint8_t afi = 0;
            std::uint8_t slotsNum = 0;
        } iso14443b;
        struct Vicinity {
            std::shared_ptr<RfIso15693> reader;
            std::int32_t limit = 0;
            std::int32_t afi = 0;  // below 256: only tags of this AFI
            bool nb16Slots = false;
        } iso15693;
    };

    RfReaderOne(std::shared_ptr<Channel> channel, std::uint8_t devType);
    // Stops the loop (waiting for its thread), releases the key-provider requests of the session's
    // connection still waiting, closes the reader and frees its device type.
    virtual ~RfReaderOne();
    RfReaderOne(const RfReaderOne&) = delete;
    RfReaderOne& operator=(const RfReaderOne&) = delete;

    // 1 opened, 0 failed, -1 the device type is in use by another manager.
    int open(bool force);
    void close();

    // Waits for the loop thread to end; a reply-mode request it leaves unanswered is answered here,
    // before the caller's own reply.
    void stopLoop();
    // False (the task is dropped) when no reader is open.
    bool startLoop(std::unique_ptr<FindIdTask> task);
    void resumeLoop();

    // One poll over the configured sources; returns the number of records appended.
    int collectTags(std::vector<TagRecord>& out);

    std::shared_ptr<RfReader> getReader() const { return reader_; }
    // Runs fn on the reader while no poll of the loop is on the wire.
    template <typename Fn>
    auto withReader(Fn&& fn)
    {
        std::lock_guard io(ioMutex_);
        return fn(*reader_);
    }

    void setTypeASource(bool enable, std::int32_t limit);
    void setTypeBSource(bool enable, std::int32_t limit, std::uint8_t afi, std::uint8_t slotsNum);
    void setVicinitySource(bool enable, std::int32_t limit, std::int32_t afi, bool nb16Slots);
    PollConfig pollConfig() const;

    // The card objects of the slot, each created on first use and kept until the manager goes.
    std::shared_ptr<RfIso14443A> getIso14443A();
    std::shared_ptr<RfIso14443B> getIso14443B();
    std::shared_ptr<Dovrel::MifareClassic> getMifareClassic();
    std::shared_ptr<Dovrel::PageTagTypeA> getPageTagTypeA();
    std::shared_ptr<RfIso15693> getIso15693();
    std::shared_ptr<RfIcodeSli> getIcodeSli();
    std::shared_ptr<Dovrel::CpuCosTypeA> getCpuCosTypeA();
    std::shared_ptr<Dovrel::CpuCosTypeB> getCpuCosTypeB();

    // The session's connection, for what card commands send to the page (key-provider requests).
    const std::shared_ptr<Channel>& channel() const { return channel_; }

    // The card object of type Card, made by `make` (returning a shared Card) on first use and kept until
    // the manager goes: the factories of the card groups' objects (getMifareClassic, getPageTagTypeA, ...)
    // are built on it. Runs on the connection's loop thread, like every card command.
    template <class Card, class Make>
    std::shared_ptr<Card> cardObject(Make&& make)
    {
        std::shared_ptr<void>& cached = cardObjects_[std::type_index(typeid(Card))];
        if (!cached)
            cached = std::shared_ptr<Card>(std::forward<Make>(make)());
        return std::static_pointer_cast<Card>(cached);
    }

private:
    void findIdLoop(std::unique_ptr<FindIdTask> task);
    // Sleeps up to ms, or less when the loop is stopped.
    void pauseFor(std::int32_t ms);
    // Between polls that found nothing new: until the field changes on a reader that watches it, else ms.
    void idleUntilNextPoll(std::int32_t ms);
    // The field watch of the reader's family; null for the families that are polled.
    Dovrel::IFieldWatch* fieldWatch() const;
    // Ends the loop's wait on a watched field, once the loop has been told to stop.
    void cancelFieldWait();
    // Waits while paused, until resumed or stopped.
    void waitWhilePaused();
    void wake();

    std::shared_ptr<Channel> channel_;
    std::uint8_t claimedType_ = 0;
    // The reader lock: held by the find-ID loop for its whole run.
    std::mutex lock_;
    std::atomic<bool> running_{false};
    std::atomic<bool> paused_{false};
    // The loop thread has finished its work (or none runs).
    std::atomic<bool> loopEnded_{true};
    // Wakes the loop's sleeps when it is stopped or resumed.
    std::mutex wakeMutex_;
    std::condition_variable wakeCv_;
    // The answer of a reply-mode loop stopped from outside: written by the loop thread as it ends,
    // sent by stopLoop after the join.
    Json stoppedReply_;
    // One exchange sequence on the reader at a time: a poll, or a device command beside the loop.
    std::mutex ioMutex_;
    std::shared_ptr<RfReader> reader_;
    mutable std::mutex pollMutex_;
    PollConfig pollConfig_;
    // The card objects by their type, created on first use.
    std::unordered_map<std::type_index, std::shared_ptr<void>> cardObjects_;
    // Reused by every poll.
    std::vector<Iso14443ACard> typeACards_;
    std::vector<Iso14443BCard> typeBCards_;
    std::vector<Dovrel::Iso15693Tag> vicinityTags_;
    std::thread loopThread_;
};
