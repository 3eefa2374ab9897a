/*
 * Reads the key objects of a JSON request into the key record that the card commands work with.
 * safeDataFill clears the record, checks the wrapper object and hands its nested key to
 * keyDataFill, which decodes the bytes and may attach the page as provider. A refused fill has
 * already put its error into the reply, a malformed one has not, and fillResult turns that
 * difference into the handler's result. The two provider queries read only the request, so they
 * need no fill beforehand.
 */
#include "keyprovider/key_data_fill.hpp"

#include <algorithm>

#include "codec/hex.hpp"
#include "keyprovider/provider_call.hpp"
#include "protocol/request_fields.hpp"

namespace key_provider {

using Dovrel::cos_7816::_KeyData;
namespace key_alg = Dovrel::cos_7816::key_alg;

Fill keyDataFill(Json& reply, const Json& key, _KeyData& record, const std::shared_ptr<Channel>& channel)
{
    std::uint8_t alg = 0;
    std::string_view param;
    if (!readUnsigned8(key, "alg", alg) || !readString(key, "param", param))
        return Fill::Malformed;
    record.provider = nullptr;
    record.alg = alg;
    record.length = 0;
    record.key.fill(0);
    if (alg == key_alg::Binary || alg == key_alg::Digits) {
        Dovrel::BindBuf out(record.key.data(), _KeyData::kMaxKey);
        const bool digits = alg == key_alg::Digits;
        // Two digits or hex characters share a byte, so five decimal digits take three bytes, the
        // spare half being filled with F.
        if (!Dovrel::hexToBuf(param, out, true, digits, digits ? 'F' : 0, 0, _KeyData::kMaxKey)) {
            setError(reply, ErrorCode::DataFormat);
            return Fill::Refused;
        }
        record.length = static_cast<std::uint8_t>(out.size());
    } else {
        // The size is checked before the copy because the key array has a fixed size: 16
        // characters fit, 17 are refused.
        if (param.size() > _KeyData::kMaxKey) {
            setError(reply, ErrorCode::BadParameter);
            return Fill::Refused;
        }
        std::copy(param.begin(), param.end(), record.key.begin());
        record.length = static_cast<std::uint8_t>(param.size());
    }
    // Reached only once the key bytes are accepted, so a refused key leaves the provider null.
    if (channel && optionalBool(key, "provider"))
        record.provider = pageProvider(channel);
    return Fill::Ok;
}

Fill safeDataFill(Json& reply, const Json& request, _KeyData& record, const std::shared_ptr<Channel>& channel)
{
    record.clear();
    const auto safe = request.find("safe");
    if (safe == request.end() || !safe->is_object())
        return Fill::Ok;
    bool enc = false;
    bool mac = false;
    if (!readBool(*safe, "enc", enc) || !readBool(*safe, "mac", mac) ||
        !hasField(*safe, "key", Json::value_t::object)) {
        return Fill::Malformed;
    }
    const Fill fill = keyDataFill(reply, (*safe)["key"], record, channel);
    // Both flags are stored whatever the fill returned, so the result must be checked before the
    // record is used.
    record.enc = enc;
    record.mac = mac;
    return fill;
}

bool asksProvider(const Json& request, const char* name)
{
    const auto member = request.find(name);
    return member != request.end() && member->is_object() && optionalBool(*member, "provider");
}

bool safeAsksProvider(const Json& request)
{
    const auto safe = request.find("safe");
    return safe != request.end() && safe->is_object() && asksProvider(*safe, "key");
}

int fillResult(Fill fill)
{
    return fill == Fill::Malformed ? HandlerResult::Violation : HandlerResult::Reply;
}

}  // namespace key_provider
