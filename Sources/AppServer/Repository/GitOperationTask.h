#pragma once

#include "Base/Async/Task.h"
#include "Foundation/Git/GitError.h"
#include "Foundation/Git/GitOperationError.h"

#include <optional>
#include <type_traits>
#include <utility>

namespace vorlix {

// The task's result, with a GitError of any of its steps raised as the GitOperationError that
// repository operations report upward.
template<class T>
Task<T> raisingOperationErrors(Task<T> task)
{
    std::optional<GitError> failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            co_return;
        } else {
            co_return co_await std::move(task);
        }
    } catch (const GitError& error) {
        failure = error;
    }
    throw GitOperationError(*failure);
}

} // namespace vorlix
