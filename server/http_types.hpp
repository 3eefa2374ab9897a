#pragma once
#include <string>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace beast = boost::beast;
namespace http = boost::beast::http;

using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

// The client's address as the logs name it.
struct PeerInfo {
    std::string ip;
    unsigned short port = 0;
};
