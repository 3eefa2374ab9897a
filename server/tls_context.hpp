#pragma once
// The TLS context of the listening port: certificate and key from the configuration, no session
// cache but session tickets from a TicketKeyRing, and the server-name check.
#include <memory>
#include <string>

#include <boost/asio/ssl/context.hpp>

#include "server/resolve_config_file.hpp"

class TicketKeyRing;

struct TlsSettings {
    std::string crtFile;
    std::string keyFile;
    std::string caFile;       // optional: a name found nowhere means no CA file
    std::string cipherSuite;  // TLS 1.2 and below; empty keeps the library's list
    std::string srvHost;      // empty: any server name
    int maxConnect = 0;       // as configured, before rounding: sizes the session cache
};

class TlsContext {
public:
    // Builds the context, logging the step that failed; nothing when the port cannot serve TLS.
    static std::unique_ptr<TlsContext> create(const TlsSettings& settings, const ConfigFileDirs& dirs,
                                              TicketKeyRing& ring);

    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    boost::asio::ssl::context& asio() { return ctx_; }
    SSL_CTX* native() { return ctx_.native_handle(); }

private:
    TlsContext(boost::asio::ssl::context ctx, std::string srvHost);
    bool tune(const TlsSettings& settings, TicketKeyRing& ring);

    boost::asio::ssl::context ctx_;
    std::string srvHost_;  // the server-name check's argument
};

// Half the configured connection limit, but at least 300.
int sessionCacheSize(int maxConnect);
