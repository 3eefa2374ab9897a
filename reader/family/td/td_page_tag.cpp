// TD family: the tag-specific page-tag commands, each one TD command with the tag's answer as its data.
#include "reader/family/td/td_family.hpp"

namespace Dovrel {

namespace {

constexpr std::uint8_t kGetVersion = 0x87;
constexpr std::uint8_t kFastRead = 0x88;
constexpr std::uint8_t kReadCounter = 0x89;
constexpr std::uint8_t kPasswordAuthentication = 0x8A;
constexpr std::uint8_t kReadSignature = 0x8B;

}  // namespace

// The answer stays in frames_ after the exchange and is handed to out from there. A nonzero
// exchange result returns before out is touched; otherwise the result of assign decides, so both
// steps must succeed.
bool TdPageTag::answerInto(std::uint8_t command, std::span<const std::uint8_t> data, IBuffer& out)
{
    if (frames_.exchange(command, data) != 0)
        return false;
    return out.assign(frames_.answerData(), static_cast<std::uint32_t>(frames_.dataLength()));
}

bool TdPageTag::getVersion(IBuffer& out)
{
    return answerInto(kGetVersion, {}, out);
}

// The range goes out as first, then last, without a check here: 4 and 7 send the bytes 04 07.
bool TdPageTag::fastRead(std::uint8_t first, std::uint8_t last, IBuffer& out)
{
    const std::uint8_t data[] = {first, last};
    return answerInto(kFastRead, data, out);
}

bool TdPageTag::readCounter(IBuffer& out)
{
    return answerInto(kReadCounter, {}, out);
}

// The span's fixed extent holds callers to four password bytes; the tag's answer lands in pack.
bool TdPageTag::passwordAuthentication(std::span<const std::uint8_t, 4> password, IBuffer& pack)
{
    return answerInto(kPasswordAuthentication, password, pack);
}

bool TdPageTag::readSignature(IBuffer& out)
{
    return answerInto(kReadSignature, {}, out);
}

}  // namespace Dovrel
