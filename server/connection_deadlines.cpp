/*
 * Parses a comma-separated list of name=value entries into a ConnectionDeadlines:
 * applyDeadlineOverrides cuts the text into entries, and applyOne checks each and stores it
 * through a table from names to members.
 */
#include "server/connection_deadlines.hpp"

#include <array>
#include <charconv>

namespace {

struct Field {
    std::string_view name;
    ConnectionDeadlines::Ms ConnectionDeadlines::*member;
};

constexpr std::array<Field, 5> kFields{{
    {"handshake", &ConnectionDeadlines::tlsHandshake},
    {"head", &ConnectionDeadlines::requestHead},
    {"keepAlive", &ConnectionDeadlines::keepAliveIdle},
    {"login", &ConnectionDeadlines::login},
    {"idle", &ConnectionDeadlines::webSocketIdle},
}};

bool applyOne(std::string_view entry, ConnectionDeadlines& deadlines)
{
    const auto equals = entry.find('=');
    if (equals == std::string_view::npos)
        return false;
    const std::string_view name = entry.substr(0, equals);
    const std::string_view digits = entry.substr(equals + 1);
    long long ms = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
    // Parsing stops at the first non-digit, so the end check refuses "500ms"; an empty or
    // overflowing number sets ec.
    if (ec != std::errc() || end != digits.data() + digits.size() || ms < 1)
        return false;
    for (const Field& field : kFields) {
        if (field.name == name) {
            deadlines.*field.member = ConnectionDeadlines::Ms(ms);
            return true;
        }
    }
    return false;
}

}  // namespace

bool applyDeadlineOverrides(std::string_view text, ConnectionDeadlines& deadlines, std::string& error)
{
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view entry = text.substr(0, comma);
        // Empty entries are skipped, so "login=500,,head=300," is accepted.
        if (!entry.empty() && !applyOne(entry, deadlines)) {
            error = std::string(entry);
            return false;
        }
        // Without a comma, npos + 1 would wrap to 0 and the loop would parse the same text
        // forever.
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return true;
}
