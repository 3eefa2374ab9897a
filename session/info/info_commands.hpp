#pragma once
// The session's own questions about the service and its machine: codes 1 (version), 2 (host
// identity) and 3 (network interfaces). None reads request fields beyond the envelope, none fails.
#include "protocol/envelope.hpp"

int versionCommand(const Json& request, Json& reply);
int hostIdentityCommand(const Json& request, Json& reply);
int interfacesCommand(const Json& request, Json& reply);
