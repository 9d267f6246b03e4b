#pragma once

#include "ProjectProtocol/Subscriptions/ProjectListSubscription.h"

#include <vector>

namespace vorlix {

// The news of the registry's records to every project-list subscription of every connection.
class ProjectListPublisher {
public:
    virtual ~ProjectListPublisher() = default;

    // Sends the messages, in order and together, to every project-list subscription.
    virtual void broadcastProjectList(const std::vector<ProjectListSubscription::ServerMessage>& messages) = 0;
};

} // namespace vorlix
