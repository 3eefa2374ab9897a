/*
 * Keeps one record per thread of the latest failed field check and turns such a record into words
 * on request. A check that succeeds leaves the record alone, so it speaks for the current request
 * only if clearFieldFault ran before that request's checks.
 */
#include "protocol/field_fault.hpp"

#include <algorithm>

namespace {

thread_local FieldFault fault;

const char* typeName(nlohmann::json::value_t type)
{
    using Type = nlohmann::json::value_t;
    switch (type) {
        case Type::null:
            return "null";
        case Type::object:
            return "an object";
        case Type::array:
            return "an array";
        case Type::string:
            return "a string";
        case Type::boolean:
            return "a boolean";
        case Type::number_integer:
            return "an integer";
        case Type::number_unsigned:
            return "an unsigned integer";
        case Type::number_float:
            return "a number with a fraction";
        case Type::binary:
        case Type::discarded:
            break;
    }
    return "an unknown value";
}

}  // namespace

void noteFieldFault(FieldFault::Kind kind, std::string_view key, nlohmann::json::value_t wanted,
                    nlohmann::json::value_t found)
{
    fault.kind = kind;
    // At most 31 bytes are copied into an array of 32, which leaves room for the terminator: a key
    // of 40 bytes keeps its first 31.
    const std::size_t length = std::min(key.size(), FieldFault::kKeyLength);
    std::copy_n(key.data(), length, fault.key);
    fault.key[length] = '\0';
    fault.wanted = wanted;
    fault.found = found;
}

void clearFieldFault()
{
    // The key and types stay behind, but describe gives an empty text for None whatever they hold.
    fault.kind = FieldFault::Kind::None;
}

const FieldFault& lastFieldFault()
{
    // This is the live record, so a later failed check on the thread changes what the reference
    // shows.
    return fault;
}

std::string describe(const FieldFault& f)
{
    // The key comes from the service's own code, never from the page: it can go into the log as it is.
    const std::string field = std::string("field '") + f.key + "'";
    switch (f.kind) {
        case FieldFault::Kind::None:
            return {};
        case FieldFault::Kind::Missing:
            return field + " missing (" + typeName(f.wanted) + " wanted)";
        case FieldFault::Kind::WrongType:
            return field + " is " + typeName(f.found) + ", not " + typeName(f.wanted);
        case FieldFault::Kind::NotObject:
            return field + " asked of " + typeName(f.found) + ", not of an object";
    }
    return {};
}
