#pragma once
// The one thing a session, its command groups and their background tasks know about their connection.
// The server implements it; nothing above the server includes the web library.
#include <string_view>

namespace boost::asio {
class io_context;
}

class Channel {
public:
    virtual ~Channel() = default;

    // Queues one complete text frame; safe from any thread. False when the connection has gone,
    // in which case nothing is sent.
    virtual bool sendText(std::string_view text) = 0;
    virtual bool isOpen() const = 0;
    // Ends the connection; safe from any thread.
    virtual void close() = 0;
    // The event loop that owns the connection: its callbacks and dispatch run there.
    virtual boost::asio::io_context& loop() = 0;
};
