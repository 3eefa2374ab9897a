#pragma once
// Everything about an HTTP request that is not I/O: the host filter, the routes, static files,
// CORS, the error-response hook and the access log.
#include <functional>
#include <string>
#include <vector>

#include "server/http_types.hpp"
#include "server/origin_policy.hpp"
#include "server/static_files.hpp"

struct HttpSettings {
    std::string documentRoot;
    std::string srvHost;  // empty: no host filter, unless loopbackHostsOnly
    // Listening on a loopback address with no srvHost: only Host values naming this machine.
    bool loopbackHostsOnly = false;
    OriginPolicy origins;
    bool cors = true;
    bool accessLog = false;
};

class HttpService {
public:
    using RouteHandler = std::function<void(const HttpRequest&, HttpResponse&)>;

    explicit HttpService(HttpSettings settings);

    void addGetRoute(std::string path, RouteHandler handler);
    const std::vector<std::string>& routePaths() const { return routePaths_; }

    // Header hook: false when the request must be dropped without an answer.
    bool acceptHeaders(const HttpRequest& req, const PeerInfo& peer) const;

    // A WebSocket upgrade from a page whose origin is not allowed: false, and `res` is the refusal.
    bool acceptUpgrade(const HttpRequest& req, HttpResponse& res, const PeerInfo& peer) const;

    // Builds the answer to a plain HTTP request.
    void respond(const HttpRequest& req, HttpResponse& res, const PeerInfo& peer) const;

    // Error-response hook and access log, called with the finished answer.
    void logAnswer(const HttpRequest& req, const HttpResponse& res, const PeerInfo& peer) const;

    // CORS headers for an answer to a cross-origin request from an allowed origin (also on
    // WebSocket upgrades).
    void addCorsHeaders(const HttpRequest& req, HttpResponse& res) const;

    const HttpSettings& settings() const { return settings_; }

private:
    bool answerPreflight(const HttpRequest& req, HttpResponse& res, const PeerInfo& peer) const;
    // A request whose Origin the allow-list refuses (logged); one without Origin is no page's.
    bool refusedOrigin(const HttpRequest& req, const PeerInfo& peer) const;
    void serveFile(const HttpRequest& req, HttpResponse& res) const;

    HttpSettings settings_;
    StaticFiles files_;
    std::vector<std::string> routePaths_;
    std::vector<RouteHandler> routeHandlers_;
};

// The host part of a Host header: without the port, IPv6 brackets kept.
std::string hostPart(std::string_view hostHeader);
