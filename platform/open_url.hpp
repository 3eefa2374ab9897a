#pragma once
#include <string>

namespace platform {

// Opens the URL in the user's browser: $VORODOR_BROWSER when set, else xdg-open (Windows: the shell's
// "open" with show-normal). Detached: the browser is not our child and its result is ignored.
void openUrl(const std::string& url);

}  // namespace platform
