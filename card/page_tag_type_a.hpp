// The page-tag context the commands work on: the selected tag, page reads and writes with their range
// checks and automatic re-selection, and the tag-specific commands.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "card/card_selection.hpp"
#include "card/ipage_tag_type_a_reader.hpp"

namespace Dovrel {

// Results of the page reads and writes below 0; 0 and above are the bytes read or written.
namespace page_tag_result {
constexpr int kOutOfRange = -1;   // page + count beyond 256, or no data to write
constexpr int kFailed = -2;       // fewer than 4 bytes per page to write, or the reader call failed
constexpr int kNotSelected = -3;  // no tag selected
constexpr int kReselect = -4;     // the tag must be selected again and was not, or could not be
}  // namespace page_tag_result

class PageTagTypeA : public CardSelection {
public:
    explicit PageTagTypeA(std::shared_ptr<IPageTagTypeAReader> reader);

    // Count 0 counts as 1.
    int readPages(bool reSelect, std::uint8_t page, std::uint8_t count, IBuffer& out);
    int writePages(bool reSelect, std::uint8_t page, std::uint8_t count, std::span<const std::uint8_t> data);
    // At most 16 pages.
    int fastRead(bool reSelect, std::uint8_t page, std::uint8_t count, IBuffer& out);
    // The tag-specific commands re-select the tag first when that is needed.
    bool pwdAuth(std::span<const std::uint8_t, 4> password, std::uint16_t& pack);
    bool getVersion(PageTagVersion& out);
    bool readCounter(std::uint32_t& out);
    bool readSignature(IBuffer& out);

private:
    // A read's result: the bytes wanted, or, after a failure, what came and the tag marked for
    // re-selection.
    int readResult(bool reSelect, bool done, const IBuffer& out, std::uint32_t wanted);
    template <typename Call>
    bool tagCommand(Call&& call);

    std::shared_ptr<IPageTagTypeAReader> reader_;
};

}  // namespace Dovrel
