#pragma once
#include <boost/asio/ip/tcp.hpp>

struct ServerContext;
class Worker;

// Starts serving an accepted socket on its worker's loop (called on that loop's thread).
void startPlainConnection(boost::asio::ip::tcp::socket socket, ServerContext& ctx, Worker& worker);
// The same over TLS with the context's `tls`: the handshake comes before the first request.
void startTlsConnection(boost::asio::ip::tcp::socket socket, ServerContext& ctx, Worker& worker);
