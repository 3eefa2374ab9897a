// Exercises each cross-built dependency once and prints "name=value" lines that run_smoke.sh compares
// with what it expects: the libraries load, link and work under Windows (Wine).

// Before libusb.h, which includes the old winsock.h that Boost.Asio refuses to follow.
#include <winsock2.h>

#include <hidapi.h>
#include <libusb.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <serial.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <windows.h>

#include <array>
#include <boost/asio.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string toHex(const unsigned char* data, unsigned int size)
{
    std::string hex;
    char digits[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", data[i]);
        hex += digits;
    }
    return hex;
}

std::string digestOf(const char* algorithm, const std::string& text)
{
    // The fetch searches only the providers loaded at that moment and gives null when none of them
    // offers the algorithm. "MD4" comes from the legacy provider, so its digest depends on
    // legacyProvider() having run before.
    EVP_MD* md = EVP_MD_fetch(nullptr, algorithm, nullptr);
    if (md == nullptr) {
        return "unavailable";
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // On success `size` holds the real digest length, not the buffer's: 32 for SHA256, which toHex
    // turns into 64 digits.
    const int ok = EVP_Digest(text.data(), text.size(), out, &size, md, nullptr);
    EVP_MD_free(md);
    return ok == 1 ? toHex(out, size) : "failed";
}

std::string programDir()
{
    std::array<wchar_t, MAX_PATH> path{};
    // The returned count, not a terminator, sets the length of the string. A failed call returns
    // 0, which gives an empty folder name.
    const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    return std::filesystem::path(std::wstring(path.data(), size)).parent_path().string();
}

// The legacy provider must load from the program's folder, as the service ships it.
std::string legacyProvider()
{
    // The search path has to be set before the first load below, since the load looks the module
    // up there.
    OSSL_PROVIDER_set_default_search_path(nullptr, programDir().c_str());
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Loading a provider explicitly turns off OpenSSL's automatic fallback to the default one, so
    // it is loaded by hand. Both stay loaded after the return, because the md4 and tls checks in
    // main() still need them.
    OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    return legacy != nullptr && standard != nullptr ? "loaded" : "missing";
}

std::string tlsContext()
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr) {
        return "failed";
    }
    // No handshake takes place; the check is whether the library accepts TLS 1.3 as the lowest
    // version of a server context.
    const bool tls13 = SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION) == 1;
    SSL_CTX_free(ctx);
    return tls13 ? "tls1.3" : "no-tls1.3";
}

// A loopback TCP round trip and a timer on an io_context run by another thread, bounded by a deadline.
std::string asioLoopback()
{
    namespace asio = boost::asio;
    using asio::ip::tcp;
    asio::io_context io;
    // Port 0 lets the system pick a free port, which the client reads back through
    // local_endpoint(). The acceptor listens once constructed, so the connect may start before the
    // accept completes.
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket server(io);
    tcp::socket client(io);
    std::array<char, 4> received{};
    std::string result = "timed out";
    bool timerFired = false;

    asio::steady_timer tick(io, std::chrono::milliseconds(10));
    tick.async_wait([&](boost::system::error_code ec) { timerFired = !ec; });
    asio::steady_timer deadline(io, std::chrono::seconds(10));
    // Cancelling the timer also runs this handler, but with an error set. Only a real expiry stops
    // the context, and `result` then keeps its initial "timed out".
    deadline.async_wait([&](boost::system::error_code ec) {
        if (!ec) {
            io.stop();
        }
    });
    acceptor.async_accept(server, [&](boost::system::error_code ec) {
        if (ec) {
            result = "accept: " + ec.message();
            return;
        }
        // async_read completes when the whole four-byte buffer is full, so a "ping" split over
        // several segments still arrives as one result.
        asio::async_read(server, asio::buffer(received), [&](boost::system::error_code readError, std::size_t) {
            result = readError ? "read: " + readError.message() : std::string(received.data(), received.size());
            // Without the cancel, run() would stay busy with the pending deadline for the full ten
            // seconds.
            deadline.cancel();
        });
    });
    client.async_connect(acceptor.local_endpoint(), [&](boost::system::error_code ec) {
        if (ec) {
            result = "connect: " + ec.message();
            deadline.cancel();
            return;
        }
        // The explicit size 4 leaves out the literal's terminating zero.
        asio::async_write(client, asio::buffer("ping", 4), [](boost::system::error_code, std::size_t) {});
    });
    // The operations are queued before the thread starts; run() returns at once on a context
    // without work.
    std::thread runner([&io] { io.run(); });
    // The handlers write `result` and `timerFired` on the runner thread, so the join must come
    // before they are read and before the captured locals go out of scope.
    runner.join();
    return timerFired ? result : "timer did not fire";
}

std::string jsonRoundTrip()
{
    // With exceptions off, a parse error gives a discarded value instead of a throw.
    const auto parsed = nlohmann::json::parse(R"({"ack":"1","code":0,"msg":"完成"})", nullptr, false);
    return parsed.is_discarded() ? "unparsed" : parsed.dump();
}

std::string spdlogLine()
{
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    spdlog::logger logger("smoke", sink);
    logger.set_pattern("%l %v");
    // The width 6 counts the 0x prefix, so 0x9000 prints as "0x9000" and the line reads "info 2
    // readers, 0x9000".
    logger.info("{} readers, {:#06x}", 2, 0x9000);
    logger.flush();
    std::string line = out.str();
    // The logger ends the line in the platform's way, "\r\n" on Windows, so both characters are
    // stripped.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

std::string libusbVersion()
{
    const libusb_version* v = libusb_get_version();
    return std::to_string(v->major) + "." + std::to_string(v->minor) + "." + std::to_string(v->micro);
}

std::string libusbContext()
{
    libusb_context* ctx = nullptr;
    const int rc = libusb_init(&ctx);
    if (rc != 0) {
        return libusb_error_name(rc);
    }
    libusb_exit(ctx);
    return "ok";
}

// Opening a port that does not exist goes through the library's Windows open path and must be refused.
std::string serialMissingPort()
{
    try {
        // Given a port name, the constructor opens the port at once, so a refusal shows up as the
        // exception and not through isOpen().
        serial::Serial port("COM250", 9600, serial::Timeout::simpleTimeout(100));
        return port.isOpen() ? "opened" : "closed";
    } catch (const serial::IOException&) {
        return "refused";
    }
}

}  // namespace

// The order matters in one place: legacyProvider() must run before the MD4 digest, which has no
// implementation until then.
int main()
{
    std::cout << "openssl=" << OpenSSL_version(OPENSSL_VERSION_STRING) << '\n';
    std::cout << "sha256=" << digestOf("SHA256", "abc") << '\n';
    std::cout << "legacy=" << legacyProvider() << '\n';
    std::cout << "md4=" << digestOf("MD4", "abc") << '\n';
    std::cout << "tls=" << tlsContext() << '\n';
    std::cout << "asio=" << asioLoopback() << '\n';
    std::cout << "json=" << jsonRoundTrip() << '\n';
    std::cout << "spdlog=" << spdlogLine() << '\n';
    std::cout << "hidapi=" << hid_version_str() << '\n';
    std::cout << "libusb=" << libusbVersion() << '\n';
    std::cout << "libusb_init=" << libusbContext() << '\n';
    std::cout << "serial_missing_port=" << serialMissingPort() << '\n';
    return 0;
}
