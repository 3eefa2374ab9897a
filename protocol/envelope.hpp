#pragma once
// The message envelope shared by the dispatcher and every command group: field checks, error codes and
// texts, strict parsing and the one serialiser of replies and events.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

class Channel;

using Json = nlohmann::json;
using GCODE = std::int32_t;

// What a command handler returns to the dispatcher.
namespace HandlerResult {
constexpr int NoReply = 0;     // nothing sent now, the connection stays open
constexpr int Reply = 1;       // the reply object is complete: send it now
constexpr int Background = 2;  // a background task sends the reply later
constexpr int Violation = -1;  // protocol violation: close the connection without a reply
}  // namespace HandlerResult

// Error codes of the envelope and the groups (replies carry them as `err`).
namespace ErrorCode {
constexpr int Ok = 0;
constexpr int NotLoggedIn = 100;
constexpr int LoginFailed = 101;
constexpr int ReaderNotCreated = 102;
constexpr int CodeUnavailable = 103;
constexpr int KeyFormat = 104;
constexpr int DataFormat = 105;
constexpr int ReaderNotConnected = 106;
constexpr int NoEncryptedSectors = 107;
constexpr int OutOfMemory = 108;
constexpr int BadIndex = 109;
constexpr int BadAddress = 110;
constexpr int UdpNotStarted = 111;
constexpr int BadParameter = 112;
constexpr int CpuReaderProtocol = 113;
constexpr int InternalError = 114;
}  // namespace ErrorCode

// True when `value` is an object holding `key` with the wanted type. Asking for number_integer also
// accepts a non-negative (unsigned) integer; asking for number_unsigned accepts only that. A false
// answer is noted as this thread's last field fault (protocol/field_fault.hpp).
bool hasField(const Json& value, std::string_view key, Json::value_t wanted);

// The same check, answering the field itself (null when hasField would answer false): one lookup
// for readers that go on to take the value.
const Json* findField(const Json& value, std::string_view key, Json::value_t wanted);

// Sets `err` to the code and `msg` to its text; other fields stay as they are.
void setError(Json& reply, int code);

// The message text of an error code ("未定义错误" for codes outside the table).
const char* errorText(int code);

// Strict parse: no comments, no trailing commas, valid UTF-8. On failure the parser's message goes to
// `error` when one is asked for.
bool parseJson(std::string_view text, Json& out, std::string* error = nullptr);

// Pretty form of every reply and event: two-space indent, sorted keys, raw UTF-8, strict UTF-8 check.
// False (and an error-level log) when a string is not valid UTF-8.
bool dumpJson(const Json& value, std::string& text);

// Serialises into `buffer` (reused between calls) and sends it as one text frame. A closed channel
// drops the frame quietly; a serialisation or send failure is logged. Safe from any thread.
bool sendJson(const std::shared_ptr<Channel>& channel, const Json& value, std::string& buffer);

// The signed 32-bit view of an integer field (the low 32 bits of the number). The field must have
// passed hasField(..., number_integer).
std::int32_t lowInt32(const Json& number);
