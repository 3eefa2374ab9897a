/*
 * Handles one client's messages from raw frame to reply and decides whether its connection
 * survives. dispatch parses the frame, separates key-provider answers from commands, checks the
 * login and lets the routing table pick the handler. It returns true to keep the connection and
 * false to have the caller close it. The request, reply and send buffer are members reused from
 * message to message, so one dispatch must finish before the next begins.
 */
#include "session/session_work.hpp"

#include <spdlog/spdlog.h>

#include "config/ini_cfg.hpp"
#include "idcard/idcard_commands.hpp"
#include "keyprovider/provider_call.hpp"
#include "protocol/channel.hpp"
#include "protocol/field_fault.hpp"
#include "protocol/json_members.hpp"
#include "rf/rf_work.hpp"
#include "session/routing_table.hpp"
#include "udp/udp_commands.hpp"

namespace {

// A user name as the log shows it: quoted, escaped, and cut, since the page chooses it.
std::string loggedUserName(const std::string& user)
{
    constexpr std::size_t kShown = 64;
    // The cut counts bytes and can split a UTF-8 character; the replace handler below then
    // substitutes the broken bytes, where the default one would throw.
    const Json shown = user.size() > kShown ? user.substr(0, kShown) + "..." : user;
    return shown.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// The three work objects read the member channel_, since the parameter has been moved from;
// channel_ must therefore be declared before them.
SessionWork::SessionWork(std::shared_ptr<const IniCfg> cfg, std::shared_ptr<Channel> channel, std::string peer) :
    cfg_(std::move(cfg)),
    channel_(std::move(channel)),
    peer_(std::move(peer)),
    rf_(std::make_unique<RfWork>(channel_)),
    udp_(std::make_unique<UdpWork>(channel_)),
    sdtApi_(std::make_unique<SdtApiWork>(channel_))
{
}

SessionWork::~SessionWork() = default;

bool SessionWork::dispatch(std::string_view text, bool isText)
{
    if (!isText)
        return closing("a binary frame");
    if (!parseJson(text, request_))
        return closing("invalid JSON", text.size());

    // A message with an integer imp is never a command: 0 marks a provider's answer, which gets no
    // reply, and other values close the connection.
    if (const Json* impField = findField(request_, "imp", Json::value_t::number_integer)) {
        const std::int32_t imp = lowInt32(*impField);
        if (imp != 0) {
            spdlog::warn("imp {} not support", imp);
            return false;
        }
        // An answer to a key-provider request of this connection's background card command.
        if (!key_provider::resolveProviderResponse(request_, channel_.get()))
            return closingForField(-1);
        return true;
    }

    // The last reply's members serve this one (protocol/json_members.hpp).
    json_members::recycle(reply_);
    if (!reply_.is_object())
        reply_ = Json::object();
    Json& reply = reply_;
    const Json* ack = findField(request_, "ack", Json::value_t::string);
    // Without an ack there is nothing to echo in a reply, so the connection closes instead of
    // answering with an error.
    if (ack == nullptr)
        return closingForField(-1);
    json_members::assignString(json_members::member(reply, "ack"), ack->get_ref<const std::string&>());
    const Json* codeField = findField(request_, "code", Json::value_t::number_integer);
    if (codeField == nullptr)
        return closingForField(-1);
    const GCODE code = lowInt32(*codeField);

    // Only code 0, the login, passes before login. Other codes get an error reply and the
    // connection stays open.
    if (code != 0 && !loggedIn_) {
        setError(reply, ErrorCode::NotLoggedIn);
    } else if (const Route* route = findRoute(code)) {
        // Keeps a fault left by an earlier command from being logged as the reason for this one.
        clearFieldFault();
        const int result = route->handler(*this, code, request_, reply);
        if (result != HandlerResult::Reply) {
            // Tested first, so for these routes even NoReply and Background close the connection,
            // results that other routes may return freely.
            if (route->replyRequired)
                return closingForField(code);
            if (result == HandlerResult::NoReply || result == HandlerResult::Background)
                return true;
            return closingForField(code);
        }
    } else {
        spdlog::warn("gcode {} fail", code);
        setError(reply, ErrorCode::CodeUnavailable);
    }
    const bool sent = sendJson(channel_, reply, sendBuffer_);
    json_members::recycle(reply_);
    // The reply to the last permitted failed login is sent before false closes the connection.
    return sent && failedLogins_ < kLoginAttempts;
}

bool SessionWork::closing(const char* reason, std::size_t bytes) const
{
    // Zero means no size was given. The result is false in either case, so dispatch can log and
    // refuse in one return statement.
    if (bytes == 0)
        spdlog::info("[{}] closed: {}", peer_, reason);
    else
        spdlog::info("[{}] closed: {} ({} bytes)", peer_, reason, bytes);
    return false;
}

bool SessionWork::closingForField(GCODE code) const
{
    // Avoids building the text when it would not be logged. A negative code stands for a fault in
    // the envelope, before any command code was known.
    if (!spdlog::should_log(spdlog::level::info))
        return false;
    std::string reason = code < 0 ? std::string("envelope") : "code " + std::to_string(code);
    const std::string field = describe(lastFieldFault());
    reason += field.empty() ? ": request refused" : ": " + field;
    return closing(reason.c_str());
}

int SessionWork::login(const Json& request, Json& reply)
{
    // A missing or mistyped field closes the connection through dispatch and does not count as a
    // failed attempt. The check also has to precede the lookups below, as operator[] on a const
    // object requires the key to exist.
    if (!hasField(request, "user", Json::value_t::string) || !hasField(request, "pass", Json::value_t::string))
        return HandlerResult::Violation;
    // Byte-for-byte comparisons; the password is never logged.
    const auto& user = request["user"].get_ref<const std::string&>();
    const bool match = user == cfg_->user() && request["pass"].get_ref<const std::string&>() == cfg_->pass();
    if (match) {
        loggedIn_ = true;
        setError(reply, ErrorCode::Ok);
        return HandlerResult::Reply;
    }
    setError(reply, ErrorCode::LoginFailed);
    // Counts over the whole session: a successful login does not reset it, and a failed one does
    // not undo an earlier success.
    ++failedLogins_;
    spdlog::warn("[{}] login failed for user {} ({} of {})", peer_, loggedUserName(user), failedLogins_,
                 kLoginAttempts);
    if (failedLogins_ >= kLoginAttempts)
        spdlog::warn("[{}] closed after {} failed logins", peer_, failedLogins_);
    return HandlerResult::Reply;
}
