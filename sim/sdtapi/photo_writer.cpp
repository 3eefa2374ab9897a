#include "sim/sdtapi/photo_writer.hpp"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace sim::sdtapi {

namespace {

// The size of the photo on the card.
constexpr std::uint32_t kWidth = 102;
constexpr std::uint32_t kHeight = 126;

void putLe(std::vector<char>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A 24-bit bottom-up bitmap, one grey shade per row so that a page can see it is drawn the right way up.
std::vector<char> greyBitmap()
{
    const std::uint32_t rowBytes = (kWidth * 3 + 3) & ~3u;
    const std::uint32_t pixelBytes = rowBytes * kHeight;
    std::vector<char> out;
    out.reserve(54 + pixelBytes);
    out.push_back('B');
    out.push_back('M');
    putLe(out, 54 + pixelBytes, 4);  // file size
    putLe(out, 0, 4);                // reserved
    putLe(out, 54, 4);               // pixel data offset
    putLe(out, 40, 4);               // info header size
    putLe(out, kWidth, 4);
    putLe(out, kHeight, 4);
    putLe(out, 1, 2);   // planes
    putLe(out, 24, 2);  // bits per pixel
    putLe(out, 0, 4);   // no compression
    putLe(out, pixelBytes, 4);
    putLe(out, 2835, 4);  // 72 dpi, both ways
    putLe(out, 2835, 4);
    putLe(out, 0, 4);  // palette colours
    putLe(out, 0, 4);  // important colours
    for (std::uint32_t row = 0; row < kHeight; ++row) {
        const char shade = static_cast<char>(96 + row);
        out.insert(out.end(), kWidth * 3, shade);
        out.insert(out.end(), rowBytes - kWidth * 3, '\0');
    }
    return out;
}

bool readSource(const std::string& path, std::vector<char>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "sdtapi stand-in: cannot read photo %s\n", path.c_str());
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

bool writePhoto(const std::string& sourcePath, const std::string& directory)
{
    std::vector<char> bytes;
    if (sourcePath.empty())
        bytes = greyBitmap();
    else if (!readSource(sourcePath, bytes))
        return false;
    const std::string target = directory + "/photo.bmp";
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "sdtapi stand-in: cannot write %s\n", target.c_str());
        return false;
    }
    return true;
}

}  // namespace sim::sdtapi
