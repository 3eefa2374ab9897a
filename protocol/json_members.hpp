#pragma once
// Object members for reuse: the members of the trees a worker thread is done with (the last request,
// the last reply) are kept, bounded, for the next ones it builds, so a message of the usual shape is
// parsed and answered without allocating its members again. Per thread, no locks.
#include <string_view>

#include <nlohmann/json.hpp>

namespace json_members {

using Member = nlohmann::json::object_t::node_type;

// Empties `value` when it is an object (an array becomes null), keeping its members, those of
// nested objects and arrays, and the short strings they hold. What does not fit is freed.
void recycle(nlohmann::json& value);

// A member with an empty key, its value whatever it held before (a fresh null one when none is kept).
Member spare();

// `object[key]` (a null `object` becomes an object, as with operator[]), the member a spare one when the key is new:
// assign it.
nlohmann::json& member(nlohmann::json& object, std::string_view key);

// Makes `value` the string `text`, in the storage of the string it holds when it holds one.
void assignString(nlohmann::json& value, std::string_view text);

}  // namespace json_members
