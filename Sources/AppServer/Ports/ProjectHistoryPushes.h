#pragma once

#include "Base/Async/Task.h"

#include <stop_token>

namespace vorlix {

// What a project's repository tells after it pushed its history to the service: the service's
// list of projects has news.
class ProjectHistoryPushes {
public:
    virtual ~ProjectHistoryPushes() = default;

    virtual Task<> historyPushed(std::stop_token stop = {}) = 0;
};

} // namespace vorlix
