/*
 * Turns request text into bytes and status words into replies for the CPU card commands; readHex
 * sets the error itself, while readPin leaves that to its caller.
 */
#include "rf/cpucard/cpu_fields.hpp"

#include "codec/hex.hpp"
#include "protocol/request_fields.hpp"

namespace cpu_fields {

bool readHex(const Json& request, const char* key, Dovrel::IBuffer& out, std::uint32_t maxLen, Json& reply, int& result)
{
    std::string_view text;
    if (!readString(request, key, text)) {
        result = HandlerResult::Violation;
        return false;
    }
    out.clear();
    if (!Dovrel::hexToBuf(text, out, true, false, 0, 0, maxLen)) {
        setError(reply, ErrorCode::DataFormat);
        result = HandlerResult::Reply;
        return false;
    }
    return true;
}

bool readPin(std::string_view text, std::array<std::uint8_t, 6>& pin, std::uint32_t& length)
{
    Dovrel::BindBuf out(pin.data(), static_cast<std::uint32_t>(pin.size()));
    length = 0;
    // Empty text is refused here, so a PIN that reads has at least one byte; on failure `length`
    // stays 0.
    if (text.empty() || !Dovrel::hexToBuf(text, out, true, true, 'F', 0, static_cast<std::uint32_t>(pin.size())))
        return false;
    length = out.size();
    return true;
}

std::string hexText(const std::uint8_t* bytes, std::uint32_t length)
{
    std::string text;
    Dovrel::bufToHex(bytes, length, text);
    return text;
}

int answer(Json& reply, Dovrel::cos_err::SW sw)
{
    // A card's refusal also leaves with error 0; only `retval` shows it.
    reply["retval"] = sw.number();
    setError(reply, ErrorCode::Ok);
    return HandlerResult::Reply;
}

}  // namespace cpu_fields
