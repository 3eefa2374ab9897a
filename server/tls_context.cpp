/*
 * Builds the server's TLS context: locates the files, loads certificate and key, then applies the
 * settings for ciphers, tickets and the name check. create() returns a fully tuned object, or null
 * after logging the failure. The context keeps plain pointers to the ticket ring and to the
 * object's own srvHost_, so the ring must outlive it and the host string must stay where it is.
 */
#include "server/tls_context.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <openssl/err.h>
#include <openssl/rand.h>
#include <spdlog/spdlog.h>

#include "server/server_name_check.hpp"
#include "server/ticket_key_callback.hpp"

namespace {

constexpr long kSessionTimeout = 7200;
// Applies to TLS 1.3 full handshakes; several tickets let a client resume parallel connections
// with a different one each.
constexpr std::size_t kTicketsPerHandshake = 3;
constexpr int kVerifyDepth = 5;
constexpr int kMinSessionCache = 300;

// Certificate, key and optional CA; peers are not asked for certificates.
std::optional<boost::asio::ssl::context> newServerContext(const std::string& crt, const std::string& key,
                                                          const std::string& ca)
{
    std::optional<boost::asio::ssl::context> ctx;
    try {
        // The constructor reports failure by throwing; it is turned into an empty result so that
        // create() has one failure path.
        ctx.emplace(boost::asio::ssl::context::tls_server);
    } catch (const boost::system::system_error&) {
        return std::nullopt;
    }
    SSL_CTX* native = ctx->native_handle();
    // The certificate and key are loaded first, because the pair check compares what the context
    // already holds.
    if (SSL_CTX_use_certificate_chain_file(native, crt.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(native, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(native) != 1 ||
        (!ca.empty() && SSL_CTX_load_verify_locations(native, ca.c_str(), nullptr) != 1))
        return std::nullopt;
    SSL_CTX_set_verify(native, SSL_VERIFY_NONE, nullptr);
    return ctx;
}

}  // namespace

int sessionCacheSize(int maxConnect)
{
    // Half the connection limit, but at least 300: a limit of 1000 gives 500, and 400 gives 300
    // rather than 200.
    return std::max(maxConnect / 2, kMinSessionCache);
}

TlsContext::TlsContext(boost::asio::ssl::context ctx, std::string srvHost) :
    ctx_(std::move(ctx)),
    srvHost_(std::move(srvHost))
{
}

std::unique_ptr<TlsContext> TlsContext::create(const TlsSettings& settings, const ConfigFileDirs& dirs,
                                               TicketKeyRing& ring)
{
    std::string crt = settings.crtFile;
    if (!resolveConfigFile(crt, dirs)) {
        spdlog::error("TLS crtFile {} error", settings.crtFile);
        return nullptr;
    }
    std::string key = settings.keyFile;
    if (!resolveConfigFile(key, dirs)) {
        spdlog::error("TLS keyFile {} error", settings.keyFile);
        return nullptr;
    }
    std::string ca = settings.caFile;
    // The CA is optional. A name that was not found is still in the string, so it is cleared to
    // keep newServerContext from loading it and failing.
    if (!resolveConfigFile(ca, dirs))
        ca.clear();

    std::unique_ptr<TlsContext> tls;
    if (auto ctx = newServerContext(crt, key, ca))
        tls.reset(new TlsContext(std::move(*ctx), settings.srvHost));
    // Tuning waits until the object is on the heap, because it hands out the address of srvHost_.
    if (!tls || !tls->tune(settings, ring)) {
        // OpenSSL queues errors per thread; leftovers could be mistaken for the result of a later
        // call on this thread.
        ERR_clear_error();
        spdlog::error("TLS newSslCtx error");
        return nullptr;
    }
    return tls;
}

// Fails on the random draw, the session id context or the ticket keys. The result of setting the
// cipher list is ignored; that list governs TLS 1.2 and older, not the TLS 1.3 suites.
bool TlsContext::tune(const TlsSettings& settings, TicketKeyRing& ring)
{
    SSL_CTX* native = ctx_.native_handle();
    // Unknown names in the list are skipped; a list that matches nothing keeps the library's.
    if (!settings.cipherSuite.empty())
        static_cast<void>(SSL_CTX_set_cipher_list(native, settings.cipherSuite.c_str()));
    // Resumption goes through tickets only, so nothing per client is kept on the server.
    SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_OFF);
    // A session records this id and is resumed only under the same one, so a random value ties
    // tickets to this context.
    std::array<unsigned char, SSL_MAX_SID_CTX_LENGTH> idContext{};
    if (RAND_bytes(idContext.data(), static_cast<int>(idContext.size())) != 1 ||
        SSL_CTX_set_session_id_context(native, idContext.data(), static_cast<unsigned int>(idContext.size())) != 1)
        return false;
    SSL_CTX_sess_set_cache_size(native, sessionCacheSize(settings.maxConnect));
    // In seconds; the ticket callback sets a session's timeout to 600 when it issues a ticket.
    SSL_CTX_set_timeout(native, kSessionTimeout);
    SSL_CTX_set_num_tickets(native, kTicketsPerHandshake);
    if (!installTicketKeys(native, ring))
        return false;
    SSL_CTX_set_verify_depth(native, kVerifyDepth);
    SSL_CTX_set_options(native, SSL_OP_ALL | SSL_OP_ENABLE_KTLS | SSL_OP_CIPHER_SERVER_PREFERENCE);
    installServerNameCheck(native, &srvHost_);
    return true;
}
