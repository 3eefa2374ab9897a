/*
 * Prints the text to stdout and flushes it, ignoring the other arguments.
 */
#include "platform/message_box.hpp"

#include <cstdio>

namespace platform {

void showMessage(std::string_view text, std::string_view, bool)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace platform
