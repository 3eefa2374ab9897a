// The stand-in RFID libraries loaded with dlopen as the service loads them: each exports exactly its
// own functions, with the signatures written here from the library's documentation; opening, reader
// information, outputs, ISO 14443-A inventory and connections, Mifare Classic and page tag blocks on the
// memory card models, ISO 15693 inventory with AFI and slots, and transparent ISO 15693 frames answered
// by the tag models.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "sim/rfidlib/rfidlib.h"
#include "vicinity_frames.hpp"

namespace {

using sim::Bytes;
using simtest::hex;
using simtest::hexOf;
using Handle = void*;

// The signatures as the service declares them.
using LoadDrivers = int (*)(const uint16_t*);
using Open = int (*)(const uint16_t*, Handle*);
using Close = int (*)(Handle);
using GetReaderInfo = int (*)(Handle, uint8_t, uint16_t*, uint32_t*);
using ResetRf = int (*)(Handle);
using CreateList = Handle (*)();
using AddOutput = int (*)(Handle, uint8_t, uint8_t, uint32_t, uint32_t, uint32_t);
using SetOutput = int (*)(Handle, Handle);
using Destroy = int (*)(Handle);
using TagInventory = int (*)(Handle, uint8_t, uint8_t, const uint8_t*, Handle);
using GetReport = Handle (*)(Handle, uint8_t);
using ConnectedInfo = int (*)(Handle, Handle, uint8_t, uint8_t*, uint32_t*);
using Disconnect = int (*)(Handle, Handle);
using TypeAParam = Handle (*)(Handle, uint8_t);
using TypeAParse = int (*)(Handle, uint32_t*, uint32_t*, uint32_t*, uint8_t*, uint8_t*);
using TypeAConnect = int (*)(Handle, uint32_t, const uint8_t*, uint8_t, Handle*);
using MifareConnect = int (*)(Handle, uint32_t, const uint8_t*, Handle*);
using MifareAuthenticate = int (*)(Handle, Handle, uint8_t, uint8_t, const uint8_t*);
using MifareRead = int (*)(Handle, Handle, uint8_t, uint8_t*, uint32_t);
using MifareWrite = int (*)(Handle, Handle, uint8_t, const uint8_t*);
using Transceive4 = int (*)(Handle, Handle, const uint8_t*, uint16_t, uint8_t*, uint32_t*);
using VicinityParam = Handle (*)(Handle, uint8_t, int, uint8_t, int);
using VicinityParse = int (*)(Handle, uint32_t*, uint32_t*, uint32_t*, uint8_t*, uint8_t*);
using Transparent = int (*)(Handle, Handle, uint8_t, uint8_t, const uint8_t*, uint32_t, uint32_t, uint8_t*, uint32_t*,
                            uint32_t);
using SimSetup = int (*)(const char*, const char*, const char*);
using SimControl = int (*)(const char*);

// dlsym hands back an untyped pointer and fn() casts it without any check, so a wrong alias would
// only show up as a corrupted call at run time. Comparing the aliases with the header's
// declarations moves that failure to compile time. decltype does not evaluate its operand, so this
// creates no link-time need for the libraries.
static_assert(std::is_same_v<decltype(&RDR_Open), Open> &&
              std::is_same_v<decltype(&RDR_GetReaderInfor), GetReaderInfo> &&
              std::is_same_v<decltype(&RDR_AddOneOutputOperation), AddOutput> &&
              std::is_same_v<decltype(&RDR_TagInventory), TagInventory> &&
              std::is_same_v<decltype(&RDR_GetConnectedTagInfo), ConnectedInfo> &&
              std::is_same_v<decltype(&ISO14443A_ParseTagDataReport), TypeAParse> &&
              std::is_same_v<decltype(&ISO14443A_Connect), TypeAConnect> &&
              std::is_same_v<decltype(&MFCL_Connect), MifareConnect> &&
              std::is_same_v<decltype(&MFCL_Authenticate), MifareAuthenticate> &&
              std::is_same_v<decltype(&MFCL_ReadBlock), MifareRead> &&
              std::is_same_v<decltype(&ISO14443Ap4_Transceive), Transceive4> &&
              std::is_same_v<decltype(&ISO15693_CreateInvenParam), VicinityParam> &&
              std::is_same_v<decltype(&ISO15693_ParseTagDataReport), VicinityParse> &&
              std::is_same_v<decltype(&ISO15693_TransparentTransceive), Transparent>);

// The position in this array is the library number used throughout: 0 for the reader library, 1
// for ISO 14443-A, 2 for ISO 15693. kExports and the first argument of fn() follow the same order,
// so a reordering has to change all three.
const char* const kPaths[] = {RFIDLIB_READER_PATH, RFIDLIB_ISO14443A_PATH, RFIDLIB_ISO15693_PATH};
const std::vector<std::vector<std::string>> kExports = {
    {"RDR_LoadReaderDrivers", "RDR_Open", "RDR_Close", "RDR_GetReaderInfor", "RDR_ResetRF",
     "RDR_CreateSetOutputOperations", "RDR_AddOneOutputOperation", "RDR_SetOutput", "DNODE_Destroy",
     "RDR_CreateInvenParamSpecList", "RDR_TagInventory", "RDR_GetTagDataReport", "RDR_GetConnectedTagInfo",
     "RDR_TagDisconnect", "RfidSim_Setup", "RfidSim_Control"},
    {"ISO14443A_CreateInvenParam", "ISO14443A_ParseTagDataReport", "ISO14443A_Connect", "MFCL_Connect",
     "MFCL_Authenticate", "MFCL_ReadBlock", "MFCL_WriteBlock", "ISO14443Ap4_Transceive"},
    {"ISO15693_CreateInvenParam", "ISO15693_ParseTagDataReport", "ISO15693_TransparentTransceive"},
};

// The handles are opened once, on first use, and kept for the rest of the process. State inside
// the libraries therefore outlives a single test, which is why the fixture sets it up and clears
// it around each one.
void* library(int index)
{
    // RTLD_LOCAL keeps the symbols out of the global scope, so a lookup through one handle sees
    // that library and what it depends on, not whatever else was loaded. RTLD_NOW makes an
    // unresolved function fail here rather than at its first call. A failed dlopen leaves a null
    // entry, which the exports test reports.
    static const std::array<void*, 3> handles{dlopen(kPaths[0], RTLD_NOW | RTLD_LOCAL),
                                              dlopen(kPaths[1], RTLD_NOW | RTLD_LOCAL),
                                              dlopen(kPaths[2], RTLD_NOW | RTLD_LOCAL)};
    return handles[index];
}

// The caller must name the type that belongs to the symbol, since nothing here can verify it. A
// missing symbol is recorded as a non-fatal failure and comes back as null.
template <typename Fn>
Fn fn(int index, const char* name)
{
    auto symbol = reinterpret_cast<Fn>(dlsym(library(index), name));
    EXPECT_TRUE(symbol) << name;
    return symbol;
}

// Widens each char to one UTF-16 unit, which is correct for ASCII only. A UTF-8 character of three
// bytes would become three unrelated units, so text beyond ASCII has to be written as a u""
// literal.
std::u16string utf16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}
// The pointer borrows the string's buffer. In calls such as open(text(utf16(...)), ...) the
// temporary lives until the end of the full expression, so it covers the call; storing the pointer
// would leave it dangling.
const uint16_t* text(const std::u16string& s)
{
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

const char* kSerial = "RL8K0001";
const char* kDefaultConnection = "RDType=RL8000;CommType=USB;AddrMode=0;SerNum=";
// Cards 2 and 3 end in the same nibble 8 (air order 78.. and 08..), so they share a 16-slot slot.
const char* kScenario = R"({"cards":[
  {"type":"mifare1k","uid":"01020304"},
  {"type":"cpu","uid":"11223344"},
  {"type":"iso15693","uid":"E007000012345678","afi":18,"dsfid":5},
  {"type":"icodesli","uid":"E004010000000008","afi":32,"passwords":{"easAfi":"0A0B0C0D"},"afiProtected":true}]})";
// UIDs as the frames carry them, least significant byte first: E007000012345678 becomes 78 56 34
// 12 00 00 07 E0. They are macros so that they can be joined with the neighbouring literals of a
// request. The digit is the card's position in kScenario, counted from 0.
#define TAG2 "78563412000007E0"
// The blank inside means this text matches hexOf() output only after a trip through hex(), so
// comparisons use hexOf(hex(TAG3)).
#define TAG3 "0800000000 0104E0"

// Runs each test against a freshly configured simulator with one reader open. The function
// pointers are member initialisers, so they are resolved before SetUp uses them.
class RfidLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "rfidlib-XXXXXX").string();
        // mkdtemp replaces the X characters in place and therefore needs the writable buffer of
        // the string, not a literal.
        dir_ = ::mkdtemp(pattern.data());
        log_ = dir_ / "calls.log";
        // The order is fixed: setup discards drivers loaded earlier, and open answers
        // RFIDLIB_ERR_NO_DRIVER until loadDrivers has succeeded. The temporary directory serves as
        // the driver directory because the simulator accepts an empty one as long as it exists.
        ASSERT_EQ(setup(kScenario, kSerial, log_.c_str()), 0);
        ASSERT_EQ(loadDrivers(text(utf16(dir_.string()))), 0);
        ASSERT_EQ(open(text(utf16(kDefaultConnection)), &reader_), 0);
        ASSERT_TRUE(reader_);
    }
    void TearDown() override
    {
        // The configuration, log path included, is withdrawn before the directory that holds the
        // log is deleted.
        setup(nullptr, nullptr, nullptr);
        std::filesystem::remove_all(dir_);
    }

    // Reads the whole log afresh on each call while the simulator is still configured, so it
    // depends on every finished call having reached the file already.
    std::string calls() const
    {
        std::ifstream in(log_);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    // A reader with another scenario in its field, open.
    void reopen(const char* scenario)
    {
        // The reader opened by SetUp is not closed first: setup drops that open state, otherwise
        // the open below would answer RFIDLIB_ERR_DEVICE_BUSY. The old handle is overwritten. An
        // ASSERT failing here leaves only this helper, and the calling test goes on.
        ASSERT_EQ(setup(scenario, kSerial, log_.c_str()), 0);
        ASSERT_EQ(loadDrivers(text(utf16(dir_.string()))), 0);
        ASSERT_EQ(open(text(utf16(kDefaultConnection)), &reader_), 0);
    }

    // MFCL_Connect as the service calls it: with the first four UID bytes.
    Handle connectMifare(const std::string& firstBytes)
    {
        // The library call takes no UID length, so the text has to supply four bytes. On failure
        // the test is marked failed and the tag handle is whatever the call left in it, initially
        // null.
        const Bytes uid = hex(firstBytes);
        Handle tag = nullptr;
        EXPECT_EQ(mifareConnect(reader_, 0, uid.data(), &tag), 0) << firstBytes;
        return tag;
    }

    int authenticate(Handle tag, uint8_t block, uint8_t keyType, const std::string& key)
    {
        // Key type 0 stands for key A in these tests. The temporary from hex() lasts until the
        // call returns; the key must be given as six bytes because no length is passed.
        return mifareAuthenticate(reader_, tag, block, keyType, hex(key).data());
    }

    // The 16 bytes read, as hex; empty when the read failed.
    std::string readBlock(Handle tag, uint8_t block)
    {
        std::array<uint8_t, 16> data{};
        // Every error code collapses into the empty string. A test that cares which error came
        // back has to call mifareRead itself.
        if (mifareRead(reader_, tag, block, data.data(), data.size()) != 0)
            return "";
        return hexOf(Bytes(data.begin(), data.end()));
    }

    int writeBlock(Handle tag, uint8_t block, const std::string& data)
    {
        const Bytes bytes = hex(data);
        // mifareWrite gets no length, so the text must hold a full 16 bytes, even for page tags
        // that store only the first four.
        EXPECT_EQ(bytes.size(), 16u);
        return mifareWrite(reader_, tag, block, bytes.data());
    }

    // One ISO 15693 request through the frame buffer the answer comes back in, as the service sends it.
    std::pair<int, std::string> frame(const std::string& request, uint32_t capacity = 700)
    {
        // Request and answer share this buffer, so the library has to be finished with the request
        // before it writes the answer. The capacity passed in must not exceed the 700 bytes
        // declared here.
        std::array<uint8_t, 700> buffer{};
        const Bytes bytes = hex(request);
        std::copy(bytes.begin(), bytes.end(), buffer.begin());
        // Goes in as the room available and comes back as the size of the answer, which is why it
        // is read only after a successful call.
        uint32_t length = capacity;
        // With both flags at 1 the request is given without its CRC and the answer comes back
        // without one. The test that passes 0 and 0 carries the CRC in both directions.
        const int rc = transparent(reader_, nullptr, 1, 1, buffer.data(), static_cast<uint32_t>(bytes.size()), 0,
                                   buffer.data(), &length, 0);
        return {rc, rc == 0 ? hexOf(Bytes(buffer.begin(), buffer.begin() + length)) : ""};
    }

    // Sets make the order of the reports irrelevant; they also fold a card that was reported twice
    // into one entry.
    struct Found {
        std::set<std::string> typeA;
        std::set<std::string> vicinity;
    };
    // One inventory over a fresh parameter list with the AIPs asked for; every report parsed both ways.
    Found inventory(uint8_t type, bool typeA, bool vicinity, int afiEnabled = 0, uint8_t afi = 0, int slots16 = 1)
    {
        Handle list = createParams();
        if (typeA) {
            EXPECT_TRUE(typeAParam(list, 0));
        }
        if (vicinity) {
            EXPECT_TRUE(vicinityParam(list, 0, afiEnabled, afi, slots16));
        }
        EXPECT_EQ(tagInventory(reader_, type, 0, nullptr, list), 0);
        Found found;
        // Code 1 fetches the first report and 2 each following one, until null ends the walk.
        for (Handle report = getReport(reader_, 1); report; report = getReport(reader_, 2)) {
            uint32_t aip = 0, tagType = 0, antenna = 0;
            // Twelve bytes cover both kinds: a type A UID has at most 10 and says its length, an
            // ISO 15693 UID has 8 and needs none.
            std::array<uint8_t, 12> uid{};
            uint8_t length = 0, dsfid = 0;
            const bool isTypeA = typeAParse(report, &aip, &tagType, &antenna, uid.data(), &length) == 0;
            const bool isVicinity = vicinityParse(report, &aip, &tagType, &antenna, &dsfid, uid.data()) == 0;
            // Exactly one parser may accept a report. Both write to the same uid buffer and the
            // type A UID is read after the ISO 15693 parser has been tried, so a parser that
            // refuses must leave the buffer as it was.
            EXPECT_NE(isTypeA, isVicinity);
            EXPECT_EQ(antenna, 1u);
            if (isTypeA)
                found.typeA.insert(hexOf(Bytes(uid.begin(), uid.begin() + length)));
            if (isVicinity)
                found.vicinity.insert(hexOf(Bytes(uid.begin(), uid.begin() + 8)));
        }
        EXPECT_EQ(destroy(list), 0);
        return found;
    }

    std::filesystem::path dir_;
    std::filesystem::path log_;
    Handle reader_ = nullptr;

    // The number given to each fn() call is the library expected to export the name, in the order
    // of kPaths.
    SimSetup setup = fn<SimSetup>(0, "RfidSim_Setup");
    SimControl control = fn<SimControl>(0, "RfidSim_Control");
    LoadDrivers loadDrivers = fn<LoadDrivers>(0, "RDR_LoadReaderDrivers");
    Open open = fn<Open>(0, "RDR_Open");
    Close close = fn<Close>(0, "RDR_Close");
    GetReaderInfo readerInfo = fn<GetReaderInfo>(0, "RDR_GetReaderInfor");
    ResetRf resetRf = fn<ResetRf>(0, "RDR_ResetRF");
    CreateList createOutputs = fn<CreateList>(0, "RDR_CreateSetOutputOperations");
    AddOutput addOutput = fn<AddOutput>(0, "RDR_AddOneOutputOperation");
    SetOutput setOutput = fn<SetOutput>(0, "RDR_SetOutput");
    Destroy destroy = fn<Destroy>(0, "DNODE_Destroy");
    CreateList createParams = fn<CreateList>(0, "RDR_CreateInvenParamSpecList");
    TagInventory tagInventory = fn<TagInventory>(0, "RDR_TagInventory");
    GetReport getReport = fn<GetReport>(0, "RDR_GetTagDataReport");
    ConnectedInfo connectedInfo = fn<ConnectedInfo>(0, "RDR_GetConnectedTagInfo");
    Disconnect disconnect = fn<Disconnect>(0, "RDR_TagDisconnect");
    TypeAParam typeAParam = fn<TypeAParam>(1, "ISO14443A_CreateInvenParam");
    TypeAParse typeAParse = fn<TypeAParse>(1, "ISO14443A_ParseTagDataReport");
    TypeAConnect typeAConnect = fn<TypeAConnect>(1, "ISO14443A_Connect");
    MifareConnect mifareConnect = fn<MifareConnect>(1, "MFCL_Connect");
    MifareAuthenticate mifareAuthenticate = fn<MifareAuthenticate>(1, "MFCL_Authenticate");
    MifareRead mifareRead = fn<MifareRead>(1, "MFCL_ReadBlock");
    MifareWrite mifareWrite = fn<MifareWrite>(1, "MFCL_WriteBlock");
    Transceive4 transceive4 = fn<Transceive4>(1, "ISO14443Ap4_Transceive");
    VicinityParam vicinityParam = fn<VicinityParam>(2, "ISO15693_CreateInvenParam");
    VicinityParse vicinityParse = fn<VicinityParse>(2, "ISO15693_ParseTagDataReport");
    Transparent transparent = fn<Transparent>(2, "ISO15693_TransparentTransceive");
};

std::string fileName(const char* path)
{
    // Only the last path component is compared, because the loader may report a library pulled in
    // as a dependency under a different directory spelling than kPaths uses.
    return std::filesystem::path(path).filename().string();
}

// The file of the library whose definition of `name` a handle finds; empty when it finds none.
std::string definer(void* handle, const char* name)
{
    // A successful dlsym does not tell who defines the symbol, since the search also covers the
    // handle's dependencies. dladdr maps the address back to the object that contains it.
    void* symbol = dlsym(handle, name);
    Dl_info info{};
    if (!symbol || !dladdr(symbol, &info) || !info.dli_fname)
        return "";
    return fileName(info.dli_fname);
}

TEST(RfidLibraryExports, EachLibraryHasExactlyItsOwnFunctions)
{
    for (int lib = 0; lib < 3; ++lib) {
        ASSERT_TRUE(library(lib)) << kPaths[lib] << ": " << dlerror();
        for (int owner = 0; owner < 3; ++owner) {
            for (const auto& name : kExports[owner]) {
                // A handle also finds what the libraries it needs define: the AIP libraries need the reader's.
                const std::string from = definer(library(lib), name.c_str());
                // A library has to define its own names itself. For a foreign name it may find
                // nothing or reach the owner through a dependency: asking library 1 for RDR_Open
                // may lead to the reader library, but a second definition inside library 1 would
                // fail.
                if (lib == owner) {
                    EXPECT_EQ(from, fileName(kPaths[owner])) << name;
                } else {
                    EXPECT_TRUE(from.empty() || from == fileName(kPaths[owner]))
                        << fileName(kPaths[lib]) << " " << name;
                }
            }
        }
    }
}

TEST_F(RfidLibrary, OpensByConnectionString)
{
    struct Case {
        const char* connection;
        int result;
    };
    // The keys may come in any order. AddrMode=0 ignores the missing serial number, while
    // AddrMode=1 needs one: an empty serial is a bad parameter, an unknown serial is a missing
    // device. An unknown reader type is reported as a missing driver.
    const Case cases[] = {
        {kDefaultConnection, RFIDLIB_OK},
        {"RDType=RL8000;CommType=USB;AddrMode=1;SerNum=RL8K0001", RFIDLIB_OK},
        {"SerNum=RL8K0001;AddrMode=1;CommType=USB;RDType=RL8000", RFIDLIB_OK},
        {"RDType=RL8000;CommType=USB;AddrMode=1;SerNum=RL8K0002", RFIDLIB_ERR_NO_DEVICE},
        {"RDType=RL8000;CommType=COM;AddrMode=0;SerNum=", RFIDLIB_ERR_NO_DEVICE},
        {"RDType=RL9000;CommType=USB;AddrMode=0;SerNum=", RFIDLIB_ERR_NO_DRIVER},
        {"RDType=RL8000;CommType=USB;AddrMode=1;SerNum=", RFIDLIB_ERR_INVALID_PARAM},
        {"RDType=RL8000;AddrMode=0", RFIDLIB_ERR_INVALID_PARAM},
        {"RL8000", RFIDLIB_ERR_INVALID_PARAM},
    };
    // reader_ is handed in again as the output, so the successful close on the next line also
    // shows that a refused open leaves the earlier handle usable.
    EXPECT_EQ(open(text(utf16(kDefaultConnection)), &reader_), RFIDLIB_ERR_DEVICE_BUSY);
    ASSERT_EQ(close(reader_), 0);
    EXPECT_EQ(close(reader_), RFIDLIB_ERR_INVALID_HANDLE);
    for (const auto& c : cases) {
        Handle handle = nullptr;
        EXPECT_EQ(open(text(utf16(c.connection)), &handle), c.result) << c.connection;
        // Each reader that opens is closed again, or the next case would see a busy device instead
        // of its own result.
        if (c.result == RFIDLIB_OK) {
            EXPECT_EQ(close(handle), 0);
        }
    }
    // This has to be looked up before the setup below, which continues without a log.
    EXPECT_NE(calls().find("RDR_Open RDType=RL8000;CommType=USB;AddrMode=0;SerNum= -> 0"), std::string::npos);

    // Drivers first, from a directory that exists (here with a name that is not ASCII).
    ASSERT_EQ(setup(kScenario, kSerial, nullptr), 0);
    Handle handle = nullptr;
    EXPECT_EQ(open(text(utf16(kDefaultConnection)), &handle), RFIDLIB_ERR_NO_DRIVER);
    EXPECT_EQ(loadDrivers(text(utf16((dir_ / "nowhere").string()))), RFIDLIB_ERR_INVALID_PARAM);
    // The name is needed in two encodings: narrow for the file system and UTF-16 for the library.
    // The directory is found only if the library converts the second into the first.
    const std::string drivers = (dir_ / "驱动").string();
    std::filesystem::create_directory(drivers);
    const std::u16string wide = u"" + utf16(dir_.string()) + u"/驱动";
    EXPECT_EQ(loadDrivers(text(wide)), 0);
    EXPECT_EQ(open(text(utf16(kDefaultConnection)), &handle), 0);
    EXPECT_EQ(close(handle), 0);

    ASSERT_EQ(setup(kScenario, nullptr, nullptr), 0);  // no reader plugged in
    EXPECT_EQ(loadDrivers(text(utf16(dir_.string()))), 0);
    EXPECT_EQ(open(text(utf16(kDefaultConnection)), &handle), RFIDLIB_ERR_NO_DEVICE);
}

TEST_F(RfidLibrary, ReaderInformationAndOutputs)
{
    std::array<uint16_t, 128> info{};
    // Counts 16-bit units, not bytes. The expected text is 25 units long with no terminator
    // included, so the 5 offered further down is too small.
    uint32_t length = 128;
    ASSERT_EQ(readerInfo(reader_, 0, info.data(), &length), 0);
    EXPECT_EQ(std::u16string(info.begin(), info.begin() + length), u"RL8000 V3.2.1 SN:RL8K0001");
    length = 5;
    EXPECT_EQ(readerInfo(reader_, 0, info.data(), &length), RFIDLIB_ERR_BUFFER_TOO_SMALL);
    // The call reads and may change the length, so it is set again before the next check;
    // otherwise the wrong error could be the one reported.
    length = 128;
    EXPECT_EQ(readerInfo(reader_, 1, info.data(), &length), RFIDLIB_ERR_INVALID_PARAM);
    EXPECT_EQ(readerInfo(nullptr, 0, info.data(), &length), RFIDLIB_ERR_INVALID_HANDLE);

    // A beep of 50 ms, as the service asks for it.
    Handle outputs = createOutputs();
    ASSERT_TRUE(outputs);
    EXPECT_EQ(addOutput(outputs, 1, 1, 0, 150, 0), 0);
    // A refused operation must not enter the list. The log line checked below runs from the values
    // of output 1 straight to the result, which leaves no room for a second output.
    EXPECT_EQ(addOutput(outputs, 3, 1, 0, 150, 0), RFIDLIB_ERR_INVALID_PARAM);
    EXPECT_EQ(setOutput(reader_, outputs), 0);
    EXPECT_EQ(destroy(outputs), 0);
    // The handle value is stale by now, and the library has to recognise that instead of following
    // it.
    EXPECT_EQ(setOutput(reader_, outputs), RFIDLIB_ERR_INVALID_HANDLE);
    EXPECT_NE(calls().find("RDR_SetOutput output=1 mode=1 frequency=0 active=150 inactive=0 -> 0"), std::string::npos);
    EXPECT_EQ(resetRf(reader_), 0);
}

TEST_F(RfidLibrary, TypeAInventoryConnectAndExchange)
{
    const std::set<std::string> both{"01020304", "11223344"};
    EXPECT_EQ(inventory(RFIDLIB_INVENTORY_NEW, true, false).typeA, both);
    EXPECT_TRUE(inventory(RFIDLIB_INVENTORY_CONTINUE, true, false).typeA.empty()) << "the cards were halted";
    // A new inventory also wakes halted cards, so the two from the previous rounds are back. With
    // both parameter sets in one list, a single run reports the type A cards and the two ISO 15693
    // tags together.
    const auto mixed = inventory(RFIDLIB_INVENTORY_NEW, true, true);
    EXPECT_EQ(mixed.typeA, both);
    EXPECT_EQ(mixed.vicinity.size(), 2u);

    const Bytes cpu = hex("11223344");
    Handle tag = nullptr;
    ASSERT_EQ(typeAConnect(reader_, 0, cpu.data(), 4, &tag), 0);
    std::array<uint8_t, 250> info{};
    uint32_t length = info.size();
    ASSERT_EQ(connectedInfo(reader_, tag, 0, info.data(), &length), 0);
    // 0C00 is the ATQA, 20 the SAK and 0578807002 the ATS, whose first byte 05 counts itself. SAK
    // bit 0x20 announces ISO 14443-4, so there is an ATS; the Mifare card below answers 08,
    // without that bit, and its information stops after three bytes.
    EXPECT_EQ(hexOf(Bytes(info.begin(), info.begin() + length)),
              "0C00200578807002");             // ATQA (both cards answered the wake-up), SAK, ATS
    const Bytes apdu = hex("00A40000023F00");  // SELECT MF: the CPU card answers its FCI
    std::array<uint8_t, 256> response{};
    uint32_t responseLength = response.size();
    ASSERT_EQ(transceive4(reader_, tag, apdu.data(), apdu.size(), response.data(), &responseLength), 0);
    const std::string answer = hexOf(Bytes(response.begin(), response.begin() + responseLength));
    // Only the frame of the answer is checked: the FCI template opens with tag 6F and the status
    // word 9000 closes it.
    EXPECT_EQ(answer.substr(0, 2), "6F");
    EXPECT_EQ(answer.substr(answer.size() - 4), "9000");
    Handle second = nullptr;
    // A connect is refused while the card is still connected, so every part of this test
    // disconnects before it connects again.
    EXPECT_EQ(typeAConnect(reader_, 0, cpu.data(), 4, &second), RFIDLIB_ERR_TAG_CONNECTED);
    EXPECT_EQ(disconnect(reader_, tag), 0);
    EXPECT_EQ(disconnect(reader_, tag), RFIDLIB_ERR_INVALID_HANDLE);
    EXPECT_EQ(transceive4(reader_, tag, apdu.data(), 5, response.data(), &responseLength), RFIDLIB_ERR_INVALID_HANDLE);

    const Bytes mifare = hex("01020304");
    ASSERT_EQ(typeAConnect(reader_, 0, mifare.data(), 4, &tag), 0);
    length = info.size();
    ASSERT_EQ(connectedInfo(reader_, tag, 0, info.data(), &length), 0);
    EXPECT_EQ(hexOf(Bytes(info.begin(), info.begin() + length)), "0C0008") << "no ISO 14443-4: no ATS";
    EXPECT_EQ(transceive4(reader_, tag, apdu.data(), 5, response.data(), &responseLength), RFIDLIB_ERR_NOT_SUPPORTED);
    EXPECT_EQ(disconnect(reader_, tag), 0);

    // A tag connected with ISO 14443-4 only hears blocks.
    ASSERT_EQ(typeAConnect(reader_, 0, cpu.data(), 4, &tag), 0);
    std::array<uint8_t, 16> block{};
    EXPECT_EQ(mifareRead(reader_, tag, 4, block.data(), 16), RFIDLIB_ERR_NOT_SUPPORTED);
    // A live handle of the wrong kind is refused as well: the reader's handle does not pass for a
    // tag.
    EXPECT_EQ(mifareRead(reader_, reader_, 4, block.data(), 16), RFIDLIB_ERR_INVALID_HANDLE);
    EXPECT_EQ(disconnect(reader_, tag), 0);

    // ISO 14443-A UIDs have 4, 7 or 10 bytes, so a length of 5 is a bad argument and not an absent
    // card.
    EXPECT_EQ(typeAConnect(reader_, 0, hex("0102030405").data(), 5, &tag), RFIDLIB_ERR_INVALID_PARAM);
    EXPECT_EQ(mifareConnect(reader_, 0, hex("0A0B0C0D").data(), &tag), RFIDLIB_ERR_NO_TAG);
    // Cards are numbered from 0 in scenario order, so 1 is the CPU card.
    ASSERT_EQ(control("remove 1"), 0);
    EXPECT_EQ(typeAConnect(reader_, 0, cpu.data(), 4, &tag), RFIDLIB_ERR_NO_TAG);
}

TEST_F(RfidLibrary, MifareConnectFindsACardByItsFirstFourUidBytes)
{
    reopen(R"({"cards":[{"type":"ntag215","uid":"04112233445566"},{"type":"mifare1k","uid":"A1B2C3D4"}]})");
    struct Case {
        const char* firstBytes;
        const char* information;  // merged ATQA, then the SAK of the card selected
    };
    // The NTAG has a seven-byte UID and is found by its first four; changing the last of these
    // from 33 to 34 finds nothing. Both cards answer the wake-up together and their ATQA bits are
    // merged: 44 OR 04 gives 44 in both rows. An empty information text marks the case that must
    // fail.
    for (const auto& c : {Case{"04112233", "440000"}, Case{"A1B2C3D4", "440008"}, Case{"04112234", ""}}) {
        const Bytes uid = hex(c.firstBytes);
        Handle tag = nullptr;
        const int rc = mifareConnect(reader_, 0, uid.data(), &tag);
        EXPECT_EQ(rc, *c.information ? 0 : RFIDLIB_ERR_NO_TAG) << c.firstBytes;
        if (rc != 0)
            continue;
        std::array<uint8_t, 250> info{};
        uint32_t length = info.size();
        ASSERT_EQ(connectedInfo(reader_, tag, 0, info.data(), &length), 0);
        EXPECT_EQ(hexOf(Bytes(info.begin(), info.begin() + length)), c.information) << c.firstBytes;
        EXPECT_EQ(disconnect(reader_, tag), 0);
    }
}

// Sector 1 has keys of its own and the transport access bits: key A reads and writes the data blocks
// and reads key B.
const char* kMemoryCards = R"({"cards":[
  {"type":"mifare1k","uid":"01020304",
   "sectors":[{"sector":1,"keyA":"A0A1A2A3A4A5","keyB":"B0B1B2B3B4B5","access":"FF078069"}]},
  {"type":"mifare4k","uid":"5A5B5C5D","sectors":[{"sector":33,"keyA":"C0C1C2C3C4C5"}],
   "blocks":[{"block":145,"data":"91919191919191919191919191919191"}]},
  {"type":"ntag213","uid":"04112233445566"}]})";

TEST_F(RfidLibrary, MifareClassicBlocksOnTheConnectedCard)
{
    reopen(kMemoryCards);
    Handle tag = connectMifare("01020304");
    EXPECT_EQ(authenticate(tag, 4, 2, "A0A1A2A3A4A5"), RFIDLIB_ERR_INVALID_PARAM);

    // A wrong key, like a refused access, sends the card out of the active state: the tag answers
    // nothing more until it is connected again.
    EXPECT_EQ(authenticate(tag, 4, 0, "FFFFFFFFFFFF"), RFIDLIB_ERR_NO_TAG);
    // Even the right key gets no answer now, since the card has left the active state. The handle
    // itself stays valid and can still be disconnected.
    EXPECT_EQ(authenticate(tag, 4, 0, "A0A1A2A3A4A5"), RFIDLIB_ERR_NO_TAG);
    EXPECT_EQ(readBlock(tag, 4), "");
    ASSERT_EQ(disconnect(reader_, tag), 0);
    tag = connectMifare("01020304");
    ASSERT_EQ(authenticate(tag, 4, 0, "A0A1A2A3A4A5"), 0);
    // Authentication covers sector 1, blocks 4 to 7. Block 8 belongs to sector 2, and the refused
    // read also costs the connection, hence the new connect that follows.
    EXPECT_EQ(readBlock(tag, 8), "") << "a block of another sector";
    ASSERT_EQ(disconnect(reader_, tag), 0);

    tag = connectMifare("01020304");
    ASSERT_EQ(authenticate(tag, 4, 0, "A0A1A2A3A4A5"), 0);
    EXPECT_EQ(readBlock(tag, 5), "00000000000000000000000000000000");
    EXPECT_EQ(writeBlock(tag, 5, "00112233445566778899AABBCCDDEEFF"), 0);
    EXPECT_EQ(readBlock(tag, 5), "00112233445566778899AABBCCDDEEFF");
    // Block 7 is the trailer of sector 1: six bytes for key A, returned as zeros, then the access
    // bytes FF078069 and key B, which these access bits let key A read.
    EXPECT_EQ(readBlock(tag, 7), "000000000000FF078069B0B1B2B3B4B5") << "key A reads as zeros";
    // The next sector without a new connect: the authentication runs nested.
    ASSERT_EQ(authenticate(tag, 8, 0, "FFFFFFFFFFFF"), 0);
    EXPECT_EQ(readBlock(tag, 8), "00000000000000000000000000000000");
    // Comes last because a refused read deactivates the card.
    EXPECT_EQ(readBlock(tag, 5), "") << "sector 1 is no longer authenticated";
    EXPECT_EQ(disconnect(reader_, tag), 0);

    const std::string log = calls();
    EXPECT_NE(log.find("MFCL_Authenticate block=4 keyType=0 -> -7"), std::string::npos);
    EXPECT_NE(log.find("MFCL_WriteBlock block=5 data=00112233445566778899AABBCCDDEEFF -> 0"), std::string::npos);
    EXPECT_NE(log.find("MFCL_ReadBlock block=7 data=000000000000FF078069B0B1B2B3B4B5 -> 0"), std::string::npos);
    // Key A was used in several authentications, and the trailer read shows zeros in its place, so
    // neither kind of log line may contain it.
    EXPECT_EQ(log.find("A0A1A2A3A4A5"), std::string::npos) << "no key in the log";
}

TEST_F(RfidLibrary, MifareClassic4kSectorWithSixteenBlocks)
{
    reopen(kMemoryCards);
    Handle tag = connectMifare("5A5B5C5D");
    // The first 32 sectors of a 4K card have 4 blocks each, 128 in all, and the later ones have
    // 16. Sector 33 thus starts at 128 + 16 = 144 and ends with its trailer at 159, leaving 158 as
    // the last data block.
    ASSERT_EQ(authenticate(tag, 144, 0, "C0C1C2C3C4C5"), 0);  // sector 33
    EXPECT_EQ(readBlock(tag, 145), "91919191919191919191919191919191");
    EXPECT_EQ(writeBlock(tag, 158, "9E9E9E9E9E9E9E9E9E9E9E9E9E9E9E9E"), 0);
    EXPECT_EQ(readBlock(tag, 158), "9E9E9E9E9E9E9E9E9E9E9E9E9E9E9E9E");
    // The scenario sets only key A for this sector, so the access bytes and key B still have their
    // default values.
    EXPECT_EQ(readBlock(tag, 159), "000000000000FF078069FFFFFFFFFFFF");
    EXPECT_EQ(disconnect(reader_, tag), 0);
}

TEST_F(RfidLibrary, PageTagReadsFourPagesAndWritesOne)
{
    reopen(kMemoryCards);
    Handle tag = connectMifare("04112233");
    // UID0-2 and BCC0, UID3-6, BCC1, 48 and the static lock bytes, the capability container.
    EXPECT_EQ(readBlock(tag, 0), "041122BF3344556644480000E1101200");
    EXPECT_EQ(readBlock(tag, 4), "0103A00C340300FE0000000000000000");
    EXPECT_EQ(writeBlock(tag, 6, "DEADBEEF0102030405060708090A0B0C"), 0) << "only the first 4 bytes count";
    // The block number is a page number here, and the read returns pages 4 to 7. Page 6 holds the
    // new bytes, while page 7 is still zero, so the other 12 bytes of the write went nowhere.
    EXPECT_EQ(readBlock(tag, 4), "0103A00C340300FEDEADBEEF00000000");
    EXPECT_EQ(writeBlock(tag, 0, "00000000000000000000000000000000"), RFIDLIB_ERR_NO_TAG) << "page 0 is read-only";
    // The refused write took the card out of the active state, so a page that was readable before
    // gives nothing.
    EXPECT_EQ(readBlock(tag, 4), "");
    EXPECT_EQ(disconnect(reader_, tag), 0);
}

TEST_F(RfidLibrary, VicinityInventoryWithAfiAndSlots)
{
    struct Case {
        int afiEnabled;
        uint8_t afi;
        int slots16;
        std::set<std::string> uids;  // as the reports give them: least significant byte first
    };
    const std::string tag2 = TAG2, tag3 = hexOf(hex(TAG3));
    // The AFI values 18 and 32 in the scenario are 0x12 and 0x20, with the family in the high
    // nibble. A request for 0x10 matches 0x12 by family alone, 0x00 matches every tag and 0x30
    // matches neither.
    const Case cases[] = {
        {0, 0, 1, {tag2, tag3}},                        // both in slot 8: found again with the mask 8
        {0, 0, 0, {tag2, tag3}},                        // one slot: the collision is split bit by bit
        {1, 0x12, 1, {tag2}},    {1, 0x10, 1, {tag2}},  // family 1, any sub-family
        {1, 0x20, 0, {tag3}},    {1, 0x00, 1, {tag2, tag3}}, {1, 0x30, 1, {}},
    };
    for (const auto& c : cases) {
        // Unlike the halted type A cards, the ISO 15693 tags are found again in each round
        // although the inventory type is the continuing one.
        const auto found = inventory(RFIDLIB_INVENTORY_CONTINUE, false, true, c.afiEnabled, c.afi, c.slots16);
        EXPECT_EQ(found.vicinity, c.uids) << "afi " << c.afiEnabled << "/" << int(c.afi) << " slots16 " << c.slots16;
        EXPECT_TRUE(found.typeA.empty());
    }
    ASSERT_EQ(control("remove 3"), 0);
    EXPECT_EQ(inventory(RFIDLIB_INVENTORY_NEW, false, true).vicinity, std::set<std::string>{tag2});
    // Puts the card back, as the checks below expect a field with both tags in it.
    ASSERT_EQ(control("place 3"), 0);
    EXPECT_NE(calls().find("RDR_TagInventory type=2 iso15693 afi=18 slots=16 tags=1 -> 0"), std::string::npos);

    Handle report = nullptr;
    Handle list = createParams();
    // The refused parameter set is not added, so the list is still empty for the next check.
    EXPECT_FALSE(vicinityParam(list, 1, 0, 0, 1)) << "a tag type filter";
    EXPECT_EQ(tagInventory(reader_, 2, 0, nullptr, list), RFIDLIB_ERR_INVALID_PARAM) << "an empty list";
    ASSERT_TRUE(vicinityParam(list, 0, 0, 0, 1));
    EXPECT_EQ(tagInventory(reader_, 3, 0, nullptr, list), RFIDLIB_ERR_INVALID_PARAM);
    // The simulated reader reports its tags on antenna 1; asking for antenna 2 is a parameter
    // error.
    const uint8_t antenna = 2;
    EXPECT_EQ(tagInventory(reader_, 2, 1, &antenna, list), RFIDLIB_ERR_INVALID_PARAM);
    ASSERT_EQ(tagInventory(reader_, 2, 0, nullptr, list), 0);
    report = getReport(reader_, 1);
    uint32_t aip = 0, tagType = 0, antennaId = 0;
    uint8_t dsfid = 0;
    std::array<uint8_t, 8> uid{};
    ASSERT_EQ(vicinityParse(report, &aip, &tagType, &antennaId, &dsfid, uid.data()), 0);
    EXPECT_EQ(aip, RFIDLIB_AIP_ISO15693);
    // Either tag may be reported first, so the expected DSFID depends on the UID just parsed: 5
    // for the tag that sets it in the scenario, 0 for the other.
    EXPECT_EQ(dsfid, hexOf(Bytes(uid.begin(), uid.end())) == tag2 ? 5 : 0);
    EXPECT_EQ(destroy(list), 0);
    EXPECT_EQ(destroy(list), RFIDLIB_ERR_INVALID_HANDLE);
}

TEST_F(RfidLibrary, TransparentFramesAnsweredByTheTags)
{
    // Get System Information answers with flags 00, information flags 0F for all four fields, the
    // UID, DSFID 05 and AFI 12. The memory size 3F 03 is stored minus one, meaning 64 blocks of 4
    // bytes, and the IC reference 00 ends it.
    EXPECT_EQ(frame("22 2B " TAG2), std::make_pair(0, std::string("000F" TAG2 "05123F0300")));
    // Without the address flag both tags answer at once.
    EXPECT_EQ(frame("02 2B").first, RFIDLIB_ERR_COLLISION);
    EXPECT_EQ(frame("22 2B 78563412000007E1").first, RFIDLIB_ERR_NO_TAG);
    // The full answer has 2 + 8 + 5 = 15 bytes, so a capacity of 14 is one short.
    EXPECT_EQ(frame("22 2B " TAG2, 14).first, RFIDLIB_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(frame("22 21 " TAG2 " 03 A1A2A3A4"), std::make_pair(0, std::string("00")));
    // Flag 0x40 in the request asks for the block security status, which adds one 00 byte between
    // the response flags and the data.
    EXPECT_EQ(frame("62 20 " TAG2 " 03"), std::make_pair(0, std::string("0000A1A2A3A4")));

    // A frame that brings its own CRC, and an answer that keeps it.
    std::array<uint8_t, 64> buffer{};
    const Bytes own = simtest::withCrc(hex("22 20 " TAG2 " 03"));
    std::copy(own.begin(), own.end(), buffer.begin());
    uint32_t length = buffer.size();
    ASSERT_EQ(transparent(reader_, nullptr, 0, 0, buffer.data(), own.size(), 0, buffer.data(), &length, 0), 0);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), simtest::withCrc(hex("00 A1A2A3A4")));
    length = buffer.size();
    EXPECT_EQ(transparent(reader_, reader_, 1, 1, buffer.data(), 3, 0, buffer.data(), &length, 0),
              RFIDLIB_ERR_INVALID_PARAM);
    EXPECT_EQ(transparent(reader_, nullptr, 1, 1, buffer.data(), 3, 0, buffer.data(), &length, 1),
              RFIDLIB_ERR_INVALID_PARAM);

    // Stay quiet has no answer; select, then an RF reset sends the selected tag back to ready.
    EXPECT_EQ(frame("22 02 " TAG2).first, RFIDLIB_ERR_NO_TAG);
    // Select reaches the tag although it was told to stay quiet, and it becomes the selected one.
    EXPECT_EQ(frame("22 25 " TAG2), std::make_pair(0, std::string("00")));
    // Flag 0x10 addresses the selected tag alone, so no UID is needed and the second tag in the
    // field causes no collision.
    EXPECT_EQ(frame("12 20 03"), std::make_pair(0, std::string("00A1A2A3A4")));
    ASSERT_EQ(resetRf(reader_), 0);
    EXPECT_EQ(frame("12 20 03").first, RFIDLIB_ERR_NO_TAG);
    EXPECT_NE(calls().find("ISO15693_TransparentTransceive request=22257856341200"), std::string::npos);
}

TEST_F(RfidLibrary, PasswordRandomPairThroughTheLibrary)
{
    EXPECT_EQ(frame("22 27 " TAG3 " 21"), std::make_pair(0, std::string("010F"))) << "the AFI is protected";
    // The answer is one flags byte and a two-byte random number, six hex digits in all. The size
    // check matters because the loop below indexes into those bytes.
    const auto [rc, random] = frame("22 B2 04 " TAG3);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(random.size(), 6u);
    const Bytes r = hex(random);
    const Bytes password = hex("0A0B0C0D");
    Bytes request = hex("22 B3 04 " TAG3 " 10");
    // The password travels XORed with the random pair, repeated to cover four bytes; r[0] is the
    // flags byte and is skipped. With a random of 12 34, the password 0A0B0C0D is sent as 18 3F 1E
    // 39.
    for (int i = 0; i < 4; ++i)
        request.push_back(password[i] ^ r[1 + i % 2]);
    EXPECT_EQ(frame(hexOf(request)), std::make_pair(0, std::string("00")));
    // The very frame refused at the start is now accepted, because the password lifted the
    // protection.
    EXPECT_EQ(frame("22 27 " TAG3 " 21"), std::make_pair(0, std::string("00")));
    // The system information shows that the write took effect: the AFI is now 21 where the
    // scenario had 32, that is 0x20. The size 1B 03 means 28 blocks of 4 bytes.
    EXPECT_EQ(frame("22 2B " TAG3), std::make_pair(0, std::string("000F" + hexOf(hex(TAG3)) + "00211B0301")));
}

}  // namespace
