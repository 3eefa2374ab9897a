/*
 * Gives a test its own end of a UDP conversation, with one descriptor that is opened and bound in
 * the constructor and closed in the destructor. The address family is fixed at construction from
 * the text of the local address, and later sends and port look-ups depend on it. Failures come
 * back as return values, so the calling test decides whether they matter.
 */
#pragma once
// A plain blocking UDP socket for the far side of the tests, with a receive time-out.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

class TestSocket {
public:
    // Bound to `ip` (IPv4 or IPv6 literal) on `port` (0: any free port).
    explicit TestSocket(const std::string& ip = "127.0.0.1", std::uint16_t port = 0)
    {
        // Only an IPv6 literal contains a colon.
        v6_ = ip.find(':') != std::string::npos;
        fd_ = socket(v6_ ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
        sockaddr_storage local = address(ip, port);
        // The result is kept rather than asserted, because tests also use a failed bind as proof
        // that a port is still taken.
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&local), length()) == 0;
        // 300000 microseconds, so 0.3 s; without it a receive with nothing to read would block the
        // test forever.
        timeval timeout{0, 300000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~TestSocket() { ::close(fd_); }
    // The object owns the descriptor, and a copy would close it a second time.
    TestSocket(const TestSocket&) = delete;
    TestSocket& operator=(const TestSocket&) = delete;

    bool bound() const { return bound_; }
    int fd() const { return fd_; }
    std::uint16_t port() const
    {
        // The kernel is asked because a socket bound to port 0 only learns its real port from the
        // bind.
        sockaddr_storage local{};
        socklen_t size = sizeof local;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
        return ntohs(v6_ ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                         : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
    }

    bool sendTo(const std::string& ip, std::uint16_t port, const Bytes& bytes)
    {
        // The address is built in this socket's own family, so `ip` must be a literal of the same
        // family.
        sockaddr_storage peer = address(ip, port);
        return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&peer), length()) ==
               static_cast<ssize_t>(bytes.size());
    }

    // The next datagram and the port it came from, or none within the time-out.
    std::optional<Bytes> receive(std::uint16_t* fromPort = nullptr)
    {
        // Larger than any UDP payload, so a datagram is never cut short.
        Bytes bytes(65536);
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        const auto got = recvfrom(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&peer), &size);
        // A negative result covers the time-out and errors alike. Zero is a valid empty datagram
        // and is returned as an empty vector.
        if (got < 0)
            return std::nullopt;
        bytes.resize(static_cast<std::size_t>(got));
        if (fromPort)
            *fromPort = ntohs(v6_ ? reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port
                                  : reinterpret_cast<sockaddr_in*>(&peer)->sin_port);
        return bytes;
    }

    // A port that was free a moment ago, for opening a channel on a known port.
    static std::uint16_t freePort(const std::string& ip = "127.0.0.1") { return TestSocket(ip).port(); }

private:
    sockaddr_storage address(const std::string& ip, std::uint16_t port) const
    {
        // Zeroed first, so the fields not set below, such as the IPv6 scope, have a defined value.
        sockaddr_storage storage{};
        if (v6_) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(port);
            inet_pton(AF_INET6, ip.c_str(), &a->sin6_addr);
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&storage);
            a->sin_family = AF_INET;
            a->sin_port = htons(port);
            inet_pton(AF_INET, ip.c_str(), &a->sin_addr);
        }
        return storage;
    }
    // The size of the family's own structure, not of the larger sockaddr_storage that holds it.
    socklen_t length() const { return v6_ ? sizeof(sockaddr_in6) : sizeof(sockaddr_in); }

    int fd_ = -1;
    bool v6_ = false;
    bool bound_ = false;
};
