#include "rf/cpucard/status_word_commands.hpp"

#include "cpucard/status_words.hpp"
#include "protocol/command_table.hpp"
#include "protocol/json_members.hpp"
#include "protocol/replies.hpp"
#include "protocol/request_fields.hpp"

namespace {

int statusWordText(const Json& request, Json& reply)
{
    std::uint64_t sw = 0;
    if (!readUnsigned(request, "sw", sw))
        return HandlerResult::Violation;
    // Low byte SW1, high byte SW2: 90 00 travels as 144.
    const auto number = static_cast<std::uint16_t>(sw);
    // Into the members and the string storage of the thread's last reply: this runs once per message.
    thread_local std::string scratch;
    json_members::assignString(json_members::member(reply, "retval"),
                               Dovrel::cos_err::text(Dovrel::cos_err::SW::fromNumber(number), scratch));
    return done(reply);
}

const Command<int (*)(const Json&, Json&)> kCommands[] = {
    {400, statusWordText},
};

}  // namespace

int status_word::work(GCODE code, const Json& request, Json& reply)
{
    const auto* command = findCommand(kCommands, code);
    return command != nullptr ? command->handler(request, reply) : unknownCommand("StatusWord", code, reply);
}
