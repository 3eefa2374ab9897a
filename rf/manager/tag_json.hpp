// The JSON form of found tags in replies and find-ID events.
#pragma once

#include <vector>

#include "protocol/envelope.hpp"
#include "rf/manager/tag_record.hpp"

// Sets `retval` to an array with one object per record, in record order.
void tagsToJson(Json& message, const std::vector<TagRecord>& tags);
