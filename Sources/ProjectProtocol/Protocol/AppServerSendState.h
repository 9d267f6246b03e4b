#pragma once

#include "Base/JSON/JSONRawText.h"

#include <array>

namespace vorlix {

// Whether a project's agent is working.
enum class AppServerSendState { idle, sending, stopping };

constexpr auto rawTexts(AppServerSendState)
{
    return std::to_array<RawText<AppServerSendState>>({
        { AppServerSendState::idle, "idle" },
        { AppServerSendState::sending, "sending" },
        { AppServerSendState::stopping, "stopping" },
    });
}

} // namespace vorlix
