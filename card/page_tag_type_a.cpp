/*
 * Runs page reads, page writes and tag commands against the selected tag and keeps track of when
 * it has to be selected again. Reads and writes check their arguments first, then the selection,
 * and only then call the reader. A failed or incomplete exchange marks the tag, and the mark is
 * honoured before a later exchange. The caller's reSelect flag governs this for reads and writes,
 * whereas tag commands re-select without asking.
 */
#include "card/page_tag_type_a.hpp"

#include <algorithm>

namespace Dovrel {

namespace {

using namespace page_tag_result;

constexpr int kPageCount = 256;
constexpr std::uint32_t kPage = 4;
constexpr std::uint8_t kMaxFastReadPages = 16;

}  // namespace

PageTagTypeA::PageTagTypeA(std::shared_ptr<IPageTagTypeAReader> reader) :
    CardSelection(reader->iso14443A()),
    reader_(std::move(reader))
{
}

// A short read returns its real size, for example 12 when 16 bytes were wanted, so callers must
// compare the result with the length they expect. If the immediate re-selection fails, kReselect
// replaces that size or kFailed.
int PageTagTypeA::readResult(bool reSelect, bool done, const IBuffer& out, std::uint32_t wanted)
{
    if (done && out.size() == wanted)
        return static_cast<int>(wanted);
    markNeedReselect();
    const int result = done ? static_cast<int>(out.size()) : kFailed;
    if (reSelect && !reselectNow())
        return kReselect;
    return result;
}

int PageTagTypeA::readPages(bool reSelect, std::uint8_t page, std::uint8_t count, IBuffer& out)
{
    count = std::max<std::uint8_t>(count, 1);
    // The sum is computed as int and cannot wrap: page 250 with count 10 gives 260 and is refused.
    if (page + count > kPageCount)
        return kOutOfRange;
    if (!selected())
        return kNotSelected;
    if (!reselectIfNeeded(reSelect))
        return kReselect;
    const bool done = reader_->readPages(page, count, out);
    return readResult(reSelect, done, out, kPage * count);
}

int PageTagTypeA::fastRead(bool reSelect, std::uint8_t page, std::uint8_t count, IBuffer& out)
{
    // Clamping comes before the range check, so a count of 40 asks for 16 pages and returns at
    // most 64 bytes.
    count = std::clamp<std::uint8_t>(count, 1, kMaxFastReadPages);
    if (page + count > kPageCount)
        return kOutOfRange;
    if (!selected())
        return kNotSelected;
    if (!reselectIfNeeded(reSelect))
        return kReselect;
    const bool done = reader_->fastRead(page, count, out);
    return readResult(reSelect, done, out, kPage * count);
}

int PageTagTypeA::writePages(bool reSelect, std::uint8_t page, std::uint8_t count, std::span<const std::uint8_t> data)
{
    count = std::max<std::uint8_t>(count, 1);
    if (data.empty() || page + count > kPageCount)
        return kOutOfRange;
    if (data.size() < kPage * count)
        return kFailed;
    if (!selected())
        return kNotSelected;
    if (!reselectIfNeeded(reSelect))
        return kReselect;
    const int written = reader_->writePages(page, count, data.data());
    if (written == static_cast<int>(kPage * count))
        return written;
    // A partial write is not undone or repeated; its byte count is returned unless re-selection
    // fails.
    markNeedReselect();
    if (reSelect && !reselectNow())
        return kReselect;
    return written;
}

// The command runs once: after a failure the tag is only marked, and the next command does the
// re-selection.
template <typename Call>
bool PageTagTypeA::tagCommand(Call&& call)
{
    if (needReselect() && !reselectNow())
        return false;
    if (call())
        return true;
    markNeedReselect();
    return false;
}

bool PageTagTypeA::pwdAuth(std::span<const std::uint8_t, 4> password, std::uint16_t& pack)
{
    return tagCommand([&] { return reader_->pwdAuth(password, pack); });
}

bool PageTagTypeA::getVersion(PageTagVersion& out)
{
    return tagCommand([&] { return reader_->getVersion(out); });
}

bool PageTagTypeA::readCounter(std::uint32_t& out)
{
    return tagCommand([&] { return reader_->readCounter(out); });
}

bool PageTagTypeA::readSignature(IBuffer& out)
{
    return tagCommand([&] { return reader_->readSignature(out); });
}

}  // namespace Dovrel
