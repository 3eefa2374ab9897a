#pragma once
#include <boost/asio/ip/tcp.hpp>

#include "server/http_types.hpp"

// Sets the options every accepted socket gets and names its peer for the logs.
PeerInfo prepareSocket(boost::asio::ip::tcp::socket& socket);
