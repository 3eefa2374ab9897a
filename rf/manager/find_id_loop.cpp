// The find-ID loop: polls the reader until stopped and reports the tags it finds, as `evt` 117
// events (event mode) or as the one late reply to the request that started it (reply mode). A reader
// that reports its field's changes is not polled again until the field changes.
#include <spdlog/spdlog.h>

#include <algorithm>

#include "protocol/channel.hpp"
#include "rf/manager/rf_reader_one.hpp"
#include "rf/manager/tag_json.hpp"

namespace {

constexpr int kFindIdEvent = 117;
// The longest a wait on a watched field lasts before the loop checks whether it still runs and its
// connection is open; stopping cancels the wait sooner.
constexpr std::int32_t kFieldWaitMs = 2000;

// Drops from cur every tag already in seen.
void dropSeen(std::vector<TagRecord>& cur, const std::vector<TagRecord>& seen)
{
    std::erase_if(cur, [&](const TagRecord& tag) {
        return std::any_of(seen.begin(), seen.end(), [&](const TagRecord& old) { return sameTag(tag, old); });
    });
}

}  // namespace

void RfReaderOne::idleUntilNextPoll(std::int32_t ms)
{
    Dovrel::IFieldWatch* watch = fieldWatch();
    if (watch == nullptr) {
        pauseFor(ms);
        return;
    }
    while (running_.load() && channel_->isOpen()) {
        switch (watch->waitForChange(kFieldWaitMs)) {
            case Dovrel::IFieldWatch::Wait::Changed:
                return;
            case Dovrel::IFieldWatch::Wait::Quiet:
                break;
            case Dovrel::IFieldWatch::Wait::Failed:
                // A reader that cannot be watched is polled again, and fails, after the interval.
                pauseFor(std::max(ms, kFieldWaitMs));
                return;
        }
    }
}

void RfReaderOne::findIdLoop(std::unique_ptr<FindIdTask> task)
{
    struct EndMark {
        std::atomic<bool>& ended;
        ~EndMark() { ended.exchange(true); }
    } endMark{loopEnded_};
    const bool replyMode = !task->ackText.empty();
    Json message = Json::object();
    if (replyMode) {
        Json ack;
        parseJson(task->ackText, ack);
        message["ack"] = std::move(ack);
    } else {
        message["evt"] = kFindIdEvent;
    }

    std::unique_lock readerLock(lock_, std::try_to_lock);
    if (!readerLock.owns_lock()) {
        // A reply-mode request started here is never answered.
        spdlog::error("loop findId rfLock fail");
        running_.exchange(false);
        return;
    }

    std::vector<TagRecord> cur;
    std::vector<TagRecord> seen;
    std::string sendBuffer;
    // A closed connection ends the loop at the next cycle, whether or not a card comes.
    while (running_.load() && channel_->isOpen()) {
        cur.clear();
        if (collectTags(cur) <= 0) {
            if (task->fixIdle)
                seen.clear();
            idleUntilNextPoll(task->ms);
            continue;
        }
        if (task->fixIdle) {
            dropSeen(cur, seen);
            if (cur.empty()) {
                idleUntilNextPoll(task->ms);
                continue;
            }
            seen.insert(seen.end(), cur.begin(), cur.end());
        }
        if (replyMode)
            break;
        paused_.exchange(task->pause);
        tagsToJson(message, cur);
        if (!sendJson(channel_, message, sendBuffer))
            break;
        cur.clear();
        waitWhilePaused();
    }

    const bool stoppedFromOutside = !running_.exchange(false);
    if (replyMode && channel_->isOpen()) {
        setError(message, ErrorCode::Ok);
        tagsToJson(message, cur);
        if (stoppedFromOutside) {
            // The stopper sends it once this thread has ended, so that it goes out before the
            // stopping command's own reply.
            stoppedReply_ = std::move(message);
        } else {
            sendJson(channel_, message, sendBuffer);
        }
    }
}
