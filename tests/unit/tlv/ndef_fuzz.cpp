// libFuzzer target: any bytes parse without a fault, decode into a sendable reply, and the decoded
// records build again.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "codec/buffer.hpp"
#include "protocol/envelope.hpp"
#include "tlv/ndef_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const bool strict : {true, false}) {
        std::vector<Dovrel::NdefRecord> records;
        Dovrel::parseNdef(bytes, records, strict);
        const Json json = Dovrel::ndefToJson(records, strict);
        std::string text;
        if (!dumpJson(json, text))
            __builtin_trap();
        Dovrel::StdBuf rebuilt;
        if (Dovrel::ndefFromJson(json, rebuilt) != ErrorCode::Ok)
            __builtin_trap();
    }
    return 0;
}
