/*
 * Wraps the pcsc-lite calls in two owners, one for the context and one for a card connection, each
 * of which gives its handle back in its destructor. A context has to be established before readers
 * are listed or watched or a card is connected, and the card must be connected before it can
 * transmit. Both ways of reading a state end in stateOf, which turns the library's structure into
 * a PcscReaderState. Library codes go back to the caller, who sorts them with the pcsc...Gone and
 * pcscWaitEnded tests.
 */
#include "reader/transport/pcsc_client.hpp"

#include <algorithm>

#include "platform/pcsc_api.hpp"

namespace Dovrel {

// The header writes the attribute as a plain number and so needs no PC/SC header; the build stops
// here if the two ever differ.
static_assert(kPcscFirmwareVersion == SCARD_ATTR_VENDOR_IFD_VERSION);

namespace {

// The largest short answer is 256 data bytes plus the two bytes of the status word.
constexpr std::uint32_t kShortResponseRoom = 256 + 2;
constexpr std::uint32_t kExtendedResponseRoom = 65536 + 2;
constexpr std::uint32_t kCardEventMask = 0xFFFF0000u;
constexpr std::uint32_t kFieldBits =
    SCARD_STATE_PRESENT | SCARD_STATE_EMPTY | SCARD_STATE_MUTE | SCARD_STATE_UNAVAILABLE | SCARD_STATE_UNKNOWN;

// An extended-length command (Lc or Le in three bytes) may be answered with more than 256 bytes.
bool extendedLength(std::span<const std::uint8_t> command)
{
    // Byte 4 follows CLA, INS, P1 and P2. 00 B0 00 00 00 has five bytes, so its zero is a short Le
    // of 256; in 00 B0 00 00 00 04 00 the zero announces a two-byte Le of 1024.
    return command.size() > 5 && command[4] == 0;
}

SCARDCONTEXT contextOf(std::intptr_t handle)
{
    return static_cast<SCARDCONTEXT>(handle);
}

// Leaves state untouched unless it returns success, so after a time-out the caller still holds the
// last known state.
PcscResult stateOf(const SCARD_READERSTATE& reader, PcscResult result, PcscReaderState& state)
{
    if (result != SCARD_S_SUCCESS)
        return result;
    // An unknown reader is reported as a state, not as a result.
    if ((reader.dwEventState & (SCARD_STATE_UNKNOWN | SCARD_STATE_IGNORE)) != 0)
        return SCARD_E_UNKNOWN_READER;
    // CHANGED only describes this one call; without it the flags can be passed back as waitState's
    // known. 0x00030022 becomes 0x00030020: a card present, event count 3.
    state.flags = static_cast<std::uint32_t>(reader.dwEventState & ~static_cast<DWORD>(SCARD_STATE_CHANGED));
    const std::size_t atrLength = std::min<std::size_t>(reader.cbAtr, sizeof reader.rgbAtr);
    state.atr.assign(reader.rgbAtr, reader.rgbAtr + atrLength);
    return SCARD_S_SUCCESS;
}

}  // namespace

const char* pcscResultText(PcscResult result)
{
    return pcsc_stringify_error(result);
}

bool pcscReaderGone(PcscResult result)
{
    switch (result) {
        case SCARD_E_NO_SERVICE:
        case SCARD_F_COMM_ERROR:
        case SCARD_E_INVALID_HANDLE:
        case SCARD_E_UNKNOWN_READER:
        case SCARD_E_READER_UNAVAILABLE:
        case SCARD_E_NO_READERS_AVAILABLE:
        case SCARD_E_SERVICE_STOPPED:
            return true;
        default:
            return false;
    }
}

bool pcscCardGone(PcscResult result)
{
    // NOT_TRANSACTED belongs here because transmit reports it for an answer without a status word.
    return result == SCARD_W_REMOVED_CARD || result == SCARD_E_NO_SMARTCARD || result == SCARD_W_UNPOWERED_CARD ||
           result == SCARD_W_RESET_CARD || result == SCARD_E_NOT_TRANSACTED;
}

bool pcscWaitEnded(PcscResult result)
{
    return result == SCARD_E_TIMEOUT || result == SCARD_E_CANCELLED;
}

bool PcscReaderState::present() const
{
    // A mute card is in the reader but does not answer the reset, so it does not count as present.
    return (flags & SCARD_STATE_PRESENT) != 0 && (flags & SCARD_STATE_MUTE) == 0;
}

// Drops bits such as INUSE, which change when another program connects: 0x00030120 gives
// 0x00030020. The event count stays in, so a card swapped between two looks still changes the key.
std::uint32_t PcscReaderState::fieldKey() const
{
    return flags & (kCardEventMask | kFieldBits);
}

PcscContext::~PcscContext()
{
    release();
}

PcscResult PcscContext::establish()
{
    // Gives back an earlier context first, which would otherwise leak; if the new one fails, the
    // object stays invalid.
    release();
    SCARDCONTEXT context = 0;
    const PcscResult result = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
    if (result == SCARD_S_SUCCESS) {
        handle_ = static_cast<std::intptr_t>(context);
        valid_ = true;
    }
    return result;
}

void PcscContext::release()
{
    if (!valid_)
        return;
    SCardReleaseContext(contextOf(handle_));
    valid_ = false;
    handle_ = 0;
}

PcscResult PcscContext::listReaders(std::vector<std::string>& names) const
{
    names.clear();
    DWORD length = 0;
    // The first call only asks for the size. If a reader is added before the second call, that one
    // fails for lack of room and its code is returned with names still empty.
    PcscResult result = SCardListReaders(contextOf(handle_), nullptr, nullptr, &length);
    if (result != SCARD_S_SUCCESS)
        return result;
    std::vector<char> multiString(length);
    result = SCardListReaders(contextOf(handle_), nullptr, multiString.data(), &length);
    if (result != SCARD_S_SUCCESS)
        return result;
    // Names follow each other, each ended by a zero; an empty name ends the list.
    for (std::size_t at = 0; at < multiString.size() && multiString[at] != '\0';) {
        // With the names A and BC the six bytes are A, 0, B, C, 0, 0: at goes 0, 2, 5 and stops
        // there at the empty name.
        std::string name(&multiString[at]);
        at += name.size() + 1;
        names.push_back(std::move(name));
    }
    return SCARD_S_SUCCESS;
}

PcscResult PcscContext::readState(const std::string& reader, PcscReaderState& state) const
{
    SCARD_READERSTATE query{};
    query.szReader = reader.c_str();
    query.dwCurrentState = SCARD_STATE_UNAWARE;
    // UNAWARE with a zero time-out returns the current state at once. stateOf takes query by
    // reference and its body runs after the call, so it sees the filled structure whichever
    // argument is evaluated first.
    return stateOf(query, SCardGetStatusChange(contextOf(handle_), 0, &query, 1), state);
}

PcscResult PcscContext::waitState(const std::string& reader, std::uint32_t known, std::uint32_t timeoutMs,
                                  PcscReaderState& state) const
{
    SCARD_READERSTATE query{};
    query.szReader = reader.c_str();
    query.dwCurrentState = known;
    return stateOf(query, SCardGetStatusChange(contextOf(handle_), timeoutMs, &query, 1), state);
}

void PcscContext::cancel() const
{
    if (valid_)
        SCardCancel(contextOf(handle_));
}

PcscCard::~PcscCard()
{
    disconnect();
}

PcscResult PcscCard::connect(const PcscContext& context, const std::string& reader, bool direct)
{
    disconnect();
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    // Only the handle of the context is used and no reference is kept, so the caller must keep the
    // context alive as long as the card.
    const PcscResult result =
        SCardConnect(contextOf(context.handle()), reader.c_str(), direct ? SCARD_SHARE_DIRECT : SCARD_SHARE_SHARED,
                     direct ? 0 : SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
    if (result == SCARD_S_SUCCESS) {
        handle_ = static_cast<std::intptr_t>(card);
        protocol_ = protocol;
        connected_ = true;
    }
    return result;
}

PcscResult PcscCard::reconnect(bool reset)
{
    DWORD protocol = 0;
    const PcscResult result =
        SCardReconnect(static_cast<SCARDHANDLE>(handle_), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                       reset ? SCARD_RESET_CARD : SCARD_LEAVE_CARD, &protocol);
    // The handle stays the same, but the protocol may be negotiated anew, and transmit chooses its
    // header by it.
    if (result == SCARD_S_SUCCESS)
        protocol_ = protocol;
    return result;
}

void PcscCard::disconnect()
{
    if (!connected_)
        return;
    // The card is left powered and not reset, so another program sharing it keeps its session.
    SCardDisconnect(static_cast<SCARDHANDLE>(handle_), SCARD_LEAVE_CARD);
    connected_ = false;
    handle_ = 0;
}

PcscResult PcscCard::transmit(std::span<const std::uint8_t> command, IBuffer& response)
{
    const std::uint32_t room = extendedLength(command) ? kExtendedResponseRoom : kShortResponseRoom;
    // When not connected, the resize is not even tried; connected_ then tells the two failures
    // apart.
    if (!connected_ || !response.resize(room)) {
        response.clear();
        return connected_ ? SCARD_E_NO_MEMORY : SCARD_E_INVALID_HANDLE;
    }
    // The protocol header has to match what connect or reconnect negotiated.
    const SCARD_IO_REQUEST* send = protocol_ == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    DWORD received = room;
    PcscResult result = SCardTransmit(static_cast<SCARDHANDLE>(handle_), send, command.data(),
                                      static_cast<DWORD>(command.size()), nullptr, response.data(), &received);
    // A card lost on the way can come back as success with no answer, not even a status word.
    if (result == SCARD_S_SUCCESS && received < 2)
        result = SCARD_E_NOT_TRANSACTED;
    if (result != SCARD_S_SUCCESS) {
        response.clear();
        return result;
    }
    // Cuts the buffer from the room offered down to the answer: 18 bytes for 16 data bytes and the
    // status word.
    response.resize(static_cast<std::uint32_t>(std::min<DWORD>(received, room)));
    return SCARD_S_SUCCESS;
}

bool PcscCard::attribute(std::uint32_t id, std::vector<std::uint8_t>& out) const
{
    out.clear();
    if (!connected_)
        return false;
    DWORD length = 0;
    if (SCardGetAttrib(static_cast<SCARDHANDLE>(handle_), id, nullptr, &length) != SCARD_S_SUCCESS || length == 0)
        return false;
    out.resize(length);
    if (SCardGetAttrib(static_cast<SCARDHANDLE>(handle_), id, out.data(), &length) != SCARD_S_SUCCESS)
        return false;
    // The second call may write fewer bytes than the first announced, so the size is set again.
    out.resize(length);
    return true;
}

}  // namespace Dovrel
