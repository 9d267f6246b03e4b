#pragma once

#include "AI/Model/AIModel.h"
#include "Service/Environment/AppInfo.h"
#include "Service/Records/AgentProject.h"

#include <optional>

namespace vorlix {

// The service's count of the messages agents sent.
class AgentSendReports {
public:
    virtual ~AgentSendReports() = default;

    // Tells the service that an agent sent a message; not awaited, failures logged.
    virtual void trackAgentSend(const AgentProject::ID& projectID, std::optional<AppInfo> remoteApp, std::optional<AIModel::Family> family) = 0;
};

} // namespace vorlix
