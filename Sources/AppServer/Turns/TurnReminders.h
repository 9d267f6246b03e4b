#pragma once

#include "AI/Agent/ContentPart.h"
#include "AppServer/Ports/AgentReminders.h"
#include "Service/Records/AgentProject.h"

#include <any>
#include <vector>

namespace vorlix::turnReminders {

// The notes a turn's start took from the project's queue, and the parts they made.
struct Taken {
    std::vector<ContentPart> parts;
    // What goes back to the queue when the turn does not start after all.
    std::any reminders;
};

// Takes the project's queued notes, each as a text part ahead of the message's own parts.
Taken take(AgentReminders& reminders, const AgentProject::ID& projectID, std::vector<ContentPart> parts);
// Queues the taken notes again, ahead of any queued since.
void putBack(AgentReminders& reminders, const AgentProject::ID& projectID, Taken taken);

} // namespace vorlix::turnReminders
