#pragma once
// How long a connection may hold its slot without doing what it came for. The figures are the
// service's; tests shorten them through `applyDeadlineOverrides`.
#include <chrono>
#include <string>
#include <string_view>

struct ConnectionDeadlines {
    using Ms = std::chrono::milliseconds;
    Ms tlsHandshake{10000};   // accept to the end of the TLS handshake
    Ms requestHead{10000};    // a request's first byte (or the connection's start) to its last byte
    Ms keepAliveIdle{5000};   // an answered request to the next request's first byte
    Ms login{30000};          // a WebSocket's upgrade to its successful login
    Ms webSocketIdle{20000};  // silence on a WebSocket; a ping goes out after half of it
};

// Overrides from text of the form "login=500,head=300": names `handshake`, `head`, `keepAlive`,
// `login`, `idle`, values in milliseconds (at least 1). False, with `error` naming the entry, when
// an entry is not of that form; the entries before it are applied.
bool applyDeadlineOverrides(std::string_view text, ConnectionDeadlines& deadlines, std::string& error);
