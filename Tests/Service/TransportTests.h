#pragma once

#include "Service/Transport/VorlixClientError.h"
#include "Support/AwaitTask.h"

#include "Base/Async/Task.h"
#include <gtest/gtest.h>

namespace vorlix::test {

// Runs a service call that should fail and hands back its error.
template<class T>
VorlixClientError failureOf(Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const VorlixClientError& error) {
        return error;
    }
    ADD_FAILURE() << "the call did not fail with a service error";
    return VorlixClientError::unexpectedResponseType();
}

} // namespace vorlix::test
