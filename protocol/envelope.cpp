/*
 * Checks the fields of parsed messages and turns text into JSON and back in two stages: json_text
 * tries first, and what it declines goes to the nlohmann library, which has the last word.
 * sendJson chains the channel check, dumpJson and the send. Failed field checks leave their record
 * in the thread's field fault.
 */
#include "protocol/envelope.hpp"

#include <spdlog/spdlog.h>

#include "protocol/channel.hpp"
#include "protocol/field_fault.hpp"
#include "protocol/json_members.hpp"
#include "protocol/json_text.hpp"

const Json* findField(const Json& value, std::string_view key, Json::value_t wanted)
{
    if (!value.is_object()) {
        // There is no field to look at, so the type found is that of the value itself.
        noteFieldFault(FieldFault::Kind::NotObject, key, wanted, value.type());
        return nullptr;
    }
    const auto it = value.find(key);
    if (it == value.end()) {
        noteFieldFault(FieldFault::Kind::Missing, key, wanted, Json::value_t::null);
        return nullptr;
    }
    const auto type = it->type();
    // The parser stores 5 as unsigned and -5 as signed, so a caller who wants an integer has to be
    // given both.
    if (type == wanted || (wanted == Json::value_t::number_integer && type == Json::value_t::number_unsigned))
        return &*it;
    noteFieldFault(FieldFault::Kind::WrongType, key, wanted, type);
    return nullptr;
}

bool hasField(const Json& value, std::string_view key, Json::value_t wanted)
{
    return findField(value, key, wanted) != nullptr;
}

const char* errorText(int code)
{
    switch (code) {
        case 0:
            return "完成";
        case 100:
            return "请登录插件服务后操作!";
        case 101:
            return "插件服务接入验证失败!";
        case 102:
            return "RfReader未初始化!";
        case 103:
            return "命令码不可用!";
        case 104:
            return "密钥格式错误!";
        case 105:
            return "数据格式错误!";
        case 106:
            return "RF设备未连接!";
        case 107:
            return "加密扇区数量为零!";
        case 108:
            return "申请内存失败!";
        case 109:
            return "索引错误!";
        case 110:
            return "解析地址错误!";
        case 111:
            return "UdpComm未启动!";
        case 112:
            return "参数错误失败!";
        case 113:
            return "CPU读卡器协议类别错误!";
        case 114:
            return "内部异常错误!";
        default:
            return "未定义错误";
    }
}

void setError(Json& reply, int code)
{
    // Both fields go through json_members, so a reply that already has them keeps their storage.
    json_members::member(reply, "err") = code;
    json_members::assignString(json_members::member(reply, "msg"), errorText(code));
}

bool parseJson(std::string_view text, Json& out, std::string* error)
{
    // A declined text can leave `out` half filled; the assignment below replaces it whole.
    if (json_text::parse(text, out))
        return true;
    // What the fast path declines the library decides, with its own error text. The non-throwing
    // form; comments stay refused (ignore_comments false).
    out = Json::parse(text.begin(), text.end(), nullptr, false, false);
    if (!out.is_discarded())
        return true;
    // The non-throwing form gives no message, so the text is parsed again just to catch the
    // exception.
    if (error) {
        try {
            const Json discarded = Json::parse(text.begin(), text.end());
        } catch (const Json::exception& e) {
            *error = e.what();
        }
    }
    return false;
}

bool dumpJson(const Json& value, std::string& text)
{
    text.clear();
    if (json_text::dump(value, text))
        return true;
    // Binary values and invalid UTF-8: the library's serializer, and its error for the log.
    text.clear();
    try {
        auto out = nlohmann::detail::output_adapter<char, std::string>(text);
        nlohmann::detail::serializer<Json> s(std::move(out), ' ', Json::error_handler_t::strict);
        // The arguments ask for pretty printing, raw UTF-8 and an indent of two, the layout
        // json_text writes.
        s.dump(value, true, false, 2);
        return true;
    } catch (const Json::exception& e) {
        spdlog::error("json dump err {}", e.what());
        // Part of the text may have been written before the throw.
        text.clear();
        return false;
    }
}

bool sendJson(const std::shared_ptr<Channel>& channel, const Json& value, std::string& buffer)
{
    // Checked first so that a closed channel costs no serialisation.
    if (!channel || !channel->isOpen())
        return false;
    if (!dumpJson(value, buffer))
        return false;
    if (!channel->sendText(buffer)) {
        // The connection went away between the check and the send: as quiet as a closed channel.
        return false;
    }
    return true;
}

std::int32_t lowInt32(const Json& number)
{
    // The cast to 32 unsigned bits drops the high half: 4294967295 comes out as -1 and 4294967297
    // as 1.
    if (number.is_number_unsigned())
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(number.get<std::uint64_t>()));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(number.get<std::int64_t>()));
}
