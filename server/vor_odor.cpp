/*
 * Turns the loaded configuration into a running service and shuts it down again. The calls go in
 * the order init, listen, serve: init settles TLS, the connection limit and the HTTP routes,
 * listen creates the worker pool and binds the port, and serve starts the threads and blocks on
 * the main loop until a signal arrives. The steps share ctx_, which the listener also receives and
 * which holds plain pointers to the TLS context and the pool that this object owns. Values
 * corrected on the way are written back to the configuration, so later steps and the saved file
 * see them.
 */
#include "server/vor_odor.hpp"

#include <filesystem>

#include <spdlog/spdlog.h>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>

#include "config/ini_cfg.hpp"
#include "platform/app_dirs.hpp"
#include "protocol/envelope.hpp"
#include "reader/transport/rfid_library.hpp"
#include "server/listener.hpp"
#include "server/loopback_host.hpp"
#include "server/ticket_key_ring.hpp"
#include "server/tls_context.hpp"
#include "server/worker_pool.hpp"
#include "vorodor/version.hpp"

namespace {

// The pages the service serves itself come from these origins, and may always use it.
void allowOwnOrigins(const IniCfg& cfg, OriginPolicy& origins)
{
    const std::string scheme = cfg.tlsEnable() ? "https://" : "http://";
    const std::string port = ":" + std::to_string(cfg.port());
    for (const std::string& host :
         {std::string("127.0.0.1"), std::string("localhost"), std::string("[::1]"), cfg.srvHost()})
        if (!host.empty())
            origins.add(scheme + host + port);
}

// The configuration file lives in the run directory's etc/ folder.
std::string runDirOf(const IniCfg& cfg)
{
    // The first parent_path drops the file name, the second the folder: /opt/app/etc/a.ini gives
    // /opt/app.
    return std::filesystem::path(cfg.path()).parent_path().parent_path().string();
}

}  // namespace

int clampWorkerThreads(int configured)
{
    if (configured < 1)
        return 1;
    return configured > 1500 ? 1500 : configured;
}

int roundConnectionLimit(int maxConnect, int workerThreads)
{
    // 64-bit arithmetic, because adding workerThreads - 1 to a limit near the int maximum would
    // overflow. workerThreads must be at least 1, which clampWorkerThreads ensures. For 1000
    // connections and 16 threads: 1015 / 16 = 63, times 16 = 1008.
    const long long limit = maxConnect < workerThreads ? workerThreads : maxConnect;
    const long long rounded = (limit + workerThreads - 1) / workerThreads * workerThreads;
    // Where rounding up leaves the int range, the largest multiple that fits is used instead: with
    // 16 threads, 2147483632.
    return rounded > 0x7FFFFFFF ? 0x7FFFFFFF / workerThreads * workerThreads : static_cast<int>(rounded);
}

VorOdor::VorOdor(std::shared_ptr<IniCfg> cfg, bool launchedByUrl) :
    cfg_(std::move(cfg)),
    launchedByUrl_(launchedByUrl)
{
    ctx_.cfg = cfg_;
}

VorOdor::~VorOdor()
{
    // Both pointers are null when listen was never reached. The listener stops first, so it hands
    // no new connection to workers that are ending. After serve this repeats the stops, and the
    // pool's second one returns at once.
    if (listener_)
        listener_->stop();
    if (workers_)
        workers_->stop();
}

bool VorOdor::init()
{
    // Has to come first: it may switch tlsEnable off, which the origins below and the saved file
    // depend on, and it passes on maxConnect before the rounding below replaces it.
    setUpTls();
    workerThreads_ = clampWorkerThreads(cfg_->workerNum());
    const int limit = roundConnectionLimit(cfg_->maxConnect(), workerThreads_);
    cfg_->setMaxConnect(limit);
    // Divides without remainder because the limit was rounded to a multiple: 1008 over 16 threads
    // is 63 each, and the result is at least 1.
    ctx_.perWorkerLimit = limit / workerThreads_;
    // The RL8000's library opens no reader before its drivers are loaded; without the library this
    // fails, and the reader then never opens.
    Dovrel::loadRfidReaderDrivers(platform::programDir());

    HttpSettings settings;
    settings.documentRoot = platform::webRoot();
    settings.accessLog = cfg_->accessLog();
    settings.cors = cfg_->cors();
    settings.srvHost = cfg_->srvHost();
    settings.origins = OriginPolicy(cfg_->allowOrigins());
    allowOwnOrigins(*cfg_, settings.origins);
    const bool loopback = isLoopbackAddress(cfg_->host());
    // Needs both conditions: a configured server name turns the restriction off even on a loopback
    // address.
    settings.loopbackHostsOnly = loopback && settings.srvHost.empty();
    if (!loopback)
        spdlog::warn("listening on {}, which is not a loopback address: other machines can reach the service",
                     cfg_->host());
    if (settings.origins.allowsEveryOrigin())
        spdlog::warn("allowOrigins is empty: any web page may use the readers");
    // settings is moved from here, so the checks that read it stand above; registerRoutes needs
    // the service to exist.
    ctx_.http = std::make_unique<HttpService>(std::move(settings));
    registerRoutes();

    cfg_->save();
    return true;
}

void VorOdor::setUpTls()
{
    if (!cfg_->tlsEnable())
        return;
    TlsSettings settings;
    settings.crtFile = cfg_->crtFile();
    settings.keyFile = cfg_->keyFile();
    settings.caFile = cfg_->caFile();
    settings.cipherSuite = cfg_->sslCipherSuite();
    settings.srvHost = cfg_->srvHost();
    settings.maxConnect = cfg_->maxConnect();
    tls_ = TlsContext::create(settings, {platform::programDir(), runDirOf(*cfg_)}, processTicketKeyRing());
    if (!tls_) {
        // The port serves plain HTTP, and the saved file says so.
        cfg_->setTlsEnable(false);
        return;
    }
    // A plain pointer into tls_, so tls_ must stay in place for as long as ctx_ is used.
    ctx_.tls = &tls_->asio();
}

void VorOdor::registerRoutes()
{
    ctx_.http->addGetRoute("/ping", [](const HttpRequest&, HttpResponse& res) {
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        res.body() = "pong";
    });
    // The paths are collected on each request, so routes registered after this one are listed too.
    ctx_.http->addGetRoute("/paths", [this](const HttpRequest&, HttpResponse& res) {
        res.set(http::field::content_type, "application/json");
        dumpJson(Json(ctx_.http->routePaths()), res.body());
    });
    ctx_.http->addGetRoute("/status", [this](const HttpRequest&, HttpResponse& res) {
        Json status = {
            {"version", vorodor::kVersionText},
            {"build", vorodor::kBuildText},
            {"host", cfg_->host()},
            {"port", cfg_->port()},
            {"tlsEnable", cfg_->tlsEnable()},
            {"workerNum", cfg_->workerNum()},
            {"maxConnect", cfg_->maxConnect()},
            // The console warns when this is empty: then any web page may drive the readers.
            {"allowOrigins", cfg_->allowOrigins()},
            {"connectNum", workers_ ? workers_->connections() : 0},
            {"sessionNum", ctx_.sessionCount.load(std::memory_order_relaxed)},
            {"total",
             {{"connect", ctx_.stats.connect.total()},
              {"request", ctx_.stats.request.total()},
              {"recv", ctx_.stats.recv.total()},
              {"send", ctx_.stats.send.total()}}},
        };
        res.set(http::field::content_type, "application/json");
        dumpJson(status, res.body());
    });
}

int VorOdor::listen()
{
    boost::system::error_code ec;
    // Parses a numeric address only and resolves no names, so a host of "localhost" ends here with
    // an error.
    const auto address = boost::asio::ip::make_address(cfg_->host(), ec);
    if (ec)
        return ec.value();
    const int port = cfg_->port();
    // Checked before the cast to unsigned short below, which would turn 65536 into 0. Port 0
    // itself passes.
    if (port < 0 || port > 65535)
        return EINVAL;

    // Creates the loops but no threads; those start in serve. If the bind fails, stopping this
    // pool therefore has nothing to join.
    workers_ = std::make_unique<WorkerPool>(workerThreads_);
    ctx_.workers = workers_.get();
    listener_ = std::make_unique<Listener>(mainLoop_, ctx_);
    ec = listener_->listen({address, static_cast<unsigned short>(port)});
    if (ec) {
        spdlog::error("listen on {}:{} failed: {}", cfg_->host(), port, ec.message());
        return ec.value();
    }
    return 0;
}

int VorOdor::serve()
{
    // The loops run before the first connection is accepted.
    workers_->start();
    listener_->start();

    int stopSignal = 0;
    boost::asio::signal_set signals(mainLoop_, SIGINT, SIGTERM);
    signals.async_wait([this, &stopSignal](boost::system::error_code error, int signal) {
        if (error)
            return;
        stopSignal = signal;
        listener_->stop();
        mainLoop_.stop();
    });
    mainLoop_.run();
    // Repeats the handler's stop for the case that run returned without a signal; the result is
    // then 0.
    listener_->stop();
    workers_->stop();
    return stopSignal;
}
