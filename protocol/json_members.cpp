#include "protocol/json_members.hpp"

#include <vector>

namespace json_members {

namespace {

using Json = nlohmann::json;

// Enough for a request and a reply of the usual shape; a string longer than this is not kept.
constexpr std::size_t kMaxSpare = 64;
constexpr std::size_t kMaxKeptString = 256;

thread_local std::vector<Member> tSpare;

void recycleArray(Json& array)
{
    for (auto& element : array.get_ref<Json::array_t&>())
        recycle(element);
    array = nullptr;
}

}  // namespace

void recycle(Json& value)
{
    if (value.is_array()) {
        recycleArray(value);
        return;
    }
    if (!value.is_object())
        return;
    auto& members = value.get_ref<Json::object_t&>();
    while (!members.empty() && tSpare.size() < kMaxSpare) {
        Member kept = members.extract(members.begin());
        Json& held = kept.mapped();
        if (held.is_object())
            recycle(held);
        else if (held.is_array())
            recycleArray(held);
        else if (held.is_string() && held.get_ref<Json::string_t&>().capacity() > kMaxKeptString)
            held = nullptr;
        tSpare.push_back(std::move(kept));
    }
    members.clear();
}

Member spare()
{
    if (tSpare.empty()) {
        Json::object_t one;
        one.try_emplace(std::string());
        return one.extract(one.begin());
    }
    Member kept = std::move(tSpare.back());
    tSpare.pop_back();
    kept.key().clear();
    return kept;
}

Json& member(Json& object, std::string_view key)
{
    // As operator[]: a null value becomes an object.
    if (object.is_null())
        object = Json::value_t::object;
    auto& members = object.get_ref<Json::object_t&>();
    // One descent: the bound is the hint for the insert.
    const auto next = members.lower_bound(key);
    if (next != members.end() && next->first == key)
        return next->second;
    Member fresh = spare();
    fresh.key().assign(key);
    return members.insert(next, std::move(fresh))->second;
}

void assignString(Json& value, std::string_view text)
{
    if (value.is_string())
        value.get_ref<Json::string_t&>().assign(text);
    else
        value = std::string(text);
}

}  // namespace json_members
