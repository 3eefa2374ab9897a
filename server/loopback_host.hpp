#pragma once
// Against DNS rebinding: a page that reached the loopback address through a foreign name still
// sends that name as its Host.
#include <string_view>

// True when the host part of a Host header (brackets kept, no port) names this machine: `localhost`
// (any letter case) or a loopback address (127.0.0.0/8, [::1]).
bool namesLoopback(std::string_view host);

// True for a listening address in text form that only this machine can reach.
bool isLoopbackAddress(std::string_view address);
