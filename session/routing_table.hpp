#pragma once
// Which group owns which command code.
#include "protocol/envelope.hpp"

class SessionWork;

using GroupHandler = int (*)(SessionWork& session, GCODE code, const Json& request, Json& reply);

struct Route {
    GCODE first;
    GCODE last;  // inclusive
    GroupHandler handler;
    // Codes 401..408: any result other than a reply closes the connection.
    bool replyRequired;
};

// The route for a code, or null when no group owns it.
const Route* findRoute(GCODE code);
