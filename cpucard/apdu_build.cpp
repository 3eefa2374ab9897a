/*
 * Lays out command APDUs in the reader's own buffer and sends them. Both base layouts start with
 * putHeader, which empties the buffer, so no bytes of an earlier command remain. The send
 * functions fill `reader.apdu()` first and then pass the matching ApduCase to `sendApdu`, so
 * layout and case must agree. cryptFor stands apart and runs one key operation on a caller's
 * buffer.
 */
#include "cpucard/apdu_build.hpp"

namespace Dovrel {

namespace {

void putHeader(IBuffer& apdu, ApduHeader header)
{
    apdu.clear();
    const std::uint8_t bytes[] = {header.cla, header.ins, header.p1, header.p2};
    apdu.append(bytes, sizeof bytes);
}

}  // namespace

void putCommand(IBuffer& apdu, ApduHeader header, const std::uint8_t* data, std::uint32_t length)
{
    putHeader(apdu, header);
    // Lc is one byte: a length over 255 would be cut here while all the data still followed.
    apdu.append(static_cast<std::uint8_t>(length));
    if (length > 0)
        apdu.append(data, length);
}

void putExpect(IBuffer& apdu, ApduHeader header, std::uint8_t le)
{
    putHeader(apdu, header);
    apdu.append(le);
}

void putCommandExpect(IBuffer& apdu, ApduHeader header, const std::uint8_t* data, std::uint32_t length, std::uint8_t le)
{
    // Without data the result is the header, 00 and then Le, because putCommand writes Lc even for
    // a length of 0.
    putCommand(apdu, header, data, length);
    apdu.append(le);
}

cos_err::SW sendCommand(ICpuCosReader& reader, ApduHeader header, const std::uint8_t* data, std::uint32_t length,
                        const cos_7816::_KeyData* key)
{
    putCommand(reader.apdu(), header, data, length);
    cos_err::SW sw;
    reader.sendApdu(sw, key, ApduCase::Data);
    return sw;
}

cos_err::SW sendExpect(ICpuCosReader& reader, ApduHeader header, std::uint8_t le, const cos_7816::_KeyData* key)
{
    putExpect(reader.apdu(), header, le);
    cos_err::SW sw;
    reader.sendApdu(sw, key, ApduCase::Expect);
    return sw;
}

cos_err::SW sendCommandExpect(ICpuCosReader& reader, ApduHeader header, const std::uint8_t* data, std::uint32_t length,
                              std::uint8_t le)
{
    putCommandExpect(reader.apdu(), header, data, length, le);
    cos_err::SW sw;
    reader.sendApdu(sw, nullptr, ApduCase::DataExpect);
    return sw;
}

cos_err::SW cryptFor(ICpuCosReader& reader, cos_7816::ProviderCbType operation, const cos_7816::_KeyData& key,
                     const std::uint8_t* iv, IBuffer& buffer)
{
    if (key.provider)
        return key.provider(operation, key, iv, buffer);
    cos_err::SW sw;
    reader.crypt(sw, operation, key, iv, buffer);
    return sw;
}

}  // namespace Dovrel
