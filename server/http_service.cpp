/*
 * Decides what an HTTP request gets: a dropped connection, a WebSocket upgrade, a route's answer,
 * a static file or an error. The connection calls acceptHeaders first, then acceptUpgrade for an
 * upgrade or respond for the rest, and logAnswer before a response is sent. Upgrades and CORS
 * preflights share the origin test in refusedOrigin. The request methods are const and take no
 * lock, so routes have to be added before requests are served.
 */
#include "server/http_service.hpp"

#include <fstream>
#include <iterator>

#include <spdlog/spdlog.h>

#include "server/loopback_host.hpp"

namespace {

void forbidden(const HttpRequest& req, HttpResponse& res)
{
    // The version is set before keep_alive, because how that flag is written to the Connection
    // field depends on the version.
    res.version(req.version());
    res.keep_alive(false);
    res.result(http::status::forbidden);
    res.set(http::field::server, "vorodor");
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = "Forbidden";
    res.prepare_payload();
}

}  // namespace

HttpService::HttpService(HttpSettings settings) :
    settings_(std::move(settings)),
    files_(settings_.documentRoot)
{
}

void HttpService::addGetRoute(std::string path, RouteHandler handler)
{
    // The two vectors are matched by index and must grow together. If a path is added twice, the
    // first handler answers.
    routePaths_.push_back(std::move(path));
    routeHandlers_.push_back(std::move(handler));
}

// Drops the port: "localhost:8080" gives "localhost" and "[::1]:8080" gives "[::1]", brackets
// kept. The bracket case comes first because an IPv6 address has colons of its own.
std::string hostPart(std::string_view hostHeader)
{
    if (!hostHeader.empty() && hostHeader.front() == '[') {
        const auto close = hostHeader.find(']');
        return std::string(hostHeader.substr(0, close == std::string_view::npos ? hostHeader.size() : close + 1));
    }
    return std::string(hostHeader.substr(0, hostHeader.find(':')));
}

// A configured srvHost must match exactly; without one, loopbackHostsOnly limits the host to
// loopback names. On false the connection ends with no answer.
bool HttpService::acceptHeaders(const HttpRequest& req, const PeerInfo& peer) const
{
    if (settings_.srvHost.empty() && !settings_.loopbackHostsOnly)
        return true;
    const auto header = req.find(http::field::host);
    // Without a Host header the request comes from no browser, so no foreign name can be behind it.
    if (settings_.srvHost.empty() && header == req.end())
        return true;
    // A missing header gets this far only when srvHost is set; the host is then empty, cannot
    // match and is refused.
    const std::string host = hostPart(header == req.end() ? beast::string_view() : header->value());
    if (settings_.srvHost.empty() ? namesLoopback(host) : host == settings_.srvHost)
        return true;
    spdlog::error("[{}:{}] forbid host: {}", peer.ip, peer.port, host);
    return false;
}

bool HttpService::refusedOrigin(const HttpRequest& req, const PeerInfo& peer) const
{
    const auto origin = req.find(http::field::origin);
    // A request without an Origin field is not refused.
    if (origin == req.end() || settings_.origins.allows(origin->value()))
        return false;
    spdlog::error("[{}:{}] forbid origin: {}", peer.ip, peer.port, std::string(origin->value()));
    return true;
}

// On true, res is left untouched and the WebSocket takes over the stream; on false it holds a
// finished 403 for the caller to send.
bool HttpService::acceptUpgrade(const HttpRequest& req, HttpResponse& res, const PeerInfo& peer) const
{
    if (!refusedOrigin(req, peer))
        return true;
    forbidden(req, res);
    return false;
}

void HttpService::respond(const HttpRequest& req, HttpResponse& res, const PeerInfo& peer) const
{
    res.version(req.version());
    res.keep_alive(req.keep_alive());
    res.set(http::field::server, "vorodor");
    // Comes before routing, since serveFile would answer an OPTIONS request with 405. A preflight
    // answer is already complete, hence the return.
    if (settings_.cors && answerPreflight(req, res, peer))
        return;

    const beast::string_view target = req.target();
    // "/a?x=1" is matched as "/a"; with no query, npos keeps the whole target.
    const beast::string_view path = target.substr(0, target.find('?'));
    bool routed = false;
    if (req.method() == http::verb::get) {
        for (std::size_t i = 0; i < routePaths_.size(); ++i) {
            if (path == routePaths_[i]) {
                res.result(http::status::ok);
                routeHandlers_[i](req, res);
                routed = true;
                break;
            }
        }
    }
    if (!routed)
        serveFile(req, res);
    // Runs after the handler or file lookup, so error answers carry the headers too and a page can
    // read them.
    if (settings_.cors)
        addCorsHeaders(req, res);
    if (req.method() == http::verb::head) {
        // Same headers as GET, no body.
        const auto length = res.body().size();
        // The size is taken before the body is cleared; prepare_payload would announce the length
        // of the emptied body.
        res.body().clear();
        res.content_length(length);
    } else {
        res.prepare_payload();
    }
}

void HttpService::serveFile(const HttpRequest& req, HttpResponse& res) const
{
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
        res.result(http::status::method_not_allowed);
        res.set(http::field::allow, "GET, HEAD");
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        res.body() = "Method Not Allowed";
        return;
    }
    const auto file = files_.resolve(req.target());
    if (!file) {
        res.result(http::status::not_found);
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        res.body() = "Not Found";
        return;
    }
    std::ifstream in(*file, std::ios::binary);
    std::string body(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) {
        res.result(http::status::internal_server_error);
        return;
    }
    res.result(http::status::ok);
    res.set(http::field::content_type, StaticFiles::contentType(*file));
    res.body() = std::move(body);
}

// True means res is finished, whether granted or refused. An OPTIONS request without
// Access-Control-Request-Method is no preflight and goes on through respond.
bool HttpService::answerPreflight(const HttpRequest& req, HttpResponse& res, const PeerInfo& peer) const
{
    if (req.method() != http::verb::options || req.find(http::field::access_control_request_method) == req.end())
        return false;
    if (refusedOrigin(req, peer)) {
        forbidden(req, res);
        return true;
    }
    res.result(http::status::no_content);
    addCorsHeaders(req, res);
    res.set(http::field::access_control_allow_methods, "GET, POST, PUT, DELETE, HEAD, OPTIONS, PATCH");
    // The requested names are echoed back, so there is no list of headers to maintain.
    if (const auto headers = req.find(http::field::access_control_request_headers); headers != req.end())
        res.set(http::field::access_control_allow_headers, headers->value());
    // In seconds: a browser may reuse this answer for up to a day.
    res.set(http::field::access_control_max_age, "86400");
    // Pages on public origins ask before reaching the loopback address.
    if (const auto pna = req.find("Access-Control-Request-Private-Network");
        pna != req.end() && beast::iequals(pna->value(), "true"))
        res.set("Access-Control-Allow-Private-Network", "true");
    res.prepare_payload();
    return true;
}

void HttpService::addCorsHeaders(const HttpRequest& req, HttpResponse& res) const
{
    const auto origin = req.find(http::field::origin);
    // An origin that is not allowed still gets its answer, but without these headers the browser
    // keeps it from the page.
    if (origin == req.end() || !settings_.origins.allows(origin->value()))
        return;
    res.set(http::field::access_control_allow_origin, origin->value());
    // The allowed origin differs by request, so caches must not give one origin's answer to
    // another.
    res.set(http::field::vary, "Origin");
}

void HttpService::logAnswer(const HttpRequest& req, const HttpResponse& res, const PeerInfo& peer) const
{
    const unsigned status = res.result_int();
    // With the access log on, errors are logged at info level like the rest; with it off, only
    // statuses from 400 up appear, as warnings.
    if (settings_.accessLog) {
        spdlog::info("[{}:{}][{} {}]=>[{} {}]", peer.ip, peer.port, std::string(req.method_string()),
                     std::string(req.target()), status, std::string(res.reason()));
    } else if (status >= 400) {
        spdlog::warn("[{}:{}][{} {}]=>[{} {}]", peer.ip, peer.port, std::string(req.method_string()),
                     std::string(req.target()), status, std::string(res.reason()));
    }
}
