/*
 * Turns card operations into APDUs on the shared reader and hands back the status word. Arguments
 * are checked before the exchange, and the two address helpers pack file id, position and mode
 * into P1 and P2 for the file commands. The read methods return only a status; the data they fetch
 * stays in the reader's response. External authentication is the one operation with two exchanges,
 * a challenge and then its enciphered form.
 */
#include "cpucard/cos_7816.hpp"

#include "cpucard/apdu_build.hpp"

namespace Dovrel {

namespace {

using cos_err::SW;

constexpr std::uint32_t kMaxName = 16;
constexpr std::uint32_t kMaxPin = 6;
constexpr std::uint32_t kMaxAuthData = 250;
constexpr SW kPermanentlyLocked{0x00, 0x01};
constexpr SW kFunctionNotSupported{0x6A, 0x81};

}  // namespace

SW Cos7816::getChallenge(std::uint8_t* destination, bool four)
{
    SW sw;
    reader_->getChallenge(sw, destination, four);
    return sw;
}

SW Cos7816::select(std::uint16_t fid, const std::uint8_t* name, std::uint32_t nameLength, cos_7816::Fci& fci)
{
    // Reset first, so a failed select leaves no FCI from an earlier call.
    fci = cos_7816::Fci{};
    SW sw;
    if (name != nullptr) {
        if (nameLength == 0 || nameLength > kMaxName)
            return cos_err::ParameterError;
        sw = sendCommand(*reader_, {0x00, 0xA4, 0x04, 0x00}, name, nameLength);
    } else {
        // The id goes high byte first: 0x3F00 becomes 3F 00. For fid 0 the length is 0, so only
        // the header and Lc 00 are sent.
        const std::uint8_t id[] = {static_cast<std::uint8_t>(fid >> 8), static_cast<std::uint8_t>(fid)};
        sw = sendCommand(*reader_, {0x00, 0xA4, 0x00, 0x00}, id, fid == 0 ? 0 : 2);
    }
    if (sw != cos_err::Success && sw != kFunctionNotSupported)
        return sw;
    // 6A 81 with an empty response becomes the local status 00 01. With a response it is parsed
    // like a success, so the caller can get a filled FCI together with 6A 81.
    if (sw == kFunctionNotSupported && reader_->responseLength() == 0)
        return kPermanentlyLocked;
    cos_7816::parseFci(reader_->responseBytes(), reader_->responseLength(), fci);
    return sw;
}

SW Cos7816::externalAuthenticate(std::uint8_t id, const cos_7816::_KeyData& key)
{
    IBuffer& apdu = reader_->apdu();
    putCommand(apdu, {0x00, 0x82, 0x00, id}, nullptr, 0);
    // putCommand left Lc at 00 because the data was not known yet. It becomes 8 here, and 5 bytes
    // of header and Lc plus 8 of data give the size of 13.
    apdu.at(4) = 8;
    apdu.fillTail(8, 0);
    apdu.resize(13);
    SW sw;
    // The challenge is written straight into the data field at offset 5. The header before it has
    // to survive this call, as it is not written again.
    reader_->getChallenge(sw, apdu.ptr(5), false);
    if (sw != cos_err::Success)
        return sw;
    // This view covers the same eight bytes, so the cipher result replaces the challenge in place
    // and the APDU is then ready to send.
    BindBuf challenge(apdu.ptr(5), 8, 8);
    sw = cryptFor(*reader_, cos_7816::ProviderCbType::Encrypt, key, nullptr, challenge);
    if (sw != cos_err::Success)
        return sw;
    reader_->sendApdu(sw, nullptr, ApduCase::Data);
    return sw;
}

SW Cos7816::verify(std::uint8_t id, const std::uint8_t* pin, std::uint32_t length)
{
    if (length > kMaxPin)
        return cos_err::ParameterError;
    return sendCommand(*reader_, {0x00, 0x20, 0x00, id}, pin, length);
}

SW Cos7816::internalAuthenticate(std::uint8_t type, std::uint8_t id, const std::uint8_t* data, std::uint32_t length)
{
    // Emptied before the length check, so a rejected call leaves no earlier command in the buffer.
    reader_->apdu().clear();
    if (length > kMaxAuthData)
        return cos_err::ParameterError;
    return sendCommand(*reader_, {0x00, 0x88, type, id}, data, length);
}

bool Cos7816::binaryAddress(std::uint8_t sfid, std::uint32_t pos, std::uint8_t& p1, std::uint8_t& p2)
{
    if (sfid >= 32)
        return false;
    // Without a short id, P1 and P2 hold a 15-bit offset: pos 0x1234 gives 12 34. The limit of
    // 0x8000 keeps the top bit of P1 clear, since that bit marks the short-id form below.
    if (sfid == 0) {
        if (pos >= 0x8000)
            return false;
        p1 = static_cast<std::uint8_t>(pos >> 8);
        p2 = static_cast<std::uint8_t>(pos);
        return true;
    }
    if (pos >= 256)
        return false;
    // With a short id only P2 is left for the offset, hence the limit of 256: sfid 5 and pos 16
    // give 85 10.
    p1 = static_cast<std::uint8_t>(0x80 | sfid);
    p2 = static_cast<std::uint8_t>(pos);
    return true;
}

bool Cos7816::recordAddress(std::uint8_t sfid, std::uint8_t mode, std::uint8_t& p2)
{
    if (sfid >= 32)
        return false;
    // The id takes the upper five bits and the mode the lower three: sfid 5 with mode 4 gives 2C.
    // An id of 32 would be shifted out of the byte.
    p2 = static_cast<std::uint8_t>(sfid << 3 | (mode & 7));
    return true;
}

SW Cos7816::updateBinary(std::uint8_t sfid, std::uint32_t pos, const std::uint8_t* data, std::uint32_t length,
                         const cos_7816::_KeyData* safe)
{
    std::uint8_t p1 = 0;
    std::uint8_t p2 = 0;
    if (length > kMaxWrite || !binaryAddress(sfid, pos, p1, p2))
        return cos_err::ParameterError;
    return sendCommand(*reader_, {0x00, 0xD6, p1, p2}, data, length, safe);
}

SW Cos7816::updateRecord(std::uint8_t sfid, std::uint8_t id, std::uint8_t mode, const std::uint8_t* data,
                         std::uint32_t length, const cos_7816::_KeyData* safe)
{
    std::uint8_t p2 = 0;
    if (length > kMaxWrite || !recordAddress(sfid, mode, p2))
        return cos_err::ParameterError;
    return sendCommand(*reader_, {0x00, 0xDC, id, p2}, data, length, safe);
}

SW Cos7816::appendRecord(std::uint8_t sfid, const std::uint8_t* data, std::uint32_t length,
                         const cos_7816::_KeyData* safe)
{
    std::uint8_t p2 = 0;
    if (length > kMaxWrite || !recordAddress(sfid, 0, p2))
        return cos_err::ParameterError;
    return sendCommand(*reader_, {0x00, 0xE2, 0x00, p2}, data, length, safe);
}

SW Cos7816::readBinary(std::uint8_t sfid, std::uint32_t pos, std::uint32_t size, const cos_7816::_KeyData* safe)
{
    reader_->apdu().clear();
    std::uint8_t p1 = 0;
    std::uint8_t p2 = 0;
    if (size > kMaxRead || !binaryAddress(sfid, pos, p1, p2))
        return cos_err::ParameterError;
    // A size of 0 goes out as Le 00, which in ISO 7816-4 asks for all available data up to 256
    // bytes.
    return sendExpect(*reader_, {0x00, 0xB0, p1, p2}, static_cast<std::uint8_t>(size), safe);
}

SW Cos7816::readRecord(std::uint8_t sfid, std::uint8_t id, std::uint8_t mode, std::uint32_t size,
                       const cos_7816::_KeyData* safe)
{
    reader_->apdu().clear();
    std::uint8_t p2 = 0;
    if (size > kMaxRead || !recordAddress(sfid, mode, p2))
        return cos_err::ParameterError;
    return sendExpect(*reader_, {0x00, 0xB2, id, p2}, static_cast<std::uint8_t>(size), safe);
}

}  // namespace Dovrel
