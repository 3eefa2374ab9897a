// The C functions of librfidlib_reader.so.
#include <sys/stat.h>

#include <algorithm>

#include "sim/rfidlib/reader/connection_string.hpp"
#include "sim/rfidlib/reader/library.hpp"
#include "sim/rfidlib/reader/utf16.hpp"

using namespace sim::rfidlib;

namespace {

constexpr const char* kReaderType = "RL8000";
constexpr const char* kFirmware = "V3.2.1";
constexpr std::uint8_t kBuzzer = 1;
constexpr std::uint8_t kLed = 2;
constexpr std::uint8_t kLastOutputMode = 2;  // 0 inactive, 1 active, 2 flashing
constexpr std::uint8_t kDefaultAntenna = 1;

// False also when the path does not exist, since `stat` fails then.
bool isDirectory(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The caller holds the library lock. The order of the checks decides which error is returned when
// several apply: a malformed string comes before a missing driver, then a missing device, then a
// busy one. `*out` is written on success alone.
int openReader(const std::string& text, RFID_READER_HANDLE* out)
{
    auto& library = Library::instance();
    const auto connection = parseConnection(text);
    if (!connection)
        return RFIDLIB_ERR_INVALID_PARAM;
    if (!library.driversLoaded || connection->readerType != kReaderType)
        return RFIDLIB_ERR_NO_DRIVER;
    if (!library.field || connection->commType != "USB")
        return RFIDLIB_ERR_NO_DEVICE;
    // The serial number counts with AddrMode 1; with AddrMode 0 a SerNum in the string is ignored.
    if (connection->bySerial && connection->serial != library.serial)
        return RFIDLIB_ERR_NO_DEVICE;
    // One reader can be open at a time, so a second open fails until RDR_Close.
    if (library.open)
        return RFIDLIB_ERR_DEVICE_BUSY;
    // The reader shares ownership of the field with the library.
    library.open = std::make_unique<Reader>(library.nextId(), library.field);
    *out = handleOf(library.open->id());
    return RFIDLIB_OK;
}

}  // namespace

extern "C" {

int RDR_LoadReaderDrivers(const uint16_t* driverDirectory)
{
    auto& library = Library::instance();
    std::lock_guard lock(library.mutex);
    const auto path = utf8FromUtf16(driverDirectory);
    // The RL8000 driver is built in; the directory it would come from must exist all the same.
    const int result = path && isDirectory(*path) ? RFIDLIB_OK : RFIDLIB_ERR_INVALID_PARAM;
    // A failed call does not undo an earlier successful one.
    if (result == RFIDLIB_OK)
        library.driversLoaded = true;
    logCall("RDR_LoadReaderDrivers " + path.value_or("(bad text)") + " -> " + std::to_string(result));
    return result;
}

int RDR_Open(const uint16_t* connection, RFID_READER_HANDLE* reader)
{
    auto& library = Library::instance();
    std::lock_guard lock(library.mutex);
    const auto text = utf8FromUtf16(connection);
    const int result = text && reader ? openReader(*text, reader) : RFIDLIB_ERR_INVALID_PARAM;
    // Uses logCall and not `logged`, because this function already holds the lock.
    logCall("RDR_Open " + text.value_or("(bad text)") + " -> " + std::to_string(result));
    return result;
}

int RDR_Close(RFID_READER_HANDLE handle)
{
    auto& library = Library::instance();
    std::lock_guard lock(library.mutex);
    int result = RFIDLIB_ERR_INVALID_HANDLE;
    if (Reader* reader = library.reader(handle)) {
        // The tags are disconnected and the report nodes erased before the reader goes; destroying
        // it alone would do neither.
        reader->disconnectAll();
        reader->dropReports();
        library.open.reset();
        result = RFIDLIB_OK;
    }
    logCall("RDR_Close -> " + std::to_string(result));
    return result;
}

// `*length` counts 16-bit units, not bytes: the room in `buffer` on entry, the length of the text
// without its terminator on return. The text before the serial number takes 17 units, so the
// serial "A1" makes 19.
int RDR_GetReaderInfor(RFID_READER_HANDLE handle, uint8_t type, uint16_t* buffer, uint32_t* length)
{
    const int result = withReader(handle, [&](Reader&) {
        if (type != 0 || !buffer || !length)
            return RFIDLIB_ERR_INVALID_PARAM;
        const std::u16string text =
            utf16FromUtf8(std::string(kReaderType) + " " + kFirmware + " SN:" + Library::instance().serial);
        // A buffer that is too small still learns the length it needs, so the caller can try again
        // with a larger one.
        if (*length < text.size()) {
            *length = static_cast<uint32_t>(text.size());
            return RFIDLIB_ERR_BUFFER_TOO_SMALL;
        }
        std::copy(text.begin(), text.end(), buffer);
        // The terminator is written if there is room left: with 19 units of text, a buffer of 19
        // gets none and a buffer of 20 gets one.
        if (*length > text.size())
            buffer[text.size()] = 0;
        *length = static_cast<uint32_t>(text.size());
        return RFIDLIB_OK;
    });
    return logged("RDR_GetReaderInfor type=" + std::to_string(type), result);
}

int RDR_ResetRF(RFID_READER_HANDLE handle)
{
    const int result = withReader(handle, [](Reader& reader) {
        // Tag handles are not removed here; they stay with the reader until they are disconnected
        // or the reader is closed.
        reader.field().powerCycle();
        return RFIDLIB_OK;
    });
    return logged("RDR_ResetRF", result);
}

RFID_DN_HANDLE RDR_CreateSetOutputOperations(void)
{
    auto& library = Library::instance();
    std::lock_guard lock(library.mutex);
    // The list belongs to the library, not to a reader, and stays until DNODE_Destroy, even after
    // RDR_Close.
    return library.addNode(std::make_unique<OutputList>());
}

int RDR_AddOneOutputOperation(RFID_DN_HANDLE list, uint8_t output, uint8_t mode, uint32_t frequency, uint32_t activeMs,
                              uint32_t inactiveMs)
{
    auto& library = Library::instance();
    std::lock_guard lock(library.mutex);
    auto* operations = static_cast<OutputList*>(library.node(list, NodeKind::outputList));
    if (!operations)
        return RFIDLIB_ERR_INVALID_HANDLE;
    // Output and mode are checked; the frequency and the two times are stored as given. A refused
    // operation leaves the list as it was.
    if ((output != kBuzzer && output != kLed) || mode > kLastOutputMode)
        return RFIDLIB_ERR_INVALID_PARAM;
    operations->operations.push_back({output, mode, frequency, activeMs, inactiveMs});
    return RFIDLIB_OK;
}

// Checks the list and logs its operations in the order they were added. The list is not used up
// and can be set again. With an invalid reader handle the lambda never runs, so nothing is logged.
int RDR_SetOutput(RFID_READER_HANDLE handle, RFID_DN_HANDLE list)
{
    return withReader(handle, [&](Reader&) {
        auto& library = Library::instance();
        const auto* operations = static_cast<OutputList*>(library.node(list, NodeKind::outputList));
        int result = RFIDLIB_OK;
        if (!operations) {
            result = RFIDLIB_ERR_INVALID_HANDLE;
        } else if (operations->operations.empty()) {
            result = RFIDLIB_ERR_INVALID_PARAM;
        }
        std::string line = "RDR_SetOutput";
        if (operations) {
            for (const auto& op : operations->operations) {
                line += " output=" + std::to_string(op.output) + " mode=" + std::to_string(op.mode) +
                        " frequency=" + std::to_string(op.frequency) + " active=" + std::to_string(op.activeMs) +
                        " inactive=" + std::to_string(op.inactiveMs);
            }
        }
        // The lock is held by withReader here, so this must be logCall; `logged` would deadlock.
        logCall(line + " -> " + std::to_string(result));
        return result;
    });
}

int DNODE_Destroy(RFID_DN_HANDLE list)
{
    auto& library = Library::instance();
    std::lock_guard lock(library.mutex);
    const auto it = library.nodes.find(idOf(list));
    if (it == library.nodes.end())
        return RFIDLIB_ERR_INVALID_HANDLE;
    if (it->second->kind() == NodeKind::parameterList) {
        // The list holds ids and not the objects. Erasing it alone would leave its entries in the
        // node map for good, since they can't be destroyed by their own handles.
        for (std::uintptr_t entry : static_cast<ParameterList&>(*it->second).entries)
            library.nodes.erase(entry);
    } else if (it->second->kind() != NodeKind::outputList) {
        return RFIDLIB_ERR_INVALID_PARAM;  // parameters go with their list, reports with the next inventory
    }
    library.nodes.erase(idOf(list));
    return RFIDLIB_OK;
}

RFID_DN_HANDLE RDR_CreateInvenParamSpecList(void)
{
    auto& library = Library::instance();
    std::lock_guard lock(library.mutex);
    return library.addNode(std::make_unique<ParameterList>());
}

int RDR_TagInventory(RFID_READER_HANDLE handle, uint8_t inventoryType, uint8_t antennaCount, const uint8_t* antennas,
                     RFID_DN_HANDLE parameters)
{
    // The lambda adds each AIP's description and the tag count to this line, so the log shows how
    // far the call got.
    std::string line = "RDR_TagInventory type=" + std::to_string(inventoryType);
    const int result = withReader(handle, [&](Reader& reader) {
        auto& library = Library::instance();
        const auto* list = static_cast<ParameterList*>(library.node(parameters, NodeKind::parameterList));
        if (!list)
            return RFIDLIB_ERR_INVALID_HANDLE;
        // The antennas may be left out or be exactly antenna 1. A count of 2 is refused even if
        // antenna 1 is among them.
        const bool defaultAntenna =
            antennaCount == 0 || (antennaCount == 1 && antennas && antennas[0] == kDefaultAntenna);
        // An empty parameter list is refused here, so a successful inventory has had at least one
        // entry to go through.
        if ((inventoryType != RFIDLIB_INVENTORY_NEW && inventoryType != RFIDLIB_INVENTORY_CONTINUE) ||
            !defaultAntenna || list->entries.empty()) {
            return RFIDLIB_ERR_INVALID_PARAM;
        }
        std::vector<Report> found;
        // The entries run in the order they were added and append to the same vector, so the
        // reports come out grouped by entry.
        for (std::uintptr_t entry : list->entries) {
            auto* aip = static_cast<InventoryParameters*>(library.node(handleOf(entry), NodeKind::parameters));
            if (!aip)
                continue;
            line += ' ';
            line += aip->describe();
            aip->run(reader, inventoryType, found);
        }
        line += " tags=" + std::to_string(found.size());
        // Reached after all checks have passed, so a refused call keeps the reports of the
        // previous inventory.
        reader.setReports(std::move(found));
        return RFIDLIB_OK;
    });
    return logged(line, result);
}

// Null stands both for an invalid reader handle and for the end of the reports. A report stays the
// library's: its handle works until the next successful inventory or until the reader is closed,
// and DNODE_Destroy refuses it.
RFID_DN_HANDLE RDR_GetTagDataReport(RFID_READER_HANDLE handle, uint8_t seek)
{
    RFID_DN_HANDLE report = nullptr;
    withReader(handle, [&](Reader& reader) {
        report = reader.report(seek);
        return RFIDLIB_OK;
    });
    return report;
}

int RDR_GetConnectedTagInfo(RFID_READER_HANDLE handle, RFID_TAG_HANDLE tag, uint8_t type, uint8_t* buffer,
                            uint32_t* length)
{
    const int result = withReader(handle, [&](Reader& reader) {
        // The tag is looked up in this reader's own map, so its handle is refused once the tag is
        // disconnected.
        const ConnectedTag* connected = reader.tag(tag);
        if (!connected)
            return RFIDLIB_ERR_INVALID_HANDLE;
        if (type != 0 || !buffer || !length)
            return RFIDLIB_ERR_INVALID_PARAM;
        const sim::Bytes information = connected->information();
        // `*length` is left unchanged here, so unlike RDR_GetReaderInfor the caller is not told
        // the size needed. An ISO 14443-A card with a 5-byte ATS needs 3 + 5 = 8 bytes.
        if (*length < information.size())
            return RFIDLIB_ERR_BUFFER_TOO_SMALL;
        std::copy(information.begin(), information.end(), buffer);
        *length = static_cast<uint32_t>(information.size());
        return RFIDLIB_OK;
    });
    return logged("RDR_GetConnectedTagInfo", result);
}

// The handle is gone after a success, so disconnecting it a second time gives
// RFIDLIB_ERR_INVALID_HANDLE, the same result as for an invalid reader.
int RDR_TagDisconnect(RFID_READER_HANDLE handle, RFID_TAG_HANDLE tag)
{
    const int result = withReader(
        handle, [&](Reader& reader) { return reader.disconnect(tag) ? RFIDLIB_OK : RFIDLIB_ERR_INVALID_HANDLE; });
    return logged("RDR_TagDisconnect", result);
}

}  // extern "C"
