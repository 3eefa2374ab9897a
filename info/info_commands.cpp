/*
 * Answers the version, host identity and network interface questions. work() finds the handler by
 * code in a table, and the handler fills the reply and sets its error code. The handlers keep no
 * state between requests and ignore the request's content; an unlisted code goes to
 * unknownCommand.
 */
#include "info/info_commands.hpp"

#include <spdlog/spdlog.h>

#include "info/host_identity_digests.hpp"
#include "platform/host_identity_sources.hpp"
#include "platform/network_interfaces.hpp"
#include "protocol/command_table.hpp"
#include "vorodor/version.hpp"

namespace {

int versionCommand(const Json&, Json& reply)
{
    reply["ver"] = vorodor::kVersionNumber;
    reply["version"] = vorodor::kVersionText;
    reply["build"] = vorodor::kBuildText;
    setError(reply, ErrorCode::Ok);
    return HandlerResult::Reply;
}

int hostIdentityCommand(const Json&, Json& reply)
{
    // Rebuilt from the hardware on every request: nothing is cached.
    const auto sources = platform::systemHostIdentitySources();
    HostIdentityDigests digests;
    if (!hostIdentityDigests(*sources, digests)) {
        // Never reported as success: zeros would be a wrong fingerprint that looks valid.
        spdlog::error("host identity digest fail");
        // The reply then carries the error without `sha256` or `md5`, as those are set only after
        // success.
        setError(reply, ErrorCode::InternalError);
        return HandlerResult::Reply;
    }
    reply["sha256"] = digests.sha256;
    reply["md5"] = digests.md5;
    setError(reply, ErrorCode::Ok);
    return HandlerResult::Reply;
}

int interfacesCommand(const Json&, Json& reply)
{
    // Starts as an explicit array so that a machine with no interfaces answers [] and not null,
    // which a default Json would give.
    Json list = Json::array();
    for (const auto& item : platform::listNetworkInterfaces())
        list.push_back(
            {{"idx", item.index}, {"name", item.name}, {"mac", item.mac}, {"ip", item.ip}, {"mask", item.mask}});
    reply["retval"] = std::move(list);
    setError(reply, ErrorCode::Ok);
    return HandlerResult::Reply;
}

// Handlers here are free functions with one signature, so a new command needs only a function and
// a row with its own code.
const Command<int (*)(const Json&, Json&)> kCommands[] = {
    {1, versionCommand},
    {2, hostIdentityCommand},
    {3, interfacesCommand},
};

}  // namespace

int info::work(GCODE code, const Json& request, Json& reply)
{
    const auto* command = findCommand(kCommands, code);
    return command != nullptr ? command->handler(request, reply) : unknownCommand("Info", code, reply);
}
