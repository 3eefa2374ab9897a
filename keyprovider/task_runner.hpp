// Card commands that may wait for the key provider: run in the handler, or, when the request asks for
// the provider, on a thread of their own that sends the reply when the command ends, so the session
// stays free to read the provider's answers.
#pragma once

#include <functional>
#include <memory>

#include "protocol/envelope.hpp"

class Channel;

namespace key_provider {

// 0: done, the reply still to be completed with error 0; 1: the reply is complete; -1: malformed.
using Task = std::function<int(const Json& request, Json& reply)>;

// The handler's result: the task's own in the foreground (a 0 completed as error 0 and answered now);
// Background once the thread runs; error 114 for an empty task.
int runTask(const Json& request, Json& reply, Task task, std::shared_ptr<Channel> channel, bool background);

}  // namespace key_provider
