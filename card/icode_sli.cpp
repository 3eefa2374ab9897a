/*
 * Builds each custom request in the frame buffer of the ISO 15693 layer, sends it and judges the
 * answer that comes back in the same buffer. The public commands differ in their code, flags,
 * parameters and the answer length they demand, and all go through send(). Since request and
 * answer share one frame, whatever is needed from an answer must be copied out before the next
 * send(). Commands that present a password take two exchanges, the first of which fetches a random
 * pair.
 */
#include "card/icode_sli.hpp"

#include <algorithm>
#include <array>

#include "reader/family/iso15693_frame.hpp"

namespace Dovrel {

namespace {

using namespace iso15693;

// The IC manufacturer code every custom request carries.
constexpr std::uint8_t kManufacturer = 0x1D;

constexpr std::uint8_t kSetEas = 0xA2;
constexpr std::uint8_t kResetEas = 0xA3;
constexpr std::uint8_t kLockEas = 0xA4;
constexpr std::uint8_t kEasAlarm = 0xA5;
constexpr std::uint8_t kProtectEasAfi = 0xA6;
constexpr std::uint8_t kGetRandomNumber = 0xB2;
constexpr std::uint8_t kSetPassword = 0xB3;
constexpr std::uint8_t kWritePassword = 0xB4;
constexpr std::uint8_t kLockPassword = 0xB5;
constexpr std::uint8_t kCommandB9 = 0xB9;
constexpr std::uint8_t kCommandBC = 0xBC;
constexpr std::uint8_t kCommandD5 = 0xD5;
constexpr std::uint8_t kWriteConfig = 0xC2;
constexpr std::uint8_t kReadConfig = 0xC3;
// The configuration block that holds the authentication start address.
constexpr std::uint8_t kConfigBlock = 0x0F;

// Flags, r0, r1.
constexpr int kRandomAnswer = 3;
// Flags and the configuration block's 4 bytes; the address is its third.
constexpr int kConfigAnswer = 5;
// Index 0 is the flags byte, so the third configuration byte stands at index 3.
constexpr int kAuthStartAt = 3;

constexpr std::uint8_t kProtectEas = 0;
constexpr std::uint8_t kProtectAfi = 1;

}  // namespace

// The answer overwrites the request in the frame, and its length stays in answerLength_ for
// callers that read the data afterwards. With exact set, an otherwise good answer longer than
// minLength becomes kBadAnswer.
std::uint8_t IIcodeSli::send(std::uint8_t command, std::uint8_t flags, const Iso15693Uid& uid,
                             const std::uint8_t* parameters, std::size_t length, int minLength, bool exact)
{
    std::uint8_t* frame = iso15693_.frame();
    Iso15693Request request(frame, flags, command);
    request.byte(kManufacturer).addressedTo(uid).bytes(parameters, length);
    answerLength_ = iso15693_.transparentTransceive(frame, request.length(), IIso15693::kFrameSize);
    const std::uint8_t result = answerResult(frame, answerLength_, minLength);
    return result == kOk && exact && answerLength_ != minLength ? kBadAnswer : result;
}

std::uint8_t IIcodeSli::send(std::uint8_t command, const std::uint8_t* parameters, std::size_t length, int minLength,
                             bool exact)
{
    return send(command, iso15693_.baseFlags(), iso15693_.storedUid(), parameters, length, minLength, exact);
}

std::uint8_t IIcodeSli::withRandomPair(std::uint8_t command, const std::uint8_t* id, const SliPassword& password)
{
    // The exact length of 3 guarantees that both random bytes read below belong to this answer.
    const std::uint8_t result = send(kGetRandomNumber, nullptr, 0, kRandomAnswer, true);
    if (result != kOk)
        return result;
    const std::uint8_t* answer = iso15693_.frame();
    // Copied because the second request is built in the same frame and overwrites the answer.
    const std::uint8_t pair[] = {answer[1], answer[2]};
    // Room for the optional id and the four password bytes.
    std::array<std::uint8_t, 5> parameters{};
    std::size_t length = 0;
    if (id != nullptr)
        parameters[length++] = *id;
    // The two random bytes alternate over the password: 11 22 33 44 with the pair A0 0B is sent as
    // B1 29 93 4F. The id goes out unchanged.
    for (std::size_t i = 0; i < password.size(); ++i)
        parameters[length++] = static_cast<std::uint8_t>(password[i] ^ pair[i % 2]);
    return send(command, parameters.data(), length);
}

std::uint8_t IIcodeSli::setEas()
{
    return send(kSetEas, nullptr, 0);
}

std::uint8_t IIcodeSli::resetEas()
{
    return send(kResetEas, nullptr, 0);
}

std::uint8_t IIcodeSli::lockEas()
{
    return send(kLockEas, nullptr, 0);
}

std::uint8_t IIcodeSli::easAlarm(IBuffer& out)
{
    const std::uint8_t result = send(kEasAlarm, nullptr, 0);
    if (result != kOk)
        return result;
    // send() accepted at least one byte, the flags, so the length left here is 0 or more. kRefused
    // here means that out did not take the data.
    return out.assign(iso15693_.frame() + 1, static_cast<std::uint32_t>(answerLength_ - 1)) ? kOk : kRefused;
}

std::uint8_t IIcodeSli::protectEasAfi(std::uint8_t type)
{
    if (type != kProtectEas && type != kProtectAfi)
        return kBadParameter;
    const std::uint8_t base = iso15693_.baseFlags();
    // The option flag is set or cleared explicitly, so the type decides it whatever the base flags
    // hold.
    const auto flags = static_cast<std::uint8_t>(type == kProtectAfi ? base | kFlagOption : base & ~kFlagOption);
    return send(kProtectEasAfi, flags, iso15693_.storedUid(), nullptr, 0, 1, false);
}

std::uint8_t IIcodeSli::setPassword(const SliPassword& password, std::uint8_t id)
{
    return withRandomPair(kSetPassword, &id, password);
}

std::uint8_t IIcodeSli::writePassword(const SliPassword& password, std::uint8_t id)
{
    // The password goes out as given, without the random pair that setPassword uses.
    const std::uint8_t parameters[] = {id, password[0], password[1], password[2], password[3]};
    return send(kWritePassword, parameters, sizeof parameters);
}

std::uint8_t IIcodeSli::lockPassword(std::uint8_t id)
{
    return send(kLockPassword, &id, 1);
}

std::uint8_t IIcodeSli::commandB9(const SliPassword& password)
{
    return withRandomPair(kCommandB9, nullptr, password);
}

std::uint8_t IIcodeSli::commandBC(const Iso15693Uid& uid)
{
    // Clears the select flag and sets the address flag whatever the addressing mode, because the
    // request names the uid passed in and not the stored one.
    const auto flags =
        static_cast<std::uint8_t>((iso15693_.baseFlags() & ~(kFlagSelect | kFlagAddress)) | kFlagAddress);
    return send(kCommandBC, flags, uid, nullptr, 0, 1, false);
}

std::uint8_t IIcodeSli::commandD5(std::uint8_t address, const std::uint8_t* data, std::uint32_t length)
{
    // One address byte and at most 255 data bytes fill the array exactly. The cast keeps the low 8
    // bits of length, so 256 sends no data and 300 sends 44 bytes.
    std::array<std::uint8_t, 256> parameters{};
    parameters[0] = address;
    const auto taken = static_cast<std::uint8_t>(length);
    std::copy_n(data, taken, parameters.begin() + 1);
    return send(kCommandD5, parameters.data(), 1 + std::size_t{taken});
}

std::uint8_t IIcodeSli::readAuthStart(std::uint8_t& address)
{
    const std::uint8_t result = send(kReadConfig, &kConfigBlock, 1, kConfigAnswer, true);
    // address is left alone unless the read succeeded.
    if (result == kOk)
        address = iso15693_.frame()[kAuthStartAt];
    return result;
}

std::uint8_t IIcodeSli::writeAuthStart(std::uint8_t address)
{
    // The address is followed by its complement: 10 is written as 00 00 10 EF. It takes the third
    // of the four bytes, where readAuthStart looks for it.
    const std::uint8_t parameters[] = {kConfigBlock, 0x00, 0x00, address, static_cast<std::uint8_t>(~address)};
    return send(kWriteConfig, parameters, sizeof parameters);
}

}  // namespace Dovrel
