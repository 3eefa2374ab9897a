// The connection string of RDR_Open: `key=value` pairs separated by `;`, e.g.
// "RDType=RL8000;CommType=USB;AddrMode=0;SerNum=".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sim::rfidlib {

struct Connection {
    std::string readerType;  // RDType
    std::string commType;    // CommType: USB (the emulated reader's), COM, NET, ...
    bool bySerial = false;   // AddrMode 1: only the reader with SerNum; 0: any reader
    std::string serial;      // SerNum
};

// nullopt when RDType or CommType is missing, AddrMode is not 0 or 1, or AddrMode 1 has no SerNum.
std::optional<Connection> parseConnection(std::string_view text);

}  // namespace sim::rfidlib
