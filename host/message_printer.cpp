/*
 * Formats a message and shows it unless the process-wide flags suppress it. The flags are read at
 * each call, so a caller sets them before printing.
 */
#include "host/message_printer.hpp"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/message_box.hpp"

ProcessFlags& processFlags()
{
    static ProcessFlags flags;
    return flags;
}

int messagePrinter(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf() only measures and uses up its argument list, so the second needs its
    // own.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) {
        va_end(args);
        return -1;
    }
    // One extra byte for the terminator, dropped again below: "pid=42\n" has length 7 and needs 8.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.pop_back();
    if (!processFlags().suppressMessages)
        platform::showMessage(text, "vorodor", processFlags().waitForUser);
    return length;
}
