#pragma once
// The URI record payload: an identifier code that abbreviates a well-known prefix, then the rest.
#include <string>
#include <string_view>

namespace Dovrel {

// The full URI of a payload; false for an empty payload, an unknown code or text that is not UTF-8.
bool decodeUriPayload(std::string_view payload, std::string& uri);

// The first prefix in code order that the URI begins with (code 0 and the whole URI when none does).
std::string encodeUriPayload(std::string_view uri);

}  // namespace Dovrel
