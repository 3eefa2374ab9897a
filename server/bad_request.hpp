#pragma once
// The answer to a request the HTTP parser refused, so a page developer sees why the request failed
// instead of a reset connection.
#include <optional>

#include "server/http_types.hpp"

// The status for a read that ended in a parse error (400, or 431 for a head over the limit, 413
// for a body over it); nothing when the read ended otherwise (closed, timed out), with no one to tell.
std::optional<http::status> badRequestStatus(const beast::error_code& ec);

// A short plain-text answer with that status that closes the connection.
void buildBadRequest(http::status status, HttpResponse& res);
