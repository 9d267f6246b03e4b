/*
 * Wraps the change in one server message and publishes it, with a filter that compares each
 * subscription's "projectID" parameter to the project's.
 */
#pragma once

#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Subscriptions/ProjectContentSubscription.h"

namespace vorlix {

// Sends one change to every project-content subscription of the project.
template<class Change>
void broadcastProjectContent(AppServer& server, const AgentProject::ID& projectID, Change change)
{
    const ProjectContentSubscription::ServerMessage message(std::move(change));
    // get_ref throws on a type mismatch, so parameters without a string "projectID" are ruled out
    // first.
    server.publish(SubscriptionTraits<ProjectContentSubscription>::kind, message, [&](const JSON& parameters) {
        const auto found = parameters.is_object() ? parameters.find("projectID") : parameters.end();
        return found != parameters.end() && found->is_string() && found->template get_ref<const std::string&>() == projectID.rawValue();
    });
}

} // namespace vorlix
