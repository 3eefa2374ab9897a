// The reader library's state: the emulated desk reader (its serial number and field), the drivers,
// the one open reader, every node a handle names, and the call log. One lock guards it all.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/field/control_fifo.hpp"
#include "sim/field/field.hpp"
#include "sim/field/scenario.hpp"
#include "sim/rfidlib/reader/core.hpp"

namespace sim::rfidlib {

struct OutputOperation {
    std::uint8_t output;
    std::uint8_t mode;
    std::uint32_t frequency;
    std::uint32_t activeMs;
    std::uint32_t inactiveMs;
};

struct OutputList : Node {
    OutputList() :
        Node(NodeKind::outputList)
    {
    }
    std::vector<OutputOperation> operations;
};

// Owns its entries: destroying the list destroys them.
struct ParameterList : Node {
    ParameterList() :
        Node(NodeKind::parameterList)
    {
    }
    std::vector<std::uintptr_t> entries;
};

class Library {
public:
    static Library& instance();

    std::mutex mutex;
    bool driversLoaded = false;
    std::shared_ptr<Field> field;  // null: no reader is plugged in
    std::string serial;
    std::unique_ptr<Reader> open;  // a USB reader opens once
    std::map<std::uintptr_t, std::unique_ptr<Node>> nodes;
    std::string logPath;

    std::uintptr_t nextId() { return ++lastId_; }
    RFID_DN_HANDLE addNode(std::unique_ptr<Node> node);
    Node* node(RFID_DN_HANDLE handle, NodeKind kind);
    Reader* reader(RFID_READER_HANDLE handle);
    // Plugs in a reader with this serial number and scenario (none: unplugged); closes an open one.
    void plug(const Scenario* scenario, const std::string& serialNumber);

private:
    Library();

    std::uintptr_t lastId_ = 0x1000;
    std::unique_ptr<ControlFifo> control_;
};

inline std::uintptr_t idOf(const void* handle)
{
    return reinterpret_cast<std::uintptr_t>(handle);
}
inline void* handleOf(std::uintptr_t id)
{
    return reinterpret_cast<void*>(id);
}

}  // namespace sim::rfidlib
