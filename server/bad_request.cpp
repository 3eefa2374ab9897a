/*
 * Turns a failed HTTP read into an answer: badRequestStatus picks a status, or none, from the
 * error code, and buildBadRequest fills a complete response with it.
 */
#include "server/bad_request.hpp"

#include <boost/beast/http/error.hpp>

std::optional<http::status> badRequestStatus(const beast::error_code& ec)
{
    // Error values are unique only within their category, so the cast below needs this test first;
    // bad_method merely serves to obtain the category.
    if (ec.category() != http::make_error_code(http::error::bad_method).category())
        return std::nullopt;
    switch (static_cast<http::error>(ec.value())) {
        case http::error::end_of_stream:
        case http::error::partial_message:
        case http::error::short_read:
        case http::error::stale_parser:
            return std::nullopt;
        case http::error::header_limit:
            return http::status::request_header_fields_too_large;
        case http::error::body_limit:
            return http::status::payload_too_large;
        default:
            return http::status::bad_request;
    }
}

void buildBadRequest(http::status status, HttpResponse& res)
{
    // Drops the fields and body of an earlier answer, as a connection reuses its response object.
    res = {};
    res.version(11);
    res.result(status);
    res.keep_alive(false);
    res.set(http::field::server, "vorodor");
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = std::string(http::obsolete_reason(status));
    res.prepare_payload();
}
