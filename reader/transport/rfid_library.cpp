/*
 * Loads the three RFID libraries and offers their calls as one table of function pointers. The
 * first use of the table, or of rfidLibraryLoaded, builds a single LoadedLibrary, whose
 * constructor fills each pointer with the library's symbol or with a fallback that fails. Callers
 * can therefore use any entry without a null check and see a missing library as a failed call. The
 * text functions convert between UTF-8 and the 16-bit characters these calls take.
 */
#include "reader/transport/rfid_library.hpp"

#include <spdlog/spdlog.h>

#include <type_traits>

#include "codec/text_encoding.hpp"
#include "platform/shared_library.hpp"

namespace Dovrel {

namespace {

// What a call answers whose library or symbol is missing: a result the vendor calls never give on
// success, or no handle.
constexpr int kUnavailable = -1;

// Declared without a body, so that anything but a function pointer type fails to compile.
template <class Fn>
struct Unavailable;

// Takes the result and argument types from the pointer type, so call has exactly the signature of
// the table entry it fills. For open it returns -1, for createOutputList a null handle. It touches
// no argument, so output parameters keep what the caller put in them.
template <class R, class... Args>
struct Unavailable<R (*)(Args...)> {
    static R call(Args...)
    {
        if constexpr (std::is_pointer_v<R>)
            return nullptr;
        else
            return kUnavailable;
    }
};

// Resolves one call; false when the library lacks it.
template <class Fn>
bool resolve(const platform::SharedLibrary& library, const char* name, Fn& call)
{
    call = library.function<Fn>(name);
    if (call != nullptr)
        return true;
    // Even when false is returned, call can be used.
    call = &Unavailable<Fn>::call;
    return false;
}

class LoadedLibrary {
public:
    LoadedLibrary()
    {
        bool complete = true;
        // The &= evaluates its right side every time. With && the first missing symbol would skip
        // the later resolve calls and leave their pointers null.
        complete &= resolve(reader_, "RDR_LoadReaderDrivers", calls_.loadReaderDrivers);
        complete &= resolve(reader_, "RDR_Open", calls_.open);
        complete &= resolve(reader_, "RDR_Close", calls_.close);
        complete &= resolve(reader_, "RDR_GetReaderInfor", calls_.readerInfo);
        complete &= resolve(reader_, "RDR_ResetRF", calls_.resetRf);
        complete &= resolve(reader_, "RDR_CreateSetOutputOperations", calls_.createOutputList);
        complete &= resolve(reader_, "RDR_AddOneOutputOperation", calls_.addOutput);
        complete &= resolve(reader_, "RDR_SetOutput", calls_.setOutput);
        complete &= resolve(reader_, "DNODE_Destroy", calls_.destroyList);
        complete &= resolve(reader_, "RDR_CreateInvenParamSpecList", calls_.createInventoryList);
        complete &= resolve(reader_, "RDR_TagInventory", calls_.tagInventory);
        complete &= resolve(reader_, "RDR_GetTagDataReport", calls_.tagReport);
        complete &= resolve(reader_, "RDR_GetConnectedTagInfo", calls_.connectedTagInfo);
        complete &= resolve(reader_, "RDR_TagDisconnect", calls_.disconnectTag);
        complete &= resolve(typeA_, "ISO14443A_CreateInvenParam", calls_.typeAInventoryParameters);
        complete &= resolve(typeA_, "ISO14443A_ParseTagDataReport", calls_.parseTypeAReport);
        complete &= resolve(typeA_, "ISO14443A_Connect", calls_.connectTypeA);
        complete &= resolve(typeA_, "MFCL_Connect", calls_.connectMifare);
        complete &= resolve(typeA_, "MFCL_Authenticate", calls_.mifareAuthenticate);
        complete &= resolve(typeA_, "MFCL_ReadBlock", calls_.mifareReadBlock);
        complete &= resolve(typeA_, "MFCL_WriteBlock", calls_.mifareWriteBlock);
        complete &= resolve(typeA_, "ISO14443Ap4_Transceive", calls_.transceiveIso14443_4);
        complete &= resolve(vicinity_, "ISO15693_CreateInvenParam", calls_.vicinityInventoryParameters);
        complete &= resolve(vicinity_, "ISO15693_ParseTagDataReport", calls_.parseVicinityReport);
        complete &= resolve(vicinity_, "ISO15693_TransparentTransceive", calls_.transceiveVicinity);
        report(reader_, kReaderName);
        report(typeA_, kTypeAName);
        report(vicinity_, kVicinityName);
        // Only warns when all three libraries are there: a missing one lacks its symbols anyway
        // and has been reported above.
        if (reader_.loaded() && typeA_.loaded() && vicinity_.loaded() && !complete)
            spdlog::warn("the RFID library lacks calls: the RL8000 reader may fail");
    }

    const RfidLibrary& calls() const { return calls_; }
    bool loaded() const { return reader_.loaded() && typeA_.loaded() && vicinity_.loaded(); }

private:
    inline static const std::string kReaderName =
        platform::systemLibraryName({"librfidlib_reader.so", "rfidlib_reader.dll"});
    inline static const std::string kTypeAName =
        platform::systemLibraryName({"librfidlib_aip_iso14443A.so", "rfidlib_aip_iso14443A.dll"});
    inline static const std::string kVicinityName =
        platform::systemLibraryName({"librfidlib_aip_iso15693.so", "rfidlib_aip_iso15693.dll"});

    // Most machines have no RL8000: a missing library is news, not a fault.
    static void report(const platform::SharedLibrary& library, const std::string& name)
    {
        if (!library.loaded())
            spdlog::info("RFID library {} not found: the RL8000 reader cannot be used", name);
    }

    // The reader library first: the other two need it.
    platform::SharedLibrary reader_{kReaderName};
    platform::SharedLibrary typeA_{kTypeAName};
    platform::SharedLibrary vicinity_{kVicinityName};
    // Starts with null pointers; the constructor body replaces every one of them, so a call added
    // to RfidLibrary needs its resolve line there.
    RfidLibrary calls_{};
};

const LoadedLibrary& loadedLibrary()
{
    // Built once, on first use, even when several threads arrive together. The outcome is kept: a
    // library installed later is not noticed until the process restarts.
    static const LoadedLibrary library;
    return library;
}

}  // namespace

const RfidLibrary& rfidLibrary()
{
    return loadedLibrary().calls();
}

bool rfidLibraryLoaded()
{
    return loadedLibrary().loaded();
}

int loadRfidReaderDrivers(const std::string& directory)
{
    std::vector<std::uint16_t> text;
    // Text that is not UTF-8 gives the same -1 as a missing library.
    if (!toRfidText(directory, text))
        return kUnavailable;
    return rfidLibrary().loadReaderDrivers(text.data());
}

bool toRfidText(std::string_view utf8, std::vector<std::uint16_t>& text)
{
    text.clear();
    TextConverter converter("UTF-16LE", "UTF-8", 4);
    std::string bytes;
    // Empty text skips the converter and yields just the terminating zero, which is a valid string
    // for the library.
    if (!utf8.empty() && !converter.convert(utf8, bytes))
        return false;
    // Writing i + 1 < size, not i < size - 1, keeps the unsigned size from wrapping when bytes is
    // empty.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Joins the pairs low byte first, whatever the byte order of the machine: 41 00 becomes
        // 0x0041. The inner casts matter where char is signed: the byte E9 would otherwise extend
        // to 0xFFE9 instead of 0x00E9.
        text.push_back(static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                  static_cast<std::uint8_t>(bytes[i + 1]) << 8));
    }
    text.push_back(0);
    return true;
}

// The length alone sets the end, not a zero: a terminating zero counted in it would be converted
// along with the text.
bool fromRfidText(const std::uint16_t* text, std::size_t length, std::string& utf8)
{
    utf8.clear();
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) {
        // Splits low byte first to match UTF-16LE: 0x20AC becomes AC 20, which the converter turns
        // into the UTF-8 bytes E2 82 AC.
        bytes.push_back(static_cast<char>(text[i] & 0xFF));
        bytes.push_back(static_cast<char>(text[i] >> 8));
    }
    TextConverter converter("UTF-8", "UTF-16LE", 2);
    // No characters is a success with empty text, without asking the converter.
    return bytes.empty() || converter.convert(bytes, utf8);
}

}  // namespace Dovrel
