#pragma once
// The process environment.
#include <optional>
#include <string>

namespace platform {

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> environmentVariable(const char* name);

}  // namespace platform
