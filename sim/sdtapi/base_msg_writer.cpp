/*
 * Lays out a card's text fields as one fixed-size GBK message. A table gives each field's place;
 * every known field present in the map is converted from UTF-8, cut at a character boundary if too
 * long, and copied into its slot. Problems with a field are reported and the remaining fields are
 * still written.
 */
#include "sim/sdtapi/base_msg_writer.hpp"

#include <iconv.h>

#include <cstdio>
#include <cstring>

namespace sim::sdtapi {

namespace {

// The width counts the closing NUL, so a slot of 31 holds at most 30 bytes of text.
struct Slot {
    const char* name;
    std::size_t offset;
    std::size_t width;
};

// The reader's layout, field by field from the start of the message.
constexpr Slot kSlots[] = {
    {"name", 0, 31},   {"sex", 31, 3},          {"nation", 34, 10},    {"birthDay", 44, 9}, {"address", 53, 71},
    {"IDNo", 124, 19}, {"department", 143, 31}, {"startDate", 174, 9}, {"endDate", 183, 9},
};
// Must equal the end of the last slot, 183 + 9; the slots follow each other without gaps.
constexpr std::size_t kMessageSize = 192;

bool toGbk(const std::string& utf8, std::string& gbk)
{
    const iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    // GBK needs at most two bytes per character and UTF-8 at least one, so this size is always
    // enough.
    gbk.assign(utf8.size() * 2 + 2, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* out = gbk.data();
    std::size_t outLeft = gbk.size();
    const bool ok = iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    // iconv lowers outLeft by what it wrote: one three-byte UTF-8 character gets 8 bytes of room,
    // leaves 6 and so yields 2.
    gbk.resize(ok ? gbk.size() - outLeft : 0);
    return ok;
}

// The longest prefix of whole GBK characters (a lead byte above 0x80 starts a two-byte one).
std::size_t wholeCharacters(const std::string& gbk, std::size_t limit)
{
    std::size_t end = 0;
    while (end < gbk.size()) {
        const std::size_t step = static_cast<unsigned char>(gbk[end]) > 0x80 ? 2 : 1;
        // With a limit of 30, one ASCII letter and fifteen two-byte characters stop at 29 bytes,
        // as the next step would reach 31.
        if (end + step > limit)
            break;
        end += step;
    }
    return end;
}

bool knownField(const std::string& name)
{
    for (const Slot& slot : kSlots) {
        if (name == slot.name)
            return true;
    }
    return false;
}

}  // namespace

void writeBaseMsg(const std::map<std::string, std::string>& fields, unsigned char* out)
{
    // Clearing first pads short text, terminates each field and leaves missing or unconvertible
    // ones empty.
    std::memset(out, 0, kMessageSize);
    // This pass only reports misspelt names; the copying below goes by the slot table.
    for (const auto& entry : fields) {
        if (!knownField(entry.first))
            std::fprintf(stderr, "sdtapi stand-in: unknown field %s ignored\n", entry.first.c_str());
    }
    std::string gbk;
    for (const Slot& slot : kSlots) {
        const auto it = fields.find(slot.name);
        if (it == fields.end())
            continue;
        if (!toGbk(it->second, gbk)) {
            std::fprintf(stderr, "sdtapi stand-in: field %s has no GBK form\n", slot.name);
            continue;
        }
        const std::size_t length = wholeCharacters(gbk, slot.width - 1);
        if (length < gbk.size())
            std::fprintf(stderr, "sdtapi stand-in: field %s cut to %zu bytes\n", slot.name, length);
        std::memcpy(out + slot.offset, gbk.data(), length);
    }
}

}  // namespace sim::sdtapi
