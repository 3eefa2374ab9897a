#include "sim/field/control_line.hpp"

#include <charconv>

namespace sim {

std::string applyControlLine(Field& field, std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    const auto space = line.find(' ');
    if (space == std::string_view::npos)
        return "expected `place N` or `remove N`";
    const auto verb = line.substr(0, space);
    const auto number = line.substr(space + 1);
    std::size_t index = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), index);
    if (ec != std::errc() || end != number.data() + number.size())
        return "N must be a card index";
    bool done = false;
    if (verb == "place") {
        done = field.place(index);
    } else if (verb == "remove") {
        done = field.remove(index);
    } else {
        return "expected `place N` or `remove N`";
    }
    return done ? std::string() : "no card " + std::to_string(index) + " in the scenario";
}

}  // namespace sim
