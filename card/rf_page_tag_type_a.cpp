/*
 * Reads and writes the pages of Type-A tags and runs their tag-specific commands. Each operation
 * asks commands() for the family's steps, which also switches the reader, and refuses when there
 * are none. Bulk transfers may end early and report how far they got, whereas version and counter
 * answers of an unexpected length are rejected.
 */
#include "card/rf_page_tag_type_a.hpp"

#include <algorithm>
#include <array>

#include "reader/family/rf_protocol.hpp"

namespace {

constexpr std::uint32_t kPage = Dovrel::kPageSize;
constexpr std::uint32_t kPagesPerRead = Dovrel::kPageReadSize / Dovrel::kPageSize;
constexpr int kLastPage = 255;
constexpr std::size_t kPackSize = 2;
constexpr std::size_t kCounterSize = 3;

}  // namespace

RfPageTagTypeA::RfPageTagTypeA(std::shared_ptr<RfIso14443A> iso, std::shared_ptr<RfReader> reader) :
    iso_(std::move(iso)),
    reader_(std::move(reader))
{
}

Dovrel::IPageTagCommands* RfPageTagTypeA::commands()
{
    if (!reader_->setRfType(Dovrel::kRfIso14443A, false))
        return nullptr;
    Dovrel::IReaderFamily* family = reader_->family();
    return family != nullptr ? family->pageTag() : nullptr;
}

bool RfPageTagTypeA::readPages(std::uint8_t page, std::uint8_t count, Dovrel::IBuffer& out)
{
    Dovrel::IPageTagCommands* steps = commands();
    const std::uint32_t wanted = kPage * count;
    // Sized up front, so an allocation failure shows before the card is read; the last resize cuts
    // it to what arrived.
    if (steps == nullptr || !out.resize(wanted))
        return false;
    std::uint32_t copied = 0;
    std::array<std::uint8_t, Dovrel::kPageReadSize> chunk{};
    // Each read yields kPagesPerRead pages, and only the missing bytes of the last one are copied.
    // With 4-byte pages and 16-byte reads, 5 pages need 20 bytes: 16 from the first read, 4 from
    // the second. A failed read ends the loop but not the call, so callers compare out.size() with
    // what they asked for.
    for (int at = page; copied < wanted && at <= kLastPage; at += kPagesPerRead) {
        if (!steps->readPages(static_cast<std::uint8_t>(at), chunk))
            break;
        const std::uint32_t n = std::min<std::uint32_t>(Dovrel::kPageReadSize, wanted - copied);
        std::copy_n(chunk.begin(), n, out.data() + copied);
        copied += n;
    }
    return out.resize(copied);
}

int RfPageTagTypeA::writePages(std::uint8_t page, std::uint8_t count, const std::uint8_t* data)
{
    Dovrel::IPageTagCommands* steps = commands();
    if (steps == nullptr)
        return 0;
    int written = 0;
    // Stops at the first page that fails or lies past kLastPage; the result counts the bytes of
    // the pages written before it.
    while (written < count && page + written <= kLastPage &&
           steps->writePage(static_cast<std::uint8_t>(page + written),
                            std::span<const std::uint8_t, Dovrel::kPageSize>(data + kPage * written, kPage))) {
        ++written;
    }
    return static_cast<int>(kPage) * written;
}

bool RfPageTagTypeA::fastRead(std::uint8_t page, std::uint8_t count, Dovrel::IBuffer& out)
{
    Dovrel::IPageTagCommands* steps = commands();
    // The command takes the last page, inclusive: page 4 with count 3 asks for 4 to 6. A count of
    // 0 has no last page and is refused.
    return steps != nullptr && count > 0 && steps->fastRead(page, static_cast<std::uint8_t>(page + count - 1), out);
}

bool RfPageTagTypeA::pwdAuth(std::span<const std::uint8_t, 4> password, std::uint16_t& pack)
{
    Dovrel::IPageTagCommands* steps = commands();
    Dovrel::StdBuf answer;
    if (steps == nullptr || !steps->passwordAuthentication(password, answer))
        return false;
    // An answer of another length leaves pack untouched, yet the call still succeeds.
    if (answer.size() == kPackSize)
        pack = static_cast<std::uint16_t>(answer.at(0) | answer.at(1) << 8);
    return true;
}

bool RfPageTagTypeA::getVersion(Dovrel::PageTagVersion& out)
{
    Dovrel::IPageTagCommands* steps = commands();
    Dovrel::StdBuf answer;
    if (steps == nullptr || !steps->getVersion(answer) || answer.size() != out.size())
        return false;
    std::copy_n(answer.data(), out.size(), out.begin());
    return true;
}

bool RfPageTagTypeA::readCounter(std::uint32_t& out)
{
    Dovrel::IPageTagCommands* steps = commands();
    Dovrel::StdBuf answer;
    if (steps == nullptr || !steps->readCounter(answer) || answer.size() != kCounterSize)
        return false;
    // Least significant byte first: 01 02 00 gives 0x000201, which is 513.
    out = static_cast<std::uint32_t>(answer.at(0) | answer.at(1) << 8 | answer.at(2) << 16);
    return true;
}

bool RfPageTagTypeA::readSignature(Dovrel::IBuffer& out)
{
    Dovrel::IPageTagCommands* steps = commands();
    return steps != nullptr && steps->readSignature(out);
}
