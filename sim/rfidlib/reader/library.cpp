// Set from the environment when the library loads:
//   VORODOR_SIM_RFID_SERIAL   serial number of the plugged-in reader (unset: no reader)
//   VORODOR_SIM_SCENARIO      scenario file of its field (unset: an empty field)
//   VORODOR_SIM_RFID_CONTROL  FIFO taking `place N` / `remove N` lines for that field
//   VORODOR_SIM_RFID_LOG      file that every library call is appended to, one line each
#include "sim/rfidlib/reader/library.hpp"

#include <cstdio>
#include <cstdlib>

#include "sim/field/control_line.hpp"
#include "sim/vicinity/make_tag.hpp"

namespace sim::rfidlib {

namespace {

void complain(const std::string& what)
{
    std::fprintf(stderr, "vorodor-sim-rfid: %s\n", what.c_str());
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

// The environment is read when the library loads, so that the control FIFO serves from the start.
[[maybe_unused]] const bool kLoaded = (Library::instance(), true);

// Built on first use, so it is ready even when another static initializer asks for it first.
Library& Library::instance()
{
    static Library library;
    return library;
}

// Runs inside `instance()` while the static is still being built, so nothing called from here may
// call `instance()` again.
Library::Library()
{
    logPath = environment("VORODOR_SIM_RFID_LOG");
    // Tests whether the variable is set, not what it holds: an empty serial number still plugs in
    // a reader.
    if (!std::getenv("VORODOR_SIM_RFID_SERIAL"))
        return;
    Scenario scenario;
    if (const std::string path = environment("VORODOR_SIM_SCENARIO"); !path.empty()) {
        std::string error;
        auto loaded = loadScenario(path, error);
        // A scenario that fails to load leaves the reader unplugged instead of falling back to an
        // empty field.
        if (!loaded) {
            complain(error + "; no reader plugged in");
            return;
        }
        scenario = std::move(*loaded);
    }
    // Must come before the control FIFO, which is given the field created here.
    plug(&scenario, environment("VORODOR_SIM_RFID_SERIAL"));
    if (const std::string path = environment("VORODOR_SIM_RFID_CONTROL"); !path.empty()) {
        control_ = std::make_unique<ControlFifo>(path, std::vector{field}, "vorodor-sim-rfid");
    }
}

// Once the library is built, the caller must hold the library lock. A null `scenario` leaves
// `field` null, which openReader reports as no device.
void Library::plug(const Scenario* scenario, const std::string& serialNumber)
{
    if (open) {
        // Tags are disconnected while the reader and its field still exist, since a connected tag
        // may work through that field. The reports are nodes of the library and would outlive the
        // reader if they were not dropped here.
        open->disconnectAll();
        open->dropReports();
        open.reset();
    }
    field.reset();
    serial = serialNumber;
    if (!scenario)
        return;
    field = std::make_shared<Field>(*scenario);
    attachVicinityTags(*field, *scenario);
}

RFID_DN_HANDLE Library::addNode(std::unique_ptr<Node> node)
{
    // Nodes, tags and readers draw on one counter that starts at 0x1001. No two handles share a
    // number, and a stale handle matches nothing instead of naming a newer object.
    const std::uintptr_t id = nextId();
    nodes[id] = std::move(node);
    return handleOf(id);
}

// Callers cast the result to the type that belongs to `kind`, and the kind check is what makes
// that cast valid. Unknown handles and handles of another kind both give null.
Node* Library::node(RFID_DN_HANDLE handle, NodeKind kind)
{
    const auto it = nodes.find(idOf(handle));
    return it != nodes.end() && it->second->kind() == kind ? it->second.get() : nullptr;
}

Reader* Library::reader(RFID_READER_HANDLE handle)
{
    // The handle is compared as a number and never dereferenced, so a closed or made-up one simply
    // gives null.
    return open && handle && open->id() == idOf(handle) ? open.get() : nullptr;
}

RFID_TAG_HANDLE Reader::addTag(std::unique_ptr<ConnectedTag> tag)
{
    const std::uintptr_t id = Library::instance().nextId();
    tags_[id] = std::move(tag);
    return handleOf(id);
}

ConnectedTag* Reader::tag(RFID_TAG_HANDLE handle)
{
    const auto it = tags_.find(idOf(handle));
    return it == tags_.end() ? nullptr : it->second.get();
}

bool Reader::disconnect(RFID_TAG_HANDLE handle)
{
    const auto it = tags_.find(idOf(handle));
    if (it == tags_.end())
        return false;
    // The tag is told first, because erasing the entry destroys it.
    it->second->disconnect();
    tags_.erase(it);
    return true;
}

void Reader::disconnectAll()
{
    for (auto& [id, tag] : tags_)
        tag->disconnect();
    tags_.clear();
}

void Reader::setReports(std::vector<Report> reports)
{
    // Handles from the previous inventory stop working here, even when the new one found nothing.
    dropReports();
    auto& library = Library::instance();
    for (auto& report : reports) {
        reports_.push_back(idOf(library.addNode(std::make_unique<Report>(std::move(report)))));
    }
}

// Seek 1 rewinds and hands out the first report. With two reports, seeks 1, 2, 2 give the first,
// the second and null. Seek 2 straight after an inventory gives the first report, as setReports
// has reset the position.
RFID_DN_HANDLE Reader::report(std::uint8_t seek)
{
    if (seek == 1)
        nextReport_ = 0;
    if ((seek != 1 && seek != 2) || nextReport_ >= reports_.size())
        return nullptr;
    return handleOf(reports_[nextReport_++]);
}

void Reader::dropReports()
{
    auto& library = Library::instance();
    // The reader keeps just the ids; the reports themselves live in the library's node map and
    // must be erased there.
    for (std::uintptr_t id : reports_)
        library.nodes.erase(id);
    reports_.clear();
    nextReport_ = 0;
}

// `fn` runs with the lock held, and the lock is not recursive. It must therefore not call
// `logged`, `withReader`, `withReport` or `addInventoryParameters`; `logCall` is the one to use
// inside.
int withReader(RFID_READER_HANDLE handle, const std::function<int(Reader&)>& fn)
{
    auto& library = Library::instance();
    std::lock_guard lock(library.mutex);
    Reader* reader = library.reader(handle);
    return reader ? fn(*reader) : RFIDLIB_ERR_INVALID_HANDLE;
}

int withReport(RFID_DN_HANDLE handle, const std::function<int(const Report&)>& fn)
{
    auto& library = Library::instance();
    std::lock_guard lock(library.mutex);
    const Node* node = library.node(handle, NodeKind::report);
    // The node was looked up as a report, so the cast holds.
    return node ? fn(static_cast<const Report&>(*node)) : RFIDLIB_ERR_INVALID_HANDLE;
}

RFID_DN_HANDLE addInventoryParameters(RFID_DN_HANDLE list, std::unique_ptr<InventoryParameters> parameters)
{
    auto& library = Library::instance();
    std::lock_guard lock(library.mutex);
    auto* owner = static_cast<ParameterList*>(library.node(list, NodeKind::parameterList));
    // The parameters are destroyed on this path, as the function owns them by now.
    if (!owner)
        return nullptr;
    RFID_DN_HANDLE handle = library.addNode(std::move(parameters));
    // The list records the id while the node map holds the object, so DNODE_Destroy has to erase
    // both.
    owner->entries.push_back(idOf(handle));
    return handle;
}

void logCall(const std::string& line)
{
    const std::string& path = Library::instance().logPath;
    if (path.empty())
        return;
    // Opened and closed for each line, so a line is written out before the call returns. When the
    // file can't be opened the line is dropped and the library call goes on.
    if (std::FILE* file = std::fopen(path.c_str(), "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

int logged(const std::string& line, int result)
{
    // Taken here, so callers must have released the lock first.
    std::lock_guard lock(Library::instance().mutex);
    logCall(line + " -> " + std::to_string(result));
    return result;
}

std::string hexText(const std::uint8_t* bytes, std::size_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        // High half first: 0x3F becomes "3F".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace sim::rfidlib

extern "C" {

int RfidSim_Setup(const char* scenarioJson, const char* serialNumber, const char* logPath)
{
    using namespace sim::rfidlib;
    auto& library = Library::instance();
    std::lock_guard lock(library.mutex);
    sim::Scenario scenario;
    if (scenarioJson) {
        std::string error;
        auto parsed = sim::parseScenario(scenarioJson, error);
        // Returns before anything is changed, so a scenario that does not parse leaves the reader,
        // drivers and log as they were.
        if (!parsed)
            return RFIDLIB_ERR_INVALID_PARAM;
        scenario = std::move(*parsed);
    }
    // A null serial number unplugs the reader, whatever the scenario says. Either way an open
    // reader is closed and its handle stops working.
    library.plug(serialNumber ? &scenario : nullptr, serialNumber ? serialNumber : "");
    // The next RDR_Open needs RDR_LoadReaderDrivers again.
    library.driversLoaded = false;
    library.logPath = logPath ? logPath : "";
    return RFIDLIB_OK;
}

int RfidSim_Control(const char* line)
{
    using namespace sim::rfidlib;
    auto& library = Library::instance();
    std::lock_guard lock(library.mutex);
    if (!line || !library.field)
        return RFIDLIB_ERR_INVALID_PARAM;
    // An empty text from applyControlLine means the line was carried out.
    return sim::applyControlLine(*library.field, line).empty() ? RFIDLIB_OK : RFIDLIB_ERR_INVALID_PARAM;
}

}  // extern "C"
