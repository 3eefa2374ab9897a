/*
 * Gets expected results from other programs: the input goes to a temporary file, a shell command
 * reads it, and its standard output is captured. Binary results pass through od as hex text and
 * are turned back into bytes by fromHex, while python output is returned as text. A temporary file
 * or pipe that can't be opened, or a command line that reports failure, throws std::runtime_error.
 */
#include "reference.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace reference {

namespace {

// A file that is removed when the test step is over.
class TempFile {
public:
    // mkstemp replaces the X's in place, so the name must be a writable array, and it creates the
    // file so that no other process gets the same name. The unnamed ofstream closes at the end of
    // its statement, which puts the contents on disk before a command opens the path. The object
    // has to outlive that command, since the destructor deletes the file.
    explicit TempFile(const std::string& contents)
    {
        char pattern[] = "/tmp/vorodor-crypto-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0)
            throw std::runtime_error("mkstemp failed");
        close(fd);
        path_ = pattern;
        std::ofstream(path_, std::ios::binary) << contents;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string capture(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("popen failed: " + command);
    std::string out;
    char chunk[4096];
    std::size_t n;
    // Reads until end of file before pclose, so the command can't stall on a full pipe, and
    // appends by count, so zero bytes survive.
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        out.append(chunk, n);
    if (pclose(pipe) != 0)
        throw std::runtime_error("command failed: " + command);
    return out;
}

}  // namespace

// Takes two digits at a time in either case; a single digit left at the end is ignored, so "ABC"
// gives the one byte AB.
Bytes fromHex(const std::string& hex)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::string toHex(const Bytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string toHex(const Dovrel::IBuffer& buffer)
{
    return toHex(Bytes(buffer.data(), buffer.data() + buffer.size()));
}

// The key and iv go in raw, with no password derivation. od needs -v, or it would replace repeated
// lines with an asterisk; tr then joins the digits for fromHex.
Bytes opensslEnc(const std::string& cipherName, const Bytes& key, const Bytes& iv, const Bytes& input, bool encrypt,
                 bool pkcs7)
{
    TempFile in(std::string(input.begin(), input.end()));
    std::string command = "openssl enc -provider legacy -provider default -" + cipherName + (encrypt ? " -e" : " -d") +
                          " -K " + toHex(key) + (iv.empty() ? "" : " -iv " + toHex(iv)) + (pkcs7 ? "" : " -nopad") +
                          " -in " + in.path() + " | od -An -v -tx1 | tr -d ' \\n'";
    return fromHex(capture(command));
}

Bytes opensslDigest(const std::string& digestName, const Bytes& input, const Bytes* hmacKey)
{
    TempFile in(std::string(input.begin(), input.end()));
    const std::string mac = hmacKey == nullptr ? "" : " -mac HMAC -macopt hexkey:" + toHex(*hmacKey);
    return fromHex(capture("openssl dgst -provider legacy -provider default -" + digestName + mac + " -binary " +
                           in.path() + " | od -An -v -tx1 | tr -d ' \\n'"));
}

std::string python(const std::string& program)
{
    TempFile script(program);
    std::string out = capture("/usr/bin/python3 " + script.path());
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

}  // namespace reference
