/*
 * Opens one reader under a process-wide claim on its device type, starts and stops the thread that
 * polls it, and gathers the tags of one poll. The loop is steered through the atomics running_ and
 * paused_, each change followed by wake(), and through a repeated cancel when the reader watches
 * its field. withReader and collectTags share ioMutex_, so an open or close never overlaps a poll.
 * A successful open must come before startLoop, which refuses to run without a claim.
 */
#include "rf/manager/rf_reader_one.hpp"

#include <spdlog/spdlog.h>

#include <chrono>
#include <system_error>

#include "card/rf_mifare_classic.hpp"
#include "card/rf_page_tag_type_a.hpp"
#include "keyprovider/provider_call.hpp"
#include "rf/manager/device_registry.hpp"

namespace {

// How long an open waits for another manager to give up the same device type.
constexpr auto kClaimRetryPause = std::chrono::milliseconds(300);

}  // namespace

RfReaderOne::RfReaderOne(std::shared_ptr<Channel> channel, std::uint8_t devType) :
    channel_(std::move(channel)),
    reader_(std::make_shared<RfReader>())
{
    reader_->createDriver(devType);
}

RfReaderOne::~RfReaderOne()
{
    // The loop goes first: its thread works on members of this object and must be gone before they
    // are.
    stopLoop();
    // A background command of this session would otherwise wait out its provider's time on a reader
    // that is going; other sessions' requests are theirs.
    key_provider::releasePendingRequests(channel_.get());
    close();
}

int RfReaderOne::open(bool force)
{
    DeviceRegistry& registry = deviceRegistry();
    std::unique_lock lock(registry.mutex);
    // With nothing claimed, claimedType_ is 0, so this clears entry 0 and leaves the other types
    // alone.
    registry.inUse[claimedType_] = false;
    // The old claim is gone: a failed open must not release a claim another manager makes meanwhile.
    claimedType_ = 0;
    // The registry stays locked during the probe, so opens by different managers take turns. This
    // fixes the lock order as registry, then ioMutex_: code run inside withReader must not take
    // the registry mutex.
    if (!withReader([force](RfReader& reader) { return reader.openWithProbe(force); })) {
        const RfReader::OpenFailureNote& failure = reader_->openFailure();
        spdlog::info("reader open failed ({}): {}", failure.where, Dovrel::openFailureText(failure.cause));
        return 0;
    }
    claimedType_ = reader_->devType;
    if (registry.inUse[claimedType_]) {
        // The holder needs this mutex to give up its claim in close(), so it must be free during
        // the pause. There is one retry; if the type is still taken, the reader just opened is
        // closed again and the caller gets -1.
        lock.unlock();
        std::this_thread::sleep_for(kClaimRetryPause);
        lock.lock();
        if (registry.inUse[claimedType_]) {
            lock.unlock();
            withReader([](RfReader& reader) { reader.close(); });
            claimedType_ = 0;
            spdlog::info("reader open failed ({}): busy in another session", reader_->typeName());
            return -1;
        }
    }
    // Set under the same lock hold as the last check, so two managers cannot both claim the type.
    registry.inUse[claimedType_] = true;
    return 1;
}

void RfReaderOne::close()
{
    {
        DeviceRegistry& registry = deviceRegistry();
        std::lock_guard lock(registry.mutex);
        registry.inUse[claimedType_] = false;
        claimedType_ = 0;
    }
    withReader([](RfReader& reader) { reader.close(); });
}

void RfReaderOne::wake()
{
    // Taking the mutex orders the flag change before a sleeper's next check: no wake-up is lost.
    {
        std::lock_guard lock(wakeMutex_);
    }
    wakeCv_.notify_all();
}

Dovrel::IFieldWatch* RfReaderOne::fieldWatch() const
{
    Dovrel::IReaderFamily* family = reader_->family();
    return family != nullptr ? family->fieldWatch() : nullptr;
}

void RfReaderOne::cancelFieldWait()
{
    Dovrel::IFieldWatch* watch = fieldWatch();
    if (watch == nullptr)
        return;
    // A cancel that comes before the loop's wait has begun is lost: it is repeated until the loop ends.
    constexpr auto kCancelRepeat = std::chrono::milliseconds(20);
    // The way out is the loop thread setting loopEnded_ as it finishes; a loop exit that skipped
    // it would keep this repeating and the join would never be reached.
    while (!loopEnded_.load()) {
        watch->cancelWait();
        std::this_thread::sleep_for(kCancelRepeat);
    }
}

void RfReaderOne::stopLoop()
{
    // If running_ was already false there is nothing to wake, but a finished thread is still
    // joined below. Not for the loop thread itself, which cannot join itself.
    if (running_.exchange(false)) {
        wake();
        cancelFieldWait();
    }
    // The thread ends within one poll; waiting for it keeps it from outliving the manager.
    if (loopThread_.joinable())
        loopThread_.join();
    if (!stoppedReply_.is_null()) {
        std::string text;
        sendJson(channel_, stoppedReply_, text);
        stoppedReply_ = nullptr;
    }
}

bool RfReaderOne::startLoop(std::unique_ptr<FindIdTask> task)
{
    // Needed even after a loop that has finished: assigning a new thread to a std::thread that is
    // still joinable terminates the process.
    stopLoop();
    if (claimedType_ == 0)
        return false;
    // Both flags are set before the thread exists, so the loop cannot start, find running_ false
    // and leave at once.
    running_.exchange(true);
    loopEnded_.exchange(false);
    try {
        loopThread_ = std::thread(&RfReaderOne::findIdLoop, this, std::move(task));
    } catch (const std::system_error& error) {
        spdlog::error("loop findId start fail: {}", error.what());
        // No thread was started, so the flags go back to the idle state and a later stopLoop has
        // nothing to wake or cancel.
        running_.exchange(false);
        loopEnded_.exchange(true);
        return false;
    }
    return true;
}

void RfReaderOne::resumeLoop()
{
    // The flag changes before the wake-up; the other way round a sleeper could check the old value
    // and sleep on until its next recheck.
    paused_.exchange(false);
    wake();
}

void RfReaderOne::pauseFor(std::int32_t ms)
{
    if (ms <= 0)
        return;
    std::unique_lock lock(wakeMutex_);
    // A resume notifies the same condition variable, but the predicate looks at running_ alone, so
    // the rest of the interval is still slept.
    wakeCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !running_.load(); });
}

void RfReaderOne::waitWhilePaused()
{
    // The time-out only bounds each wait; resume and stop wake it at once.
    constexpr auto kRecheck = std::chrono::seconds(1);
    std::unique_lock lock(wakeMutex_);
    while (paused_.load() && running_.load()) {
        wakeCv_.wait_for(lock, kRecheck, [this] { return !paused_.load() || !running_.load(); });
    }
}

void RfReaderOne::setTypeASource(bool enable, std::int32_t limit)
{
    // Fetched before pollMutex_ is taken, so creating the object does not hold up a reader of the
    // configuration. Disabling stores null, which collectTags skips; the card object stays cached.
    auto source = enable ? getIso14443A() : nullptr;
    std::lock_guard lock(pollMutex_);
    pollConfig_.iso14443a = {std::move(source), limit};
}

void RfReaderOne::setTypeBSource(bool enable, std::int32_t limit, std::uint8_t afi, std::uint8_t slotsNum)
{
    auto source = enable ? getIso14443B() : nullptr;
    std::lock_guard lock(pollMutex_);
    pollConfig_.iso14443b = {std::move(source), limit, afi, slotsNum};
}

void RfReaderOne::setVicinitySource(bool enable, std::int32_t limit, std::int32_t afi, bool nb16Slots)
{
    auto source = enable ? getIso15693() : nullptr;
    std::lock_guard lock(pollMutex_);
    pollConfig_.iso15693 = {std::move(source), limit, afi, nb16Slots};
}

RfReaderOne::PollConfig RfReaderOne::pollConfig() const
{
    std::lock_guard lock(pollMutex_);
    // A copy, whose shared pointers keep the sources alive for a poll even if they are switched
    // off meanwhile.
    return pollConfig_;
}

std::shared_ptr<RfIso14443A> RfReaderOne::getIso14443A()
{
    return cardObject<RfIso14443A>([this] { return std::make_shared<RfIso14443A>(reader_); });
}

std::shared_ptr<RfIso14443B> RfReaderOne::getIso14443B()
{
    return cardObject<RfIso14443B>([this] { return std::make_shared<RfIso14443B>(reader_); });
}

std::shared_ptr<Dovrel::CpuCosTypeA> RfReaderOne::getCpuCosTypeA()
{
    // getIso14443A may insert into cardObjects_ while cardObject holds a reference to this type's
    // entry. That works because an unordered_map keeps references to its elements valid when it
    // rehashes.
    return cardObject<Dovrel::CpuCosTypeA>([this] { return std::make_shared<Dovrel::CpuCosTypeA>(getIso14443A()); });
}

std::shared_ptr<Dovrel::CpuCosTypeB> RfReaderOne::getCpuCosTypeB()
{
    return cardObject<Dovrel::CpuCosTypeB>([this] { return std::make_shared<Dovrel::CpuCosTypeB>(getIso14443B()); });
}

std::shared_ptr<Dovrel::MifareClassic> RfReaderOne::getMifareClassic()
{
    return cardObject<Dovrel::MifareClassic>([this] {
        return std::make_shared<Dovrel::MifareClassic>(std::make_shared<RfMifareClassic>(getIso14443A(), reader_));
    });
}

std::shared_ptr<Dovrel::PageTagTypeA> RfReaderOne::getPageTagTypeA()
{
    return cardObject<Dovrel::PageTagTypeA>([this] {
        return std::make_shared<Dovrel::PageTagTypeA>(std::make_shared<RfPageTagTypeA>(getIso14443A(), reader_));
    });
}

std::shared_ptr<RfIso15693> RfReaderOne::getIso15693()
{
    return cardObject<RfIso15693>([this] { return std::make_shared<RfIso15693>(reader_); });
}

std::shared_ptr<RfIcodeSli> RfReaderOne::getIcodeSli()
{
    return cardObject<RfIcodeSli>([this] { return std::make_shared<RfIcodeSli>(getIso15693()); });
}

int RfReaderOne::collectTags(std::vector<TagRecord>& out)
{
    const PollConfig config = pollConfig();
    // out may already hold records, and the result counts the new ones: 3 before and 5 after gives
    // 2.
    const std::size_t before = out.size();
    std::lock_guard io(ioMutex_);
    // A source whose card layer fails counts as no tags from it.
    if (config.iso14443a.reader) {
        typeACards_.clear();
        // A result of 0 or below adds nothing, whatever the vector then holds. The vector is a
        // member reused between polls, hence the clear, and ioMutex_ guards it.
        if (config.iso14443a.reader->findCards(typeACards_, config.iso14443a.limit) > 0) {
            for (const auto& card : typeACards_)
                out.push_back(TagRecord::fromTypeA(card));
        }
    }
    if (config.iso14443b.reader) {
        typeBCards_.clear();
        const auto& b = config.iso14443b;
        if (b.reader->findCards(typeBCards_, b.limit, b.afi, b.slotsNum) > 0) {
            for (const auto& card : typeBCards_)
                out.push_back(TagRecord::fromTypeB(card));
        }
    }
    if (config.iso15693.reader) {
        vicinityTags_.clear();
        const auto& v = config.iso15693;
        if (v.reader->inventory(vicinityTags_, v.limit, v.afi, v.nb16Slots) > 0) {
            for (const auto& tag : vicinityTags_)
                out.push_back(TagRecord::fromIso15693(tag));
        }
    }
    return static_cast<int>(out.size() - before);
}
