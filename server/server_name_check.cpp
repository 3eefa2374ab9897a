/*
 * Compares the name a TLS client asks for with the configured host and ends the handshake on a
 * mismatch. The client's address travels in a slot of the SSL object, so attachPeerText has to run
 * before the handshake for the log lines to show it.
 */
#include "server/server_name_check.hpp"

#include <memory>

#include <spdlog/spdlog.h>

namespace {

void freePeerText(void*, void* text, CRYPTO_EX_DATA*, int, long, void*)
{
    delete static_cast<std::string*>(text);
}

int peerIndex()
{
    // The static registers one slot for the whole process, even when several threads arrive first
    // together.
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, freePeerText);
    return index;
}

std::string peerTextOf(SSL* ssl)
{
    const auto* text = static_cast<const std::string*>(SSL_get_ex_data(ssl, peerIndex()));
    return text ? *text : std::string();
}

int checkServerName(SSL* ssl, int* alert, void* arg)
{
    const std::string& srvHost = *static_cast<const std::string*>(arg);
    if (srvHost.empty())
        return SSL_TLSEXT_ERR_OK;
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    // The match is exact, letter case included; a client that sends no name is refused as well.
    if (name && srvHost == name)
        return SSL_TLSEXT_ERR_OK;
    if (name)
        spdlog::error("{} forbid tls servername: {}", peerTextOf(ssl), name);
    else
        spdlog::error("{} tls servername does not exist", peerTextOf(ssl));
    // Marks both directions as closed, so no close_notify counts as outstanding.
    SSL_set_shutdown(ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    *alert = SSL_AD_UNRECOGNIZED_NAME;
    return SSL_TLSEXT_ERR_ALERT_FATAL;
}

}  // namespace

void installServerNameCheck(SSL_CTX* ctx, const std::string* srvHost)
{
    SSL_CTX_set_tlsext_servername_callback(ctx, checkServerName);
    SSL_CTX_set_tlsext_servername_arg(ctx, const_cast<std::string*>(srvHost));
}

bool attachPeerText(SSL* ssl, std::string peer)
{
    auto text = std::make_unique<std::string>(std::move(peer));
    if (peerIndex() < 0 || SSL_set_ex_data(ssl, peerIndex(), text.get()) != 1)
        return false;
    // OpenSSL holds the pointer now and freePeerText deletes it; on the failure path above, the
    // unique_ptr still frees it.
    text.release();
    return true;
}
