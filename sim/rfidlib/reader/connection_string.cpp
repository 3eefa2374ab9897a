/*
 * Splits a connection string into a key-value map first and then checks the keys it knows, so
 * pairs may come in any order and unknown keys are ignored.
 */
#include "sim/rfidlib/reader/connection_string.hpp"

#include <map>

namespace sim::rfidlib {

std::optional<Connection> parseConnection(std::string_view text)
{
    std::map<std::string, std::string, std::less<>> pairs;
    while (!text.empty()) {
        const auto end = text.find(';');
        const auto item = text.substr(0, end);
        // The last pair needs no `;`: without one the rest of the text is consumed and the loop
        // ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (item.empty())
            continue;
        const auto equals = item.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        // Only the first `=` splits, so a value may contain more of them. A repeated key keeps its
        // last value.
        pairs[std::string(item.substr(0, equals))] = std::string(item.substr(equals + 1));
    }
    Connection connection;
    const auto type = pairs.find("RDType");
    const auto comm = pairs.find("CommType");
    if (type == pairs.end() || comm == pairs.end())
        return std::nullopt;
    connection.readerType = type->second;
    connection.commType = comm->second;
    if (const auto mode = pairs.find("AddrMode"); mode != pairs.end()) {
        if (mode->second != "0" && mode->second != "1")
            return std::nullopt;
        connection.bySerial = mode->second == "1";
    }
    if (const auto serial = pairs.find("SerNum"); serial != pairs.end())
        connection.serial = serial->second;
    if (connection.bySerial && connection.serial.empty())
        return std::nullopt;
    return connection;
}

}  // namespace sim::rfidlib
