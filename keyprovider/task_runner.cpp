/*
 * Runs a card command either inside the handler or on a detached thread that sends the reply
 * itself. In both cases a task result of 0 gets the success code added, while 1 leaves the reply
 * as the task built it. In the background there is no handler left to return another result to, so
 * runInBackground closes the channel instead.
 */
#include "keyprovider/task_runner.hpp"

#include <string>
#include <thread>

#include <spdlog/spdlog.h>

#include "protocol/channel.hpp"

namespace key_provider {

namespace {

constexpr int kDone = 0;
constexpr int kComplete = 1;

// The copies of the request and the reply a background command works on.
struct AsyncTask {
    Json request;
    Json reply;
};

void runInBackground(Task task, std::unique_ptr<AsyncTask> copies, std::shared_ptr<Channel> channel)
{
    const int result = task(copies->request, copies->reply);
    if (result == kDone || result == kComplete) {
        if (result == kDone)
            setError(copies->reply, ErrorCode::Ok);
        std::string text;
        sendJson(channel, copies->reply, text);
        return;
    }
    if (channel->isOpen()) {
        spdlog::info("closed: a background card command refused its request");
        channel->close();
    }
}

}  // namespace

int runTask(const Json& request, Json& reply, Task task, std::shared_ptr<Channel> channel, bool background)
{
    if (!task) {
        setError(reply, ErrorCode::InternalError);
        return HandlerResult::Reply;
    }
    if (!background || !channel) {
        const int result = task(request, reply);
        if (result == kDone) {
            setError(reply, ErrorCode::Ok);
            return HandlerResult::Reply;
        }
        return result;
    }
    // The detached thread can outlive the caller's request and reply, so it works on copies. It
    // also owns the task and a share of the channel until the reply is sent.
    auto copies = std::make_unique<AsyncTask>(AsyncTask{request, reply});
    std::thread(runInBackground, std::move(task), std::move(copies), std::move(channel)).detach();
    return HandlerResult::Background;
}

}  // namespace key_provider
