/*
 * Emulates the PV HID and KS readers, which share one frame format. handleFrame checks the CRC and
 * strips the frame, then handleCommand runs the command on the initiator or passes Mifare commands
 * to handleMifare. Selecting a card takes two commands in order: 0x13 stores the level 1 result in
 * firstLevel_, and 0x14 uses it up. The model decides the version text, whether the line speed
 * command exists and whether authentication may be nested.
 */
#include "sim/readers/pv_reader.hpp"

#include <array>
#include <string_view>

#include "sim/readers/memory_card_air.hpp"

namespace sim {

namespace pv {

namespace {

// Runs at compile time. Each entry is the remainder for one byte value, found by shifting its
// eight bits through polynomial 0x1021, so crc16 can take a whole byte per step.
constexpr std::array<std::uint16_t, 256> makeCrcTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        table[i] = crc;
    }
    return table;
}

constexpr auto kCrcTable = makeCrcTable();

}  // namespace

// Starts from 0xFFFF, which is also the result for empty input. The high byte of the running value
// combined with the next input byte picks the table entry.
std::uint16_t crc16(std::span<const std::uint8_t> bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : bytes)
        crc = static_cast<std::uint16_t>(crc << 8 ^ kCrcTable[(crc >> 8 ^ b) & 0xFF]);
    return crc;
}

}  // namespace pv

namespace {

constexpr std::size_t kFrameOverhead = 5;  // FE 02, length, CRC

constexpr std::array<unsigned, 5> kLineSpeeds{9600, 19200, 38400, 57600, 115200};

// What the firmware reports for 0x10; the host rewrites the marks in it.
constexpr std::string_view kPvHidVersion = "SKPV-R1356 VERNO:2.08";
constexpr std::string_view kKsVersion = "SKKS-C340 VERNO:1.15";

std::span<const std::uint8_t> textBytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

PvReader::PvReader(std::shared_ptr<Field> field, Model model, unsigned ksLineSpeed) :
    FrontEnd(std::move(field)),
    model_(model),
    lineSpeed_(ksLineSpeed)
{
}

// The length byte counts command and data: FE 02 03 announces 3 + 5 = 8 bytes. A lone FE is kept
// as a possible start until the next byte settles it.
std::size_t PvReader::frameSize(std::span<const std::uint8_t> head) const
{
    if (head[0] != 0xFE || (head.size() > 1 && head[1] != 0x02))
        return kInvalid;
    if (head.size() < 3)
        return 0;
    if (head[2] == 0)
        return kInvalid;  // no room for the command byte
    return head[2] + kFrameOverhead;
}

void PvReader::handleFrame(std::span<const std::uint8_t> frame)
{
    const std::uint8_t command = frame[3];
    // The CRC leaves out FE 02 and itself but includes the length byte; an 8-byte frame has 4
    // checked bytes.
    const auto checked = frame.subspan(2, frame.size() - 4);
    const std::uint16_t crc = static_cast<std::uint16_t>(frame[frame.size() - 2] << 8 | frame.back());
    if (pv::crc16(checked) != crc) {
        answer(command, pv::kCheckError);
        return;
    }
    handleCommand(command, frame.subspan(4, frame.size() - 6));
}

void PvReader::handleCommand(std::uint8_t command, std::span<const std::uint8_t> data)
{
    auto& air = initiator();
    switch (command) {
        case 0x10:
            answer(command, pv::kOk, textBytes(model_ == Model::ks ? kKsVersion : kPvHidVersion));
            return;
        case 0x1B:  // buzzer
            answer(command, data.size() == 1 ? pv::kOk : pv::kBadParameter);
            return;
        case 0x1C: {  // line speed: answered at the old speed, then switched
            // Other models end up at kUnknownCommand, as if the command did not exist.
            if (model_ != Model::ks)
                break;
            if (data.size() != 1 || data[0] >= kLineSpeeds.size()) {
                answer(command, pv::kBadParameter);
                return;
            }
            answer(command, pv::kOk);
            lineSpeed_ = kLineSpeeds[data[0]];
            return;
        }
        case 0x2D:
            air.rfReset();
            // A level 1 result from before the reset must not reach a later 0x14.
            firstLevel_.reset();
            answer(command, pv::kOk);
            return;
        case 0x11:
            air.haltAndRequest();
            answer(command, pv::kOk);
            return;
        case 0x12: {
            const auto atqa = air.request(false);
            if (!atqa) {
                answer(command, pv::kNoCard);
                return;
            }
            answer(command, pv::kOk, *atqa);
            return;
        }
        case 0x13: {
            // Overwritten even on failure, so an older result can't be selected after an attempt
            // that found nothing.
            firstLevel_ = air.resolveLevel(1);
            if (!firstLevel_) {
                answer(command, pv::kNoCard);
                return;
            }
            answer(command, pv::kOk, *firstLevel_);
            return;
        }
        case 0x14: {
            // The firmware runs the remaining cascade levels itself; the host only sees level 1.
            const auto selected = firstLevel_ ? air.selectCard(firstLevel_) : std::nullopt;
            // Dropped whether or not the select worked: a second 0x14 needs a new 0x13 first.
            firstLevel_.reset();
            if (!selected) {
                answer(command, pv::kNoCard);
                return;
            }
            const std::array<std::uint8_t, 2> sakAndLength{selected->sak,
                                                           static_cast<std::uint8_t>(selected->uid.size())};
            answer(command, pv::kOk, sakAndLength);
            return;
        }
        case 0x17:
        case 0x18:
        case 0x19:
            handleMifare(command, data);
            return;
        default:
            break;
    }
    answer(command, pv::kUnknownCommand);
}

void PvReader::handleMifare(std::uint8_t command, std::span<const std::uint8_t> data)
{
    // 17: 60 (key A) or 61 (key B), block, key; 18: block; 19: block, 16 bytes. The KS firmware has no
    // nested authentication.
    MemoryCardAir air(field());
    MemoryCardAir::Reply reply;
    // Each length is tested before the bytes are read, and a mismatch ends in kBadParameter. 60
    // and 61 become key types 0 and 1 by subtraction.
    if (command == 0x17 && data.size() == 8 && (data[0] == 0x60 || data[0] == 0x61)) {
        reply = air.authenticate(data[1], MifareKeyType{static_cast<std::uint8_t>(data[0] - 0x60)},
                                 data.subspan(2).first<6>(), model_ != Model::ks);
    } else if (command == 0x18 && data.size() == 1) {
        reply = air.readBlock(data[0]);
    } else if (command == 0x19 && data.size() == 17) {
        reply = air.writeBlock(data[0], data.subspan(1).first<16>());
    } else {
        answer(command, pv::kBadParameter);
        return;
    }
    answer(command, reply ? pv::kOk : pv::kNoCard, reply.value_or(Bytes{}));
}

// The length counts the status byte, so an answer without data is FE 02 01, status and CRC. It is
// a single byte, so data must stay within 254 bytes.
void PvReader::buildAnswer(Bytes& out, std::uint8_t, std::uint8_t status, std::span<const std::uint8_t> data) const
{
    out.assign({0xFE, 0x02, static_cast<std::uint8_t>(data.size() + 1), status});
    out.insert(out.end(), data.begin(), data.end());
    const std::uint16_t crc = pv::crc16(std::span<const std::uint8_t>(out).subspan(2));
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
    out.push_back(static_cast<std::uint8_t>(crc));
}

}  // namespace sim
