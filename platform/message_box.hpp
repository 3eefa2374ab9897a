#pragma once
// Where the service's own texts (help, version, start-up and failure lines) are shown.
#include <string_view>

namespace platform {

// Linux: the text goes to standard output, as no window system is assumed. Windows: to the standard
// output when the program has one (started from a console, a script or a test that reads it), else in
// a message box captioned `caption` that closes itself after 5 seconds, or waits for the user when
// `waitForUser` is set. `text` is UTF-8.
void showMessage(std::string_view text, std::string_view caption, bool waitForUser);

}  // namespace platform
