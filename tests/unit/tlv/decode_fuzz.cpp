// libFuzzer target: any area parses without a fault, its records build and read back the same, and
// code 407 on it gives a sendable reply.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/hex.hpp"
#include "codec/tlv.hpp"
#include "tlv/tlv_commands.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0x20000)
        return 0;
    const auto len = static_cast<std::uint32_t>(size);
    for (const bool strict : {true, false}) {
        std::vector<Dovrel::TlvRecord> records;
        Dovrel::parseTlv(data, len, records, strict);
        Dovrel::StdBuf area;
        if (!Dovrel::buildTlv(records, area))
            __builtin_trap();
        std::vector<Dovrel::TlvRecord> again;
        if (!Dovrel::parseTlv(area.data(), area.size(), again, true) || again != records)
            __builtin_trap();

        std::string hex;
        Dovrel::bufToHex(data, static_cast<std::int64_t>(size), hex, true);
        Json reply;
        if (tlv::work(407, Json{{"data", hex}, {"strict", strict}}, reply) != HandlerResult::Reply)
            __builtin_trap();
        std::string text;
        if (!dumpJson(reply, text))
            __builtin_trap();
    }
    return 0;
}
