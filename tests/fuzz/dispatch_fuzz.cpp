// Any frame text, dispatched by a session that has logged in: no fault, at most one reply, and a
// reply is JSON carrying the frame's ack. Codes that reach a reader, the ID-card library, the
// network or the host's hardware are left out (their fields have their own targets and tests).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>
#include <boost/asio/io_context.hpp>

#include "config/ini_cfg.hpp"
#include "protocol/channel.hpp"
#include "protocol/envelope.hpp"
#include "session/session_work.hpp"

namespace {

class RecordingChannel final : public Channel {
public:
    bool sendText(std::string_view text) override
    {
        frames.emplace_back(text);
        return true;
    }
    bool isOpen() const override { return true; }
    void close() override {}
    boost::asio::io_context& loop() override { return loop_; }

    std::vector<std::string> frames;

private:
    boost::asio::io_context loop_;
};

bool reachesOutside(std::int32_t code)
{
    return code == 2 || (code >= 100 && code <= 198) || (code >= 401 && code <= 404) || (code >= 700 && code <= 798);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto cfg = std::make_shared<IniCfg>("/nonexistent/vorodor.conf");  // the defaults
    // The service's default level: the INFO line of each refused frame would only slow the run.
    static const bool quiet = (spdlog::set_level(spdlog::level::warn), true);
    (void)quiet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json request;
    const bool parsed = parseJson(text, request);
    if (parsed && hasField(request, "code", Json::value_t::number_integer) && reachesOutside(lowInt32(request["code"])))
        return 0;

    auto channel = std::make_shared<RecordingChannel>();
    SessionWork session(cfg, channel);
    const std::string login = R"({"ack": "in", "code": 0, "user": "public", "pass": ")" + cfg->pass() + "\"}";
    if (!session.dispatch(login, true) || !session.loggedIn())
        __builtin_trap();
    channel->frames.clear();

    const bool kept = session.dispatch(text, true);
    if (channel->frames.size() > 1 ||
        (kept && channel->frames.size() != 1 && !hasField(request, "imp", Json::value_t::number_integer)))
        __builtin_trap();
    if (channel->frames.empty())
        return 0;
    Json reply;
    if (!parseJson(channel->frames.front(), reply) || !reply.is_object() || reply["ack"] != request["ack"] ||
        !reply["err"].is_number_integer() || !reply["msg"].is_string())
        __builtin_trap();
    return 0;
}
