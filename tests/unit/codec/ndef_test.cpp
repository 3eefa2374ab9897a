// The wire form of NDEF records.
#include "codec/ndef.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

using Dovrel::NdefRecord;

TEST(SerializeRecord, FixedBufferTooSmallIsLeftUnchanged)
{
    std::uint8_t block[4] = {};
    Dovrel::BindBuf out(block, sizeof block);
    // As a short record this takes ten bytes: three of header, one of type and six of payload. The
    // four-byte block cannot hold it.
    NdefRecord r{0xD1, "U", "",
                 std::string("\x05"
                             "12345",
                             6)};
    EXPECT_FALSE(Dovrel::serializeRecord(r, out));
    EXPECT_EQ(out.size(), 0u);
}

}  // namespace
