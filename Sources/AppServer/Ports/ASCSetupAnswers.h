#pragma once

#include "Service/Records/AgentProject.h"

namespace vorlix {

// The user's answers to App Store Connect set-up prompts shown in a project's transcript.
class ASCSetupAnswers {
public:
    virtual ~ASCSetupAnswers() = default;

    // The answer to the project's pending prompt, whichever request it was shown for.
    virtual void resolve(const AgentProject::ID& projectID, bool approved) = 0;
};

} // namespace vorlix
