// The reader library's inner face, which the two AIP libraries call: the open reader behind a
// handle, its field and connected tags, inventory parameters and tag reports, and the call log.
// Everything runs under one library lock, taken by `withReader` and `withReport`.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/field/bytes.hpp"
#include "sim/field/field.hpp"
#include "sim/rfidlib/rfidlib.h"

namespace sim::rfidlib {

enum class NodeKind { outputList, parameterList, parameters, report };

// Whatever an RFID_DN_HANDLE names.
class Node {
public:
    explicit Node(NodeKind kind) :
        kind_(kind)
    {
    }
    virtual ~Node() = default;
    NodeKind kind() const { return kind_; }

private:
    NodeKind kind_;
};

// One tag an inventory found, in its AIP's own layout.
struct Report : Node {
    Report() :
        Node(NodeKind::report)
    {
    }
    std::uint32_t aip = 0;
    std::uint32_t tagType = 0;
    std::uint32_t antenna = 1;
    Bytes data;
};

class Reader;

// An AIP's entry in an inventory parameter list.
class InventoryParameters : public Node {
public:
    InventoryParameters() :
        Node(NodeKind::parameters)
    {
    }
    // Runs this AIP's inventory in the reader's field; one report per tag found.
    virtual void run(Reader& reader, std::uint8_t inventoryType, std::vector<Report>& found) = 0;
    virtual std::string describe() const = 0;
};

// A tag an AIP connected; the reader library disconnects it and reads its information.
class ConnectedTag {
public:
    virtual ~ConnectedTag() = default;
    virtual std::uint32_t aip() const = 0;
    virtual Bytes information() const = 0;
    virtual void disconnect() = 0;
};

// The open reader of one handle.
class Reader {
public:
    Reader(std::uintptr_t id, std::shared_ptr<Field> field) :
        id_(id),
        field_(std::move(field))
    {
    }

    std::uintptr_t id() const { return id_; }
    Field& field() { return *field_; }
    bool holdsTag() const { return !tags_.empty(); }
    RFID_TAG_HANDLE addTag(std::unique_ptr<ConnectedTag> tag);
    // Null for a handle this reader did not give out.
    ConnectedTag* tag(RFID_TAG_HANDLE handle);
    bool disconnect(RFID_TAG_HANDLE handle);
    void disconnectAll();

    // Replaces the reports of the last inventory.
    void setReports(std::vector<Report> reports);
    // seek 1: the first report, 2: the next; null past the last.
    RFID_DN_HANDLE report(std::uint8_t seek);
    void dropReports();

private:
    std::uintptr_t id_;
    std::shared_ptr<Field> field_;
    std::map<std::uintptr_t, std::unique_ptr<ConnectedTag>> tags_;
    std::vector<std::uintptr_t> reports_;
    std::size_t nextReport_ = 0;
};

// Runs `fn` under the library lock with the open reader of `handle`; RFIDLIB_ERR_INVALID_HANDLE
// when the handle names none.
int withReader(RFID_READER_HANDLE handle, const std::function<int(Reader&)>& fn);
// The same for a tag report.
int withReport(RFID_DN_HANDLE handle, const std::function<int(const Report&)>& fn);
// Puts an AIP's parameters into an inventory parameter list; null when `list` is not one.
RFID_DN_HANDLE addInventoryParameters(RFID_DN_HANDLE list, std::unique_ptr<InventoryParameters> parameters);
// One line of the call log (VORODOR_SIM_RFID_LOG); the caller holds the library lock.
void logCall(const std::string& line);
// Logs `line` with its result, under the library lock, and returns the result.
int logged(const std::string& line, int result);
std::string hexText(const std::uint8_t* bytes, std::size_t length);

}  // namespace sim::rfidlib
