#pragma once

#include "Service/Records/ContentBlockParam.h"
#include "Service/Records/ProjectReference.h"
#include "Service/Transport/APIClient.h"

#include "Base/Async/Task.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// What the feedback report says about the running application and system, gathered when the
// report is sent.
struct FeedbackSystemFacts {
    std::string version; // the application's version shown to people, or "Unknown"
    std::string build; // its build number, or "Unknown"
    std::string osVersion; // major.minor.patch, always three numbers
    std::string foundationModelStatus;

    static FeedbackSystemFacts current();
    // The system's version from an os-release file's VERSION_ID ("12" or "22.04"), as
    // major.minor.patch with missing parts 0; "0.0.0" when it names none.
    static std::string systemVersion(std::string_view osRelease);
};

// Sends the feedback form. The body holds what the user wrote and facts about the setup; the
// session token travels only in the request's authorization header.
Task<> submitFeedback(AuthenticatedAPIClient client, std::optional<std::string> title, std::optional<std::string> description,
    std::vector<FeedbackImage> images, std::optional<ProjectReference> projectReference, std::vector<std::string> issues,
    std::vector<std::string> requestedFrameworks, std::optional<std::string> xcodeVersion,
    std::optional<std::vector<std::string>> installedRuntimes, std::optional<std::string> model, bool byosClaudeCode, bool byosCodex,
    std::stop_token stop = {});

} // namespace vorlix
