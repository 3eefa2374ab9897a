#include "rf/rf_work.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "rf/request_fields.hpp"
#include "rf/rf_reader_one.hpp"
#include "protocol/channel.hpp"

namespace {

constexpr GCODE kCreate = 100;

}  // namespace

const std::array<RfWork::CommandEntry, 19> RfWork::kCommands{{
    {101, &RfWork::deviceType},
    {102, &RfWork::createDriver},
    {103, &RfWork::setPort},
    {104, &RfWork::keepPortOpen},
    {105, &RfWork::open},
    {106, &RfWork::close},
    {107, &RfWork::setLeds},
    {108, &RfWork::readVersion},
    {109, &RfWork::rfMode},
    {110, &RfWork::setRfType},
    {111, &RfWork::beep},
    {112, &RfWork::resetRf},
    {113, &RfWork::typeASource},
    {114, &RfWork::typeBSource},
    {115, &RfWork::vicinitySource},
    {116, &RfWork::findOnce},
    {117, &RfWork::startFindId},
    {119, &RfWork::stopFindId},
    {120, &RfWork::resumeFindId},
}};

RfWork::RfWork(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

RfWork::~RfWork() = default;

int RfWork::workRfReader(GCODE code, const Json& request, Json& reply) {
    if (!hasField(request, "rfIdx", Json::value_t::number_unsigned)) return HandlerResult::Violation;
    // Compared in full: an index is never wrapped into the slot range.
    const auto index = request["rfIdx"].get<std::uint64_t>();
    if (index >= kSlotCount) {
        setError(reply, ErrorCode::BadIndex);
        return HandlerResult::Reply;
    }
    const auto slot = static_cast<std::size_t>(index);
    if (code == kCreate) return create(slot, request, reply);
    if (!slots_[slot]) {
        setError(reply, ErrorCode::ReaderNotCreated);
        return HandlerResult::Reply;
    }
    const auto entry = std::find_if(kCommands.begin(), kCommands.end(),
                                    [code](const CommandEntry& e) { return e.code == code; });
    // 118 and 121..198 are not commands of this group.
    if (entry == kCommands.end()) {
        spdlog::warn("RfReader gcode {} fail", code);
        setError(reply, ErrorCode::CodeUnavailable);
        return HandlerResult::Reply;
    }
    RfReaderOne& manager = *slots_[slot];
    // The reader stays alive for the whole command, whatever the command does to the manager.
    const auto reader = manager.getReader();
    return (this->*entry->command)(manager, request, reply);
}
