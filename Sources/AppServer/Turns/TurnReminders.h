#pragma once

#include "AI/Agent/ContentPart.h"
#include "AppServer/Projects/AgentReminders.h"
#include "Service/Records/AgentProject.h"

#include <any>
#include <filesystem>
#include <vector>

namespace vorlix {

class ProjectRegistry;
class ProjectTracking;

} // namespace vorlix

namespace vorlix::turnReminders {

// The notes a turn's start took from the project's queue, and the parts they made.
struct Taken {
    std::vector<ContentPart> parts;
    // What goes back to the queue when the turn does not start after all.
    std::any reminders;
};

// Queues the note of the project's files (in `projectURL`) for a new conversation. The caller
// leaves it out when the project's new scaffold is to be described instead.
void noteProjectFiles(AgentReminders& reminders, const ProjectRegistry& registry, const ProjectTracking& tracking,
    const AgentProject::ID& projectID, const std::filesystem::path& projectURL);
// Takes the project's queued notes, each as a text part ahead of the message's own parts.
Taken take(AgentReminders& reminders, const AgentProject::ID& projectID, std::vector<ContentPart> parts);
// Queues the taken notes again, ahead of any queued since.
void putBack(AgentReminders& reminders, const AgentProject::ID& projectID, Taken taken);

} // namespace vorlix::turnReminders
