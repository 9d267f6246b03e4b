// Until the reminder queue exists, a turn's start queues and takes nothing.
#include "AppServer/Turns/TurnReminders.h"

namespace vorlix::turnReminders {

void noteProjectFiles(AppServer&, const AgentProject::ID&)
{
}

Taken take(AppServer&, const AgentProject::ID&, std::vector<ContentPart> parts)
{
    return Taken { std::move(parts), {} };
}

void putBack(AppServer&, const AgentProject::ID&, Taken)
{
}

} // namespace vorlix::turnReminders
