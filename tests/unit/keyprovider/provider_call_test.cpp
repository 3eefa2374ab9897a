// The page as key provider: the request a step sends, the answer checks, the time limit, and answers
// bound to the connection their request went out on.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "codec/buffer.hpp"
#include "keyprovider/key_data_fill.hpp"
#include "keyprovider/provider_call.hpp"
#include "tests/unit/protocol/test_channel.hpp"

namespace {

using namespace std::chrono_literals;
using Dovrel::cos_7816::_KeyData;
using Dovrel::cos_7816::ProviderCbType;
namespace cos_err = Dovrel::cos_err;

struct Step {
    std::future<cos_err::SW> status;
    std::string result;
};

// No connection is passed, so the record carries the key name without an installed provider; the
// tests call callProvider directly instead.
_KeyData pageKey(const char* name)
{
    _KeyData key;
    Json reply;
    // The `u` matters for the stored type: a plain int literal would be held as a signed number,
    // while the JSON parser holds non-negative numbers as unsigned.
    const Json object = {{"alg", 3u}, {"param", name}};
    EXPECT_EQ(key_provider::keyDataFill(reply, object, key, nullptr), key_provider::Fill::Ok);
    return key;
}

// One provider step on its own thread, as a background task runs it; `result` holds the buffer after.
std::future<std::pair<cos_err::SW, std::string>> startStep(const std::shared_ptr<Channel>& channel,
                                                           std::chrono::milliseconds wait = 2s)
{
    // The channel is captured by value so that the step shares its ownership while it waits. A
    // future from std::async blocks in its destructor until the thread ends, so a test that
    // returns early still waits for its step.
    return std::async(std::launch::async, [channel, wait] {
        const _KeyData key = pageKey("k1");
        const std::uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        std::string bytes = std::string("\x10\x20", 2);
        // The buffer works on `bytes` itself: what the provider answers replaces the data that was
        // sent, and may be longer. RequestAndAnswer sends two bytes and finds four here
        // afterwards.
        Dovrel::BindBuf buffer(bytes);
        const auto sw = key_provider::callProvider(channel, ProviderCbType::Mac, key, iv, buffer, wait);
        return std::make_pair(sw, bytes);
    });
}

// The `ack` is copied from the request, as that number is how an answer finds its step. `retval`
// holds the status word with its first byte lowest: the default 144 is 0x0090, which reads as 90
// 00, the success status.
Json answer(const Json& request, const char* data, int retval = 144)
{
    return {{"imp", 0}, {"ack", request["ack"]}, {"retval", retval}, {"data", data}};
}

TEST(ProviderCall, RequestAndAnswer)
{
    auto channel = std::make_shared<TestChannel>();
    // The step blocks until it is answered, so it runs on its own thread while the test plays the
    // page.
    auto step = startStep(channel);
    const auto request = channel->nextFrame();
    ASSERT_TRUE(request);
    EXPECT_EQ((*request)["imp"], 0);
    EXPECT_EQ((*request)["type"], 2);
    EXPECT_EQ((*request)["alg"], 3);
    // The key name travels as the hex of its characters: 'k' is 6B and '1' is 31.
    EXPECT_EQ((*request)["param"], "6B31");
    EXPECT_EQ((*request)["iv"], "0102030405060708");
    EXPECT_EQ((*request)["data"], "1020");
    Json reply = answer(*request, "AABBCCDD", 0x8269);
    // True says that the frame was acceptable, not that the step succeeded; here the status it
    // delivers is an error.
    EXPECT_TRUE(key_provider::resolveProviderResponse(reply, channel.get()));
    const auto [sw, bytes] = step.get();
    // 0x8269 is split low byte first, giving 69 and then 82. The data is still handed over with a
    // status other than success.
    EXPECT_EQ(sw, (cos_err::SW{0x69, 0x82}));
    EXPECT_EQ(bytes, std::string("\xAA\xBB\xCC\xDD", 4));
}

TEST(ProviderCall, BadAnswersAndNoAnswer)
{
    auto channel = std::make_shared<TestChannel>();
    // In turn: no `retval`, no `data`, empty `data`, a character that is not hex, and `retval` as
    // text instead of a number.
    for (const Json& bad : {Json{{"data", "00"}}, Json{{"retval", 144}}, Json{{"retval", 144}, {"data", ""}},
                            Json{{"retval", 144}, {"data", "0G"}}, Json{{"retval", "144"}, {"data", "00"}}}) {
        auto step = startStep(channel);
        const auto request = channel->nextFrame();
        ASSERT_TRUE(request);
        Json reply = bad;
        // With the right `ack` the bad answer reaches its step and ends it with ParameterError.
        // Without it the step would run into its time limit and report CommunicationFailed, so the
        // two statuses tell the cases apart.
        reply["ack"] = (*request)["ack"];
        EXPECT_TRUE(key_provider::resolveProviderResponse(reply, channel.get()));
        EXPECT_EQ(step.get().first, cos_err::ParameterError) << bad.dump();
    }
    // The request is taken off the channel but left unanswered, so the step can only end through
    // its shortened limit.
    auto silent = startStep(channel, 200ms);
    ASSERT_TRUE(channel->nextFrame());
    EXPECT_EQ(silent.get().first, cos_err::CommunicationFailed);
    // No `ack` to match: the session closes the connection.
    Json noAck = {{"imp", 0}, {"retval", 144}, {"data", "00"}};
    EXPECT_FALSE(key_provider::resolveProviderResponse(noAck, channel.get()));
    channel->setOpen(false);
    // A step on a closed channel reports the same status as one that got no answer.
    EXPECT_EQ(startStep(channel).get().first, cos_err::CommunicationFailed);
}

TEST(ProviderCall, AnswersFindTheirOwnRequestOnTheirOwnConnection)
{
    auto channel = std::make_shared<TestChannel>();
    auto other = std::make_shared<TestChannel>();
    // The first request is read before the second step starts. Started together, the two threads
    // could send in either order, and it would be unknown which future belongs to which request.
    auto first = startStep(channel);
    const auto firstRequest = channel->nextFrame();
    auto second = startStep(channel);
    const auto secondRequest = channel->nextFrame();
    ASSERT_TRUE(firstRequest && secondRequest);
    // Numbers are handed out consecutively, so this holds only while no other step sends between
    // the two.
    EXPECT_EQ((*secondRequest)["ack"].get<std::uint32_t>(), (*firstRequest)["ack"].get<std::uint32_t>() + 1);

    // Another connection's answer is dropped and wakes nothing.
    Json foreign = answer(*secondRequest, "11");
    EXPECT_TRUE(key_provider::resolveProviderResponse(foreign, other.get()));
    // The short waits in this test must together stay well below the steps' own limit of two
    // seconds; otherwise a step would end by itself and no longer show who woke it.
    EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);

    // The answer to the second wakes the second, not the first.
    Json reply = answer(*secondRequest, "22");
    EXPECT_TRUE(key_provider::resolveProviderResponse(reply, channel.get()));
    EXPECT_EQ(second.get(), std::make_pair(cos_err::Success, std::string("\x22", 1)));
    EXPECT_EQ(first.wait_for(50ms), std::future_status::timeout);

    // Releasing another connection's requests leaves this one waiting; releasing its own ends it.
    key_provider::releasePendingRequests(other.get());
    EXPECT_EQ(first.wait_for(50ms), std::future_status::timeout);
    key_provider::releasePendingRequests(channel.get());
    // A released step ends with ParameterError, which distinguishes it from one whose time ran
    // out.
    EXPECT_EQ(first.get().first, cos_err::ParameterError);

    // Both answered or released: a late answer finds nothing.
    Json late = answer(*firstRequest, "33");
    // An answer whose `ack` matches no waiting step is dropped and still returns true, so being
    // late is not treated like a frame without `ack`.
    EXPECT_TRUE(key_provider::resolveProviderResponse(late, channel.get()));
}

TEST(KeyDataFill, KeyForms)
{
    // `alg` chooses how `param` is read. With 2 it is hex, and the prefix, blanks and dashes are
    // skipped. With 1 it is decimal digits packed two to a byte, an odd count being filled up with
    // F: 12345 becomes 12 34 5F. With 0 the characters are the key. Seventeen bytes are refused in
    // both the hex and the text form, but with different codes: 34 hex digits give 105, 17
    // characters give 112.
    struct Case {
        Json key;
        key_provider::Fill fill;
        int error;
        std::string bytes;
    } cases[] = {
        {{{"alg", 2u}, {"param", "0x00 11-22"}}, key_provider::Fill::Ok, 0, std::string("\x00\x11\x22", 3)},
        {{{"alg", 1u}, {"param", "12345"}}, key_provider::Fill::Ok, 0, std::string("\x12\x34\x5F", 3)},
        {{{"alg", 1u}, {"param", "12a4"}}, key_provider::Fill::Refused, 105, ""},
        {{{"alg", 2u}, {"param", std::string(34, '0')}}, key_provider::Fill::Refused, 105, ""},
        {{{"alg", 0u}, {"param", "name"}}, key_provider::Fill::Ok, 0, "name"},
        {{{"alg", 0u}, {"param", std::string(17, 'x')}}, key_provider::Fill::Refused, 112, ""},
        {{{"alg", -1}, {"param", "00"}}, key_provider::Fill::Malformed, 0, ""},
        {{{"alg", 2u}}, key_provider::Fill::Malformed, 0, ""},
    };
    for (const Case& c : cases) {
        _KeyData key;
        Json reply = Json::object();
        EXPECT_EQ(key_provider::keyDataFill(reply, c.key, key, nullptr), c.fill) << c.key.dump();
        // Zero means that the case makes no claim about `err`. Reading it regardless would add a
        // null entry to the reply.
        if (c.error != 0) {
            EXPECT_EQ(reply["err"], c.error) << c.key.dump();
        }
        if (c.fill == key_provider::Fill::Ok) {
            // Only the first `length` bytes of the key array belong to the key.
            EXPECT_EQ(std::string(key.key.begin(), key.key.begin() + key.length), c.bytes) << c.key.dump();
        }
    }
    // The provider is installed only when asked for with a boolean true and a connection to ask on.
    auto channel = std::make_shared<TestChannel>();
    _KeyData key;
    Json reply;
    key_provider::keyDataFill(reply, {{"alg", 0u}, {"param", "k"}, {"provider", "yes"}}, key, channel);
    EXPECT_FALSE(key.provider);
    key_provider::keyDataFill(reply, {{"alg", 0u}, {"param", "k"}, {"provider", true}}, key, channel);
    EXPECT_TRUE(key.provider);
    // Without `safe` the record is cleared; `safe` without `mac` is malformed.
    EXPECT_EQ(key_provider::safeDataFill(reply, Json::object(), key, channel), key_provider::Fill::Ok);
    // The same record was given a provider and a one-byte key just above, so this shows that old
    // contents are removed and not merely that a new record is empty.
    EXPECT_FALSE(key.provider || key.enc || key.mac || key.length);
    const Json noMac = {{"safe", {{"enc", true}, {"key", {{"alg", 2u}, {"param", "00"}}}}}};
    EXPECT_EQ(key_provider::safeDataFill(reply, noMac, key, channel), key_provider::Fill::Malformed);
}

}  // namespace
