/*
 * Answers codes 401 to 404 with a switch over one reader object, built on first use and kept for
 * later commands. Recognised commands put their outcome in `retval` and share the Ok ending below
 * the switch, so a reader failure shows only as a false `retval`.
 */
#include "idcard/sdt_api_work.hpp"

#include <spdlog/spdlog.h>

#include "idcard/sdt_api.hpp"
#include "idcard/sdt_library.hpp"

namespace {

enum : GCODE {
    kOpen = 401,
    kClose = 402,
    kCardPresent = 403,
    kRead = 404,
};

}  // namespace

SdtApiWork::SdtApiWork(std::shared_ptr<Channel> channel)
    : channel_(std::move(channel))
{
}

SdtApiWork::~SdtApiWork() = default;

SdtApi& SdtApiWork::api()
{
    if (!api_)
        api_ = std::make_unique<SdtApi>(SdtLibrary::shared());
    return *api_;
}

int SdtApiWork::work(GCODE code, const Json& request, Json& reply)
{
    switch (code) {
    case kOpen:
        reply["retval"] = api().open();
        break;
    case kClose:
        reply["retval"] = api().close();
        break;
    case kCardPresent:
        // The type is checked first because get<bool>() throws on a JSON value that is not a
        // boolean.
        if (!hasField(request, "idle", Json::value_t::boolean))
            return HandlerResult::NoReply;
        reply["retval"] = api().cardPresent(request["idle"].get<bool>());
        break;
    case kRead: {
        const bool ok = api().read(reply);
        reply["retval"] = ok;
        break;
    }
    default:
        spdlog::warn("SdtApi gcode {} fail", code);
        setError(reply, ErrorCode::CodeUnavailable);
        // Returns here, since the shared ending would overwrite CodeUnavailable with Ok.
        return HandlerResult::Reply;
    }
    setError(reply, ErrorCode::Ok);
    return HandlerResult::Reply;
}
