// How a command handler ends when it answers: error 0 (with a `retval`), or an error code. Both return
// the handler result that sends the reply.
#pragma once

#include <utility>

#include "protocol/envelope.hpp"

inline int done(Json& reply)
{
    setError(reply, ErrorCode::Ok);
    return HandlerResult::Reply;
}

template <typename Value>
int doneWith(Json& reply, Value&& value)
{
    reply["retval"] = std::forward<Value>(value);
    return done(reply);
}

inline int refused(Json& reply, int error)
{
    setError(reply, error);
    return HandlerResult::Reply;
}
