#pragma once
// The last field check that failed on this thread: when a command group refuses a request as a protocol
// violation, the dispatcher names the field in the log line of the connection it closes. Noting a fault
// is a few stores on the failure path; the text is built only when the line is written.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

struct FieldFault {
    static constexpr std::size_t kKeyLength = 31;  // longer keys are cut

    enum class Kind {
        None,       // no check failed since the last clear
        Missing,    // the object lacks the key
        WrongType,  // the key holds a value of another type
        NotObject,  // the value asked for the key is not an object
    };
    Kind kind = Kind::None;
    char key[kKeyLength + 1] = {};
    nlohmann::json::value_t wanted = nlohmann::json::value_t::null;
    nlohmann::json::value_t found = nlohmann::json::value_t::null;
};

void noteFieldFault(FieldFault::Kind kind, std::string_view key, nlohmann::json::value_t wanted,
                    nlohmann::json::value_t found);
void clearFieldFault();
const FieldFault& lastFieldFault();

// "field 'rfIdx' missing", "field 'open' is a string, not a boolean", ...; empty for no fault.
std::string describe(const FieldFault& fault);
