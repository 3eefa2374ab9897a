#include "idcard/photo_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <openssl/evp.h>

#include <spdlog/spdlog.h>

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) :
        fd_(fd)
    {
    }
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool readAll(int fd, std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        spdlog::warn("ID card photo {} cannot be opened", path);
        return false;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        spdlog::warn("ID card photo {} is not a readable file", path);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(info.st_size));
    if (!readAll(file.get(), bytes.data(), bytes.size())) {
        spdlog::warn("ID card photo {} read fail", path);
        bytes.clear();
        return false;
    }
    return true;
}

std::string toBase64(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.empty())
        return {};
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');  // EVP_EncodeBlock adds a NUL
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}
