#pragma once
// The handshake check that a TLS client asked for the configured server host name.
#include <string>

#include <openssl/ssl.h>

// Installs the check; `srvHost` must outlive the context. An empty name accepts every client.
void installServerNameCheck(SSL_CTX* ctx, const std::string* srvHost);

// Records the client's address on its TLS connection for the check's log lines (the connection
// reads through memory buffers, so OpenSSL has no socket to ask). Freed with the connection.
bool attachPeerText(SSL* ssl, std::string peer);
