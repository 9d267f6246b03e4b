#pragma once

#include "Base/Async/Task.h"

#include <exception>
#include <optional>
#include <stop_token>
#include <string>

namespace vorlix {

// How the Extensions pane words a failure in its alert: the error's case and payload as a
// developer would read them ("serverError(\"Nope\")", "unhandledStatusCode(502)",
// "authorizationFailed(Empty callback)"), not the sentence shown elsewhere.
std::string extensionErrorText(const std::exception_ptr& error);

// True for a sign-in the user closed or the provider refused ("access_denied").
bool isCancelledSignIn(const std::exception_ptr& error);

// How a step of the pane or its browser ended: done, quietly nothing (a stop, a sign-in the user
// closed), or a failure worded for the alert.
struct ExtensionStepOutcome {
    bool succeeded = false;
    std::optional<std::string> failure;
};
// A stop ends the wait (the step itself runs on) with nothing to report.
Task<ExtensionStepOutcome> outcomeOf(Task<> step, std::stop_token stop = {});

} // namespace vorlix
