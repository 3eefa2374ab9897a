/*
 * Converts whole texts through one iconv descriptor that is opened in the constructor and closed
 * in the destructor. Each convert resets the descriptor, so one object serves many texts in turn
 * but not two threads at once.
 */
#include "platform/text_conversion.hpp"

#include <iconv.h>

namespace platform {

namespace {

// iconv_open reports failure as -1 cast to a pointer, not as null.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

}  // namespace

struct TextConverter::State {
    iconv_t cd;
    std::size_t maxGrowth;
};

TextConverter::TextConverter(const char* to, const char* from, std::size_t maxGrowth) :
    state_(std::make_unique<State>(State{iconv_open(to, from), maxGrowth}))
{
}

TextConverter::~TextConverter()
{
    if (available())
        iconv_close(state_->cd);
}

bool TextConverter::available() const
{
    return state_->cd != kNoConverter;
}

bool TextConverter::convert(std::string_view in, std::string& out)
{
    out.clear();
    if (!available())
        return false;
    const iconv_t cd = state_->cd;
    // A failed earlier text must not leave shift state behind.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Sized for the worst case up front, as the buffer is never grown: 3 bytes with maxGrowth 2
    // get 10. The extra 4 leave room for a closing shift sequence.
    std::string result(in.size() * state_->maxGrowth + 4, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = result.data();
    std::size_t dstLeft = result.size();
    // A non-negative result counts inexact conversions and is no failure. The second call, without
    // input, writes the sequence that returns the output to its initial shift state.
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1) || srcLeft != 0 ||
        iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<std::size_t>(-1))
        return false;
    result.resize(result.size() - dstLeft);
    out = std::move(result);
    return true;
}

}  // namespace platform
