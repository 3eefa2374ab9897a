#pragma once
// Fast paths for the JSON text of every message, beside nlohmann's parser and serializer: they build
// the same tree and write the same bytes, without the per-character overhead and the allocations of
// the library's general-purpose code. Each one handles the forms messages use and declines the rest
// (false), for which the caller takes the library's path, so results and error texts stay the library's.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace json_text {

// Parses strict JSON into `out`. Declines escapes \u, numbers with a fraction or an exponent or more
// than 18 digits, duplicate keys, deep nesting and every malformed text; `out` is then unspecified.
bool parse(std::string_view text, nlohmann::json& out);

// Appends the pretty form (two-space indent, keys in the tree's sorted order, raw UTF-8) of `value` to
// `text`. Declines binary and discarded values and strings that are not valid UTF-8; `text` is then
// unspecified.
bool dump(const nlohmann::json& value, std::string& text);

}  // namespace json_text
