/*
 * Layers custom commands over the base tag: the base class checks a frame's CRC, mode and state,
 * then calls the virtual execute() here, which handles or refuses a command or hands it back to
 * the base. Password use depends on the order of requests: GET RANDOM NUMBER fills random_, SET
 * PASSWORD unmasks its data with it and records the identifier in given_, and later commands test
 * given_. powerOff() clears both, so that sequence starts over after each power loss, while stored
 * passwords, locks, protections and the EAS setting stay as they were changed.
 */
#include "sim/vicinity/icode_sli_tag.hpp"

#include <algorithm>

#include "sim/vicinity/codes.hpp"

namespace sim {

namespace {

using namespace iso15693;

constexpr std::uint8_t kConfigBlock = 0x0F;
constexpr std::uint8_t kDefaultAuthStart = 0xFF;

// What EAS ALARM answers while EAS is set: this model's fixed 256-bit sequence.
constexpr std::array<std::uint8_t, 32> kEasSequence{0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0, 0x00, 0xFF, 0x96, 0x69, 0x5A,
                                                    0xA5, 0x3C, 0xC3, 0x1E, 0xE1, 0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0,
                                                    0x00, 0xFF, 0x96, 0x69, 0x5A, 0xA5, 0x3C, 0xC3, 0x1E, 0xE1};

// The position in this list is also the index into passwords_, so reordering it moves every
// password.
constexpr std::array<PasswordId, 5> kPasswordOrder{PasswordId::read, PasswordId::write, PasswordId::privacy,
                                                   PasswordId::destroy, PasswordId::easAfi};

}  // namespace

IcodeSliTag::IcodeSliTag(std::span<const std::uint8_t> uid, const VicinityProfile& profile) :
    Iso15693Tag(uid, profile),
    eas_(profile.eas),
    easLocked_(profile.easLocked),
    easProtected_(profile.easProtected),
    afiProtected_(profile.afiProtected),
    fixedRandom_(profile.randomNumber),
    generator_(std::random_device{}())
{
    for (const auto& given : profile.passwords) {
        Password* own = password(static_cast<std::uint8_t>(given.id));
        own->value = given.value;
        own->locked = given.locked;
    }
    // Without a configured start address the block ends in FF 00; a start of 10 gives 10 EF, the
    // same complement rule that configCommand() demands of a write.
    const std::uint8_t start = profile.authStart.value_or(kDefaultAuthStart);
    config_ = {0x00, 0x00, start, static_cast<std::uint8_t>(~start)};
}

std::optional<Bytes> IcodeSliTag::onRequest(std::span<const std::uint8_t> frame)
{
    // Nothing resets this flag, not even powerOff(). No delayed inventory answer can follow
    // either, because the request that destroyed the tag also cleared the slot count in the base.
    if (destroyed_)
        return std::nullopt;
    return Iso15693Tag::onRequest(frame);
}

void IcodeSliTag::powerOff(bool leftField)
{
    // The base sets the state to ready, so it has to run before the quiet state is restored below.
    Iso15693Tag::powerOff(leftField);
    given_ = 0;
    random_.reset();
    // The persistent quiet state outlasts a short RF reset, not a trip out of the field.
    if (leftField)
        persistentQuiet_ = false;
    if (persistentQuiet_)
        setState(State::quiet);
}

IcodeSliTag::Password* IcodeSliTag::password(std::uint8_t id)
{
    for (std::size_t i = 0; i < kPasswordOrder.size(); ++i) {
        if (static_cast<std::uint8_t>(kPasswordOrder[i]) == id)
            return &passwords_[i];
    }
    return nullptr;
}

std::optional<std::array<std::uint8_t, 4>> IcodeSliTag::unmask(std::span<const std::uint8_t> sent) const
{
    // The two random bytes cover the four password bytes twice over: with random 12 34, the sent
    // bytes 1E 3B 1E 3B give 0C 0F 0C 0F. The pair is not used up here; it holds until another is
    // drawn or power is lost. The callers check the length, so `sent` has four bytes.
    if (!random_)
        return std::nullopt;
    const auto& r = *random_;
    return std::array<std::uint8_t, 4>{
        static_cast<std::uint8_t>(sent[0] ^ r[0]), static_cast<std::uint8_t>(sent[1] ^ r[1]),
        static_cast<std::uint8_t>(sent[2] ^ r[0]), static_cast<std::uint8_t>(sent[3] ^ r[1])};
}

std::optional<Bytes> IcodeSliTag::execute(const Request& request)
{
    switch (request.command) {
        case command::writeMultipleBlocks:
            // The base class does implement this command, so it must be stopped here.
            return failure(error::notSupported);
        case command::resetToReady:
            // The base then sets the state to ready. If the flag stayed set, the next short power
            // loss would make the tag quiet again.
            persistentQuiet_ = false;
            break;
        case command::writeAfi:
        case command::lockAfi:
            // The password is tested before the base looks at the AFI lock, so a protected and
            // locked AFI reports `unknown` until the password has been given.
            if (!mayChange(afiProtected_))
                return failure(error::unknown);
            break;
        case command::setEas:
        case command::resetEas:
        case command::lockEas:
        case command::easAlarm:
        case command::protectEasAfi:
            return easCommand(request);
        case command::getRandomNumber:
        case command::setPassword:
        case command::writePassword:
        case command::lockPassword:
        case command::destroy:
            return passwordCommand(request);
        case command::stayQuietPersistent:
            if (!request.parameters.empty())
                return failure(error::notRecognised);
            // Unlike the plain stay quiet, which is never answered, the addressed form of this
            // command is confirmed.
            if (!request.addressed())
                return std::nullopt;
            persistentQuiet_ = true;
            setState(State::quiet);
            return success();
        case command::writeConfig:
        case command::readConfig:
            return configCommand(request);
        default:
            break;
    }
    return Iso15693Tag::execute(request);
}

std::optional<Bytes> IcodeSliTag::easCommand(const Request& request)
{
    if (!request.parameters.empty())
        return failure(error::notRecognised);
    switch (request.command) {
        case command::setEas:
        case command::resetEas:
            // Protection is tested before the lock, as for the AFI, so the lock error shows up
            // only once the change is permitted.
            if (!mayChange(easProtected_))
                return failure(error::unknown);
            if (easLocked_)
                return failure(error::locked);
            eas_ = request.command == command::setEas;
            return success();
        case command::lockEas:
            if (!mayChange(easProtected_))
                return failure(error::unknown);
            if (easLocked_)
                return failure(error::alreadyLocked);
            easLocked_ = true;
            return success();
        case command::easAlarm:
            if (!eas_)
                return std::nullopt;  // only tags with EAS set answer the gate
            return success(kEasSequence);
        default:  // protect EAS/AFI: the option flag picks the AFI, else the EAS
            // Turning protection on already needs the password in this power-up, and no command
            // turns it off again.
            if (!given(PasswordId::easAfi))
                return failure(error::unknown);
            (request.option() ? afiProtected_ : easProtected_) = true;
            return success();
    }
}

std::optional<Bytes> IcodeSliTag::passwordCommand(const Request& request)
{
    const auto& p = request.parameters;
    switch (request.command) {
        case command::getRandomNumber: {
            if (!p.empty())
                return failure(error::notRecognised);
            // The distribution draws int because the standard does not define it for 8-bit types.
            std::uniform_int_distribution<int> byte(0, 0xFF);
            random_ = fixedRandom_.value_or(std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(byte(generator_)),
                                                                        static_cast<std::uint8_t>(byte(generator_))});
            return success(*random_);
        }
        case command::setPassword: {
            if (p.size() != 5)
                return failure(error::notRecognised);
            const Password* own = password(p[0]);
            if (!own)
                return failure(error::unknown);
            const auto value = unmask(p.subspan(1));
            if (!value || *value != own->value)
                return std::nullopt;  // a wrong password gets no answer
            // password() has accepted p[0] as a known identifier, so no other bits get in. The OR
            // keeps the passwords given earlier in force.
            given_ |= p[0];
            return success();
        }
        case command::writePassword:
        case command::lockPassword: {
            const bool write = request.command == command::writePassword;
            if (p.size() != (write ? 5u : 1u))
                return failure(error::notRecognised);
            // The current password must have been given since power-up; an unknown identifier gets
            // the same error as one not yet given.
            Password* own = password(p[0]);
            if (!own || !(given_ & p[0]))
                return failure(error::unknown);
            if (own->locked)
                return failure(write ? error::locked : error::alreadyLocked);
            if (write) {
                // The new value is taken as sent, without the XOR. Its bit in given_ stays set, so
                // a LOCK PASSWORD can follow directly.
                std::copy_n(p.begin() + 1, 4, own->value.begin());
            } else {
                own->locked = true;
            }
            return success();
        }
        default: {  // destroy
            if (p.size() != 4)
                return failure(error::notRecognised);
            // The password travels in this command itself, so no SET PASSWORD is needed before it,
            // but a random number is: without one, unmask() yields nothing and the tag stays
            // silent.
            const auto value = unmask(p);
            if (!value || *value != password(static_cast<std::uint8_t>(PasswordId::destroy))->value) {
                return std::nullopt;
            }
            destroyed_ = true;  // this answer is the tag's last
            return success();
        }
    }
}

std::optional<Bytes> IcodeSliTag::configCommand(const Request& request)
{
    const auto& p = request.parameters;
    const bool write = request.command == command::writeConfig;
    if (p.size() != (write ? 5u : 1u))
        return failure(error::notRecognised);
    if (p[0] != kConfigBlock)
        return failure(error::blockNotAvailable);
    if (!write)
        return success(config_);
    // The start address travels with its complement; a pair that does not match is refused.
    if (static_cast<std::uint8_t>(~p[3]) != p[4])
        return failure(error::unknown);
    // Index 0 is the block number, so the data starts at 1. The parameters 0F 00 00 10 EF are
    // stored as 00 00 10 EF; with 10 in place of EF they were refused above. The first two bytes
    // are kept as sent.
    std::copy_n(p.begin() + 1, 4, config_.begin());
    return success();
}

}  // namespace sim
