/*
 * Answers the TD frames a host sends. A frame is measured, checked for address and checksum, then
 * split into command and data, which pass from handleCommand to handleTypeA and on to
 * handleMemoryCard until one of them answers. In the switches a `return` follows an answer already
 * sent, while a `break` leads to the shared kBadParameter answer at the end. Two things are kept
 * here between frames: the RF protocol, which gates the Type-A commands, and the card selected by
 * 0x47, which 0x48 uses up.
 */
#include "sim/readers/td_reader.hpp"

#include <algorithm>
#include <array>

#include "sim/readers/memory_card_air.hpp"

namespace sim {

namespace td {

std::uint8_t checksum(std::span<const std::uint8_t> bytes)
{
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes)
        sum = static_cast<std::uint8_t>(sum + b);
    return sum;
}

}  // namespace td

namespace {

constexpr std::uint8_t kOwnAddress = 0;
// Two start bytes, address, zero byte, two length bytes, command and checksum. The length field of
// a request counts its data alone.
constexpr std::size_t kFrameOverhead = 8;
constexpr std::array<std::uint8_t, 2> kVersion{0x02, 0x15};
constexpr std::uint8_t kReqa = 0x26;
constexpr std::uint8_t kWupa = 0x52;

}  // namespace

// Gives the size of the whole frame, 0 while the length bytes are still to come, or kInvalid as
// soon as one byte rules a frame out. AA 66 00 00 00 01 gives 1 + 8 = 9.
std::size_t TdReader::frameSize(std::span<const std::uint8_t> head) const
{
    static constexpr std::array<std::uint8_t, 2> kStart{0xAA, 0x66};
    for (std::size_t i = 0; i < std::min(head.size(), kStart.size()); ++i) {
        if (head[i] != kStart[i])
            return kInvalid;
    }
    if (head.size() > 3 && head[3] != 0x00)
        return kInvalid;
    if (head.size() < 6)
        return 0;
    return (static_cast<std::size_t>(head[4]) << 8 | head[5]) + kFrameOverhead;
}

void TdReader::handleFrame(std::span<const std::uint8_t> frame)
{
    // Tested ahead of the checksum, so a damaged frame for another address gets no answer either.
    if (frame[2] != kOwnAddress)
        return;  // another reader on the line
    const std::uint8_t command = frame[6];
    // The sum runs from the address to the last data byte; the 3 bytes left out are the two start
    // bytes and the checksum itself. For AA 66 00 00 00 01 46 26 6D it is 01 + 46 + 26 = 6D.
    if (td::checksum(frame.subspan(2, frame.size() - 3)) != frame.back()) {
        answer(command, td::kCheckError);
        return;
    }
    handleCommand(command, frame.subspan(7, frame.size() - kFrameOverhead));
}

void TdReader::handleCommand(std::uint8_t command, std::span<const std::uint8_t> data)
{
    switch (command) {
        case 0x16:
            answer(command, td::kOk, kVersion);
            return;
        case 0x1D:  // buzzer
            answer(command, data.size() == 1 ? td::kOk : td::kBadParameter);
            return;
        case 0x6A:  // LEDs: 0 yellow off, 1 green off, 2 green on, 3 yellow on
            answer(command, data.size() == 1 && data[0] <= 3 ? td::kOk : td::kBadParameter);
            return;
        case 0x05:
            if (data.size() != 1 || data[0] != 0x05)
                break;
            initiator().rfReset();
            selected_.reset();
            answer(command, td::kOk);
            return;
        case 0x3A:
            if (data.size() != 1 || (data[0] != 'A' && data[0] != 'B' && data[0] != '1'))
                break;
            rfProtocol_ = static_cast<char>(data[0]);
            initiator().rfReset();  // the field restarts in the new protocol
            answer(command, td::kOk);
            return;
        default:
            if (handleTypeA(command, data))
                return;
            answer(command, td::kUnknownCommand);
            return;
    }
    answer(command, td::kBadParameter);
}

// True means that an answer has gone out, be it an error; false means that nothing was sent and
// the caller must answer.
bool TdReader::handleTypeA(std::uint8_t command, std::span<const std::uint8_t> data)
{
    // Has to list the commands of the switch below and those of handleMemoryCard: one left out
    // here ends as kUnknownCommand.
    static constexpr std::array<std::uint8_t, 15> kTypeA{0x29, 0x46, 0x47, 0x48, 0x53, 0x54, 0x6B, 0x4A,
                                                         0x4B, 0x4C, 0x87, 0x88, 0x89, 0x8A, 0x8B};
    if (std::find(kTypeA.begin(), kTypeA.end(), command) == kTypeA.end())
        return false;
    // Comes before the data checks, so under 'B' or '1' a malformed Type-A request gets kNoCard as
    // well.
    if (rfProtocol_ != 'A') {
        answer(command, td::kNoCard);
        return true;
    }
    auto& air = initiator();
    const bool oneRequestByte = data.size() == 1 && (data[0] == kReqa || data[0] == kWupa);
    switch (command) {
        case 0x46: {
            if (!oneRequestByte)
                break;
            const auto atqa = air.request(data[0] == kWupa);
            if (atqa)
                answer(command, td::kOk, *atqa);
            else
                answer(command, td::kNoCard);
            return true;
        }
        case 0x47: {  // the firmware resolves and selects every cascade level
            if (data.size() != 1 || data[0] != 0x04)
                break;
            // A failed selection overwrites the remembered card too, so 0x48 cannot report an
            // earlier one.
            selected_ = air.selectCard();
            if (selected_)
                answer(command, td::kOk, selected_->uid);
            else
                answer(command, td::kNoCard);
            return true;
        }
        case 0x48: {
            std::optional<std::uint8_t> sak;
            // 0x47 has already taken this card through its last level, so the stored SAK is
            // reported without a second select on the air. Another UID goes through selectUid,
            // where a length other than 4, 7 or 10 gives nullopt and so kNoCard, not
            // kBadParameter.
            if (selected_ && std::equal(data.begin(), data.end(), selected_->uid.begin(), selected_->uid.end())) {
                sak = selected_->sak;
            } else {
                sak = air.selectUid(data);
            }
            // The stored card serves one 0x48; a repeat has to select on the air.
            selected_.reset();
            if (sak)
                answer(command, td::kOk, std::array<std::uint8_t, 1>{*sak});
            else
                answer(command, td::kNoCard);
            return true;
        }
        case 0x29:
            air.haltAndRequest();
            answer(command, td::kOk);
            return true;
        case 0x53: {  // request, anticollision, select and RATS in one
            if (!oneRequestByte)
                break;
            selected_.reset();
            const auto card = air.request(data[0] == kWupa) ? air.selectCard() : std::nullopt;
            const auto ats = card ? air.rats() : std::nullopt;
            if (!ats) {
                answer(command, td::kNoCard);
                return true;
            }
            // The BCC is left off. For a 7- or 10-byte UID the first of these four bytes is the
            // cascade tag, so they are not the start of the UID.
            Bytes out(card->firstLevel.begin(), card->firstLevel.begin() + 4);
            out.insert(out.end(), ats->begin(), ats->end());
            answer(command, td::kOk, out);
            return true;
        }
        case 0x54: {
            const auto response = air.exchange(data);
            // The length field has no room for a 65,535-byte response and its status.
            if (response && response->size() < 0xFFFF) {
                answer(command, td::kOk, *response);
            } else {
                answer(command, td::kNoCard);
            }
            return true;
        }
        case 0x6B:
            air.deselect();
            answer(command, td::kOk);
            return true;
        default:
            // Just the memory-card commands get this far, so false means data of the wrong size or
            // a first authentication byte other than 0x60 or 0x61.
            if (handleMemoryCard(command, data))
                return true;
            break;
    }
    answer(command, td::kBadParameter);
    return true;
}

bool TdReader::handleMemoryCard(std::uint8_t command, std::span<const std::uint8_t> data)
{
    MemoryCardAir air(field());
    MemoryCardAir::Reply reply;
    const auto size = data.size();
    // The 8 bytes are the key command, the block and the 6-byte key. 0x60 becomes key type 0 and
    // 0x61 key type 1; the final `true` nests the authentication under a session already running.
    if (command == 0x4A && size == 8 && (data[0] == 0x60 || data[0] == 0x61)) {
        reply = air.authenticate(data[1], MifareKeyType{static_cast<std::uint8_t>(data[0] - 0x60)},
                                 data.subspan(2).first<6>(), true);
    } else if (command == 0x4B && size == 1) {
        reply = air.readBlock(data[0]);
    } else if (command == 0x4C && size == 17) {
        reply = air.writeBlock(data[0], data.subspan(1).first<16>());
    } else if (command == 0x87 && size == 0) {
        reply = air.getVersion();
    } else if (command == 0x88 && size == 2) {
        reply = air.fastRead(data[0], data[1]);
    } else if (command == 0x89 && size == 0) {
        reply = air.readCounter();
    } else if (command == 0x8A && size == 4) {
        reply = air.passwordAuthentication(data.first<4>());
    } else if (command == 0x8B && size == 0) {
        reply = air.readSignature();
    } else {
        return false;
    }
    // A reply with no bytes in it still counts as success; kNoCard is for nullopt alone and
    // carries no data.
    answer(command, reply ? td::kOk : td::kNoCard, reply.value_or(Bytes{}));
    return true;
}

void TdReader::buildAnswer(Bytes& out, std::uint8_t command, std::uint8_t status,
                           std::span<const std::uint8_t> data) const
{
    // Unlike in a request, the length also counts the status. The version answer has 2 + 1 = 3,
    // giving AA 55 00 00 00 03 16 00 02 15 and the checksum 30.
    const std::size_t n = data.size() + 1;
    out.assign({0xAA, 0x55, kOwnAddress, 0x00, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n), command,
                status});
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(td::checksum(std::span<const std::uint8_t>(out).subspan(2)));
}

}  // namespace sim
