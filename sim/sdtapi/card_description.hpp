#pragma once
// The card the stand-in reader holds, read from the JSON file named by VORODOR_SIM_IDCARD.
#include <map>
#include <optional>
#include <string>

namespace sim::sdtapi {

struct CardDescription {
    bool reader = true;                         // a reader is attached: InitComm succeeds
    bool present = true;                        // a card lies on the reader
    bool needsAuthenticate = true;              // CardOn fails until Authenticate has found the card
    std::map<std::string, std::string> fields;  // UTF-8 text by field name (name, sex, ... endDate)
    std::string photoPath;                      // bitmap to hand out; empty: a generated grey bitmap
};

// Read afresh on every call so a test or a page developer can change the card while the service runs.
// Empty when the variable is unset or the file is unreadable or malformed (the reason goes to stderr).
std::optional<CardDescription> loadCardDescription();

}  // namespace sim::sdtapi
