/*
 * Routes the ID-card codes through a table of member functions to one lazily created reader object
 * per instance. Each handler stores the reader's outcome in `retval` and reports ErrorCode::Ok
 * even when that outcome is false, so a caller must look at both. Codes not in the table go to
 * unknownCommand.
 */
#include "idcard/idcard_commands.hpp"

#include "idcard/sdt_api.hpp"
#include "idcard/sdt_library.hpp"
#include "protocol/request_fields.hpp"

namespace {

int done(Json& reply, bool retval)
{
    reply["retval"] = retval;
    setError(reply, ErrorCode::Ok);
    return HandlerResult::Reply;
}

}  // namespace

const Command<SdtApiWork::Handler> SdtApiWork::kCommands[] = {
    {401, &SdtApiWork::open},
    {402, &SdtApiWork::close},
    {403, &SdtApiWork::cardPresent},
    {404, &SdtApiWork::read},
};

SdtApiWork::SdtApiWork(std::shared_ptr<Channel> channel) :
    channel_(std::move(channel))
{
}

// Defined here, where SdtApi is a complete type, as the unique_ptr member needs to delete it.
SdtApiWork::~SdtApiWork() = default;

SdtApi& SdtApiWork::api()
{
    if (!api_)
        api_ = std::make_unique<SdtApi>(SdtLibrary::shared());
    return *api_;
}

int SdtApiWork::work(GCODE code, const Json& request, Json& reply)
{
    const auto* command = findCommand(kCommands, code);
    if (command == nullptr)
        return unknownCommand("SdtApi", code, reply);
    return (this->*command->handler)(request, reply);
}

int SdtApiWork::open(const Json&, Json& reply)
{
    return done(reply, api().open());
}

int SdtApiWork::close(const Json&, Json& reply)
{
    return done(reply, api().close());
}

int SdtApiWork::cardPresent(const Json& request, Json& reply)
{
    bool idle = false;
    // An unreadable `idle` ends the command before api() runs, so the reader is neither created
    // nor asked.
    if (!readBool(request, "idle", idle))
        return HandlerResult::NoReply;
    return done(reply, api().cardPresent(idle));
}

int SdtApiWork::read(const Json&, Json& reply)
{
    // A failed read still leaves its text fields and `photo` in the reply as "".
    const bool ok = api().read(reply);
    return done(reply, ok);
}
