/*
 * Speaks the LX protocol on top of FrontEnd. A frame passes frameSize and the check value, then
 * handleFrame picks a handler by the class byte, and the handler runs the command on the initiator
 * or a MemoryCardAir and answers once. Inside the handlers that switch on the command, a break
 * leads to the shared kBadParameter answer at the end, while a return means the answer is already
 * queued. rfProtocol_ is the state kept here between commands; unless it is 0, card commands
 * answer kNoCard.
 */
#include "sim/readers/lx_reader.hpp"

#include <string_view>

#include "reader/family/lx/lx_check_tables.hpp"
#include "sim/readers/memory_card_air.hpp"

namespace sim {

namespace lx {

namespace {

std::uint8_t mixTables(std::uint8_t value)
{
    const std::size_t index = value & 0x0F;
    return static_cast<std::uint8_t>(value + Dovrel::kLxCheckTableA[index] + Dovrel::kLxCheckTableB[index]);
}

}  // namespace

std::array<std::uint8_t, 2> checkValue(std::span<const std::uint8_t> bytes)
{
    std::uint8_t x = 0;
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes) {
        x ^= b;
        sum = static_cast<std::uint8_t>(sum + b);
    }
    x = mixTables(x);
    // x has already been mixed here, so the second byte depends on the first. For 01 02 03 the
    // loop leaves XOR 00 and sum 06.
    const std::uint8_t y = mixTables(static_cast<std::uint8_t>(x + sum));
    return {x, y};
}

}  // namespace lx

namespace {

// Counted in the length field: the class comes first and the parameter last, with the data
// following.
constexpr std::size_t kPrefixSize = 5;
constexpr std::size_t kFrameOverhead = 6;  // header, command, length, check value
constexpr std::uint8_t kSelectorLevel2 = 0x95;
constexpr std::uint8_t kSelectorLevel3 = 0x97;
// Long enough that the host takes it (more than 17 bytes).
constexpr std::string_view kVersion = "LX-HID-R1356 FW 3.4.1 2023";

int levelOfSelector(std::uint8_t selector)
{
    if (selector == kSelectorLevel2)
        return 2;
    if (selector == kSelectorLevel3)
        return 3;
    return 0;
}

}  // namespace

// The length covers prefix and data. AA 41 00 06 announces 6 + 6 = 12 bytes: header, command, two
// length bytes, five prefix bytes, one data byte and two check bytes.
std::size_t LxReader::frameSize(std::span<const std::uint8_t> head) const
{
    if (head[0] != 0xAA)
        return kInvalid;
    if (head.size() < 4)
        return 0;
    const std::size_t length = static_cast<std::size_t>(head[2]) << 8 | head[3];
    // Rejecting shorter lengths guarantees at least 11 bytes, so handleFrame can read the class at
    // 4 and the parameter at 8 without further tests.
    if (length < kPrefixSize)
        return kInvalid;
    return length + kFrameOverhead;
}

void LxReader::handleFrame(std::span<const std::uint8_t> frame)
{
    const std::uint8_t command = frame[1];
    const auto check = lx::checkValue(frame.first(frame.size() - 2));
    if (check[0] != frame[frame.size() - 2] || check[1] != frame.back()) {
        answer(command, lx::kCheckError);
        return;
    }
    const std::uint8_t cls = frame[4];
    const std::uint8_t parameter = frame[8];
    // Data starts at offset 9 and may be empty: a 13-byte frame leaves 13 - 6 - 5 = 2 bytes.
    const auto data = frame.subspan(4 + kPrefixSize, frame.size() - kFrameOverhead - kPrefixSize);
    switch (cls) {
        case lx::kReaderClass:
            handleReaderCommand(command, data);
            return;
        case lx::kTypeAClass:
            handleTypeA(command, data);
            return;
        case lx::kIso14443_4Class:
            handleIso14443_4(command, data);
            return;
        case lx::kMifareClass:
            handleMifare(command, parameter, data);
            return;
        default:
            answer(command, lx::kBadParameter);
            return;
    }
}

void LxReader::handleReaderCommand(std::uint8_t command, std::span<const std::uint8_t> data)
{
    switch (command) {
        case 0xB0: {  // version: 00, the longest text the host takes
            if (data.size() != 2)
                break;
            // substr stops at the end of the text: a limit of 20 gives 20 characters, a limit of
            // 64 gives all 26.
            const auto text = kVersion.substr(0, data[1]);
            answer(command, lx::kOk, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
            return;
        }
        case 0xB4:  // buzzer: 00, duration
            if (data.size() != 2)
                break;
            answer(command, lx::kOk);
            return;
        case 0xBD:
            if (data.size() != 1 || data[0] > 2)
                break;
            // Values 1 and 2 are accepted too, but make the three card handlers answer kNoCard
            // until 0 is set again.
            rfProtocol_ = data[0];
            initiator().rfReset();
            answer(command, lx::kOk);
            return;
        case 0x4E:
            if (data.size() != 2 || data[0] != 0x00 || data[1] != 0x01)
                break;
            initiator().rfReset();
            answer(command, lx::kOk);
            return;
        default:
            answer(command, lx::kUnknownCommand);
            return;
    }
    answer(command, lx::kBadParameter);
}

// Returns just four bytes of the level; the host sends these back in 0x43 or 0x47, where withBcc
// completes them for the select.
void LxReader::answerLevel(std::uint8_t command, int level)
{
    const auto bytes = initiator().resolveLevel(level);
    if (bytes)
        answer(command, lx::kOk, std::span<const std::uint8_t>(*bytes).first(4));
    else
        answer(command, lx::kNoCard);
}

void LxReader::handleTypeA(std::uint8_t command, std::span<const std::uint8_t> data)
{
    // Tested ahead of the command, so even an unknown one gets kNoCard under another protocol.
    if (rfProtocol_ != 0) {
        answer(command, lx::kNoCard);
        return;
    }
    auto& air = initiator();
    switch (command) {
        case 0x41: {
            if (data.size() != 1 || data[0] > 1)
                break;
            const auto atqa = air.request(data[0] == 1);
            if (atqa)
                answer(command, lx::kOk, *atqa);
            else
                answer(command, lx::kNoCard);
            return;
        }
        case 0x42:
            if (data.size() != 1 || data[0] != 0x00)
                break;
            answerLevel(command, 1);
            return;
        case 0x46:
            if (data.size() != 2 || levelOfSelector(data[0]) == 0 || data[1] != 0x00)
                break;
            answerLevel(command, levelOfSelector(data[0]));
            return;
        case 0x43:
        case 0x47: {
            // 0x43 is level 1 and carries four bytes; 0x47 puts a selector first, so 95 11 22 33
            // 44 means level 2 with 11 22 33 44. For 0x47, empty data gives level 0 and an empty
            // span, which the next test turns into kBadParameter.
            const int level = command == 0x43 ? 1 : data.empty() ? 0 : levelOfSelector(data[0]);
            const auto four = command == 0x43 ? data : data.subspan(std::min<std::size_t>(1, data.size()));
            if (level == 0 || four.size() != 4)
                break;
            const auto sak = air.selectLevel(level, withBcc(four));
            if (sak)
                answer(command, lx::kOk, std::array<std::uint8_t, 1>{*sak});
            else
                answer(command, lx::kNoCard);
            return;
        }
        case 0x45:
            air.haltAndRequest();
            answer(command, lx::kOk);
            return;
        default:
            answer(command, lx::kUnknownCommand);
            return;
    }
    answer(command, lx::kBadParameter);
}

void LxReader::handleIso14443_4(std::uint8_t command, std::span<const std::uint8_t> data)
{
    if (rfProtocol_ != 0) {
        answer(command, lx::kNoCard);
        return;
    }
    auto& air = initiator();
    switch (command) {
        case 0x5A: {
            const auto ats = air.rats();
            if (ats)
                answer(command, lx::kOk, *ats);
            else
                answer(command, lx::kNoCard);
            return;
        }
        case 0x5B: {  // 00 00 00, frame length, frame
            // The fourth byte must equal the number of bytes after it: 00 00 00 02 followed by two
            // bytes passes. At least one frame byte is required.
            if (data.size() < 5 || data[0] != 0 || data[1] != 0 || data[2] != 0 || data[3] != data.size() - 4)
                break;
            const auto response = air.exchange(data.subspan(4));
            // The answer's length field has 16 bits, so a longer response can't be sent and counts
            // as no card.
            if (response && response->size() <= 0xFFFF) {
                answer(command, lx::kOk, *response);
            } else {
                answer(command, lx::kNoCard);
            }
            return;
        }
        case 0x5C:
            air.deselect();
            answer(command, lx::kOk);
            return;
        default:
            answer(command, lx::kUnknownCommand);
            return;
    }
    answer(command, lx::kBadParameter);
}

void LxReader::handleMifare(std::uint8_t command, std::uint8_t block, std::span<const std::uint8_t> data)
{
    // The block travels as the prefix parameter. 5F: 00 (key A) or 04 (key B), key; 61: nothing;
    // 60: 16 bytes.
    if (rfProtocol_ != 0) {
        answer(command, lx::kNoCard);
        return;
    }
    if (command != 0x5F && command != 0x60 && command != 0x61) {
        answer(command, lx::kUnknownCommand);
        return;
    }
    MemoryCardAir air(field());
    MemoryCardAir::Reply reply;
    if (command == 0x5F && data.size() == 7 && (data[0] == 0x00 || data[0] == 0x04)) {
        // Dividing maps 00 to 0 and 04 to 1, the numeric key types. The final true asks for nested
        // authentication.
        reply = air.authenticate(block, MifareKeyType{static_cast<std::uint8_t>(data[0] / 4)},
                                 data.subspan(1).first<6>(), true);
    } else if (command == 0x61 && data.empty()) {
        reply = air.readBlock(block);
    } else if (command == 0x60 && data.size() == 16) {
        reply = air.writeBlock(block, data.first<16>());
    } else {
        answer(command, lx::kBadParameter);
        return;
    }
    answer(command, reply ? lx::kOk : lx::kNoCard, reply.value_or(Bytes{}));
}

// The command is not part of an LX answer, so the otherCommand fault changes nothing here. The
// length goes high byte first: 300 data bytes give 01 2C.
void LxReader::buildAnswer(Bytes& out, std::uint8_t, std::uint8_t status, std::span<const std::uint8_t> data) const
{
    out.assign({0x55, status, static_cast<std::uint8_t>(data.size() >> 8), static_cast<std::uint8_t>(data.size())});
    out.insert(out.end(), data.begin(), data.end());
    const auto check = lx::checkValue(out);
    out.insert(out.end(), check.begin(), check.end());
}

}  // namespace sim
