// Any JSON given to code 408 (TLVs, with NDEF messages built from their JSON form): no fault, a
// reply that serialises, and a non-empty area that code 407 reads back into TLVs that build the same
// area.
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/envelope.hpp"
#include "tlv/tlv_commands.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Json parsed;
    if (!parseJson(std::string_view(reinterpret_cast<const char*>(data), size), parsed))
        return 0;
    const Json request = parsed.is_array() ? Json{{"tlvs", parsed}} : parsed;
    Json reply;
    const int result = tlv::work(408, request, reply);
    if (result != HandlerResult::Reply)
        return 0;
    std::string text;
    if (!dumpJson(reply, text))
        __builtin_trap();
    // An area of nothing (only empty NULL TLVs) reads back as no TLVs, which 408 refuses to build.
    if (reply["err"] != ErrorCode::Ok || reply["data"] == "")
        return 0;

    Json decoded;
    if (tlv::work(407, {{"data", reply["data"]}, {"strict", true}}, decoded) != HandlerResult::Reply ||
        decoded["err"] != ErrorCode::Ok)
        __builtin_trap();
    Json rebuilt;
    if (tlv::work(408, {{"tlvs", decoded["tlvs"]}}, rebuilt) != HandlerResult::Reply ||
        rebuilt["err"] != ErrorCode::Ok || rebuilt["data"] != reply["data"])
        __builtin_trap();
    return 0;
}
