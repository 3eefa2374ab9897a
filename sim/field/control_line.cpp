/*
 * Turns one control line into one call on the field: trailing blanks go, the verb is split off at
 * the first space, a delay is cut off the end, and what is left must be the card index. The field
 * is untouched unless the whole line parsed.
 */
#include "sim/field/control_line.hpp"

#include <charconv>

namespace sim {

namespace {

constexpr const char* kExpected = "expected `place N`, `remove N` or `remove N after K`";

bool parseNumber(std::string_view text, std::size_t& out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The number must take up the whole text: `12x` stops from_chars early, so end falls short and
    // the line is refused.
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::string applyControlLine(Field& field, std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    const auto space = line.find(' ');
    if (space == std::string_view::npos)
        return kExpected;
    const auto verb = line.substr(0, space);
    auto rest = line.substr(space + 1);
    // `remove N after K`: the card stays for K more memory-card frames.
    std::size_t frames = 0;
    const auto after = rest.find(" after ");
    const bool delayed = after != std::string_view::npos;
    if (delayed) {
        // Only remove takes a delay, so `place 1 after 2` is refused here.
        if (verb != "remove" || !parseNumber(rest.substr(after + 7), frames))
            return kExpected;
        rest = rest.substr(0, after);
    }
    std::size_t index = 0;
    if (!parseNumber(rest, index))
        return "N must be a card index";
    bool done = false;
    if (verb == "place") {
        done = field.place(index);
    } else if (verb == "remove") {
        done = delayed ? field.removeAfter(index, frames) : field.remove(index);
    } else {
        return kExpected;
    }
    return done ? std::string() : "no card " + std::to_string(index) + " in the scenario";
}

}  // namespace sim
