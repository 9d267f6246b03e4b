/*
 * Builds the rows of a session list from controller state, and tells whether a project is on a
 * feature branch. Rows stand either for the projects of one import, each described by its first
 * conversation, or for the conversations of one project. Both builders keep the order they are
 * given and put a default name where none is set.
 */
#include "AppServer/Client/AgentProjectController.h"

#include "AppServer/Repository/DefaultBranchNames.h"

namespace vorlix {

std::vector<SessionRow> AgentProjectController::siblingSessionRows(const GitHubImport::ID& importID, const AgentProject::ID& activeProjectID) const
{
    std::vector<SessionRow> rows;
    for (auto& projectID : projectIDs(importID)) {
        const auto list = conversations(projectID);
        // Points into the local list, so it is valid only within this pass; a project without
        // conversations still gets a row, with no branch or date.
        const Conversation* first = list.empty() ? nullptr : &list.front();
        // Must be worked out before the row is built, which moves projectID away.
        const bool isActive = projectID == activeProjectID;
        rows.push_back(SessionRow {
            .kind = SessionRow::Kind::sibling(std::move(projectID)),
            .name = first && !first->name.empty() ? first->name : "New Session",
            .branch = first ? first->branch : std::nullopt,
            .lastMessageAt = first ? std::optional(first->lastMessageAt) : std::nullopt,
            .isActive = isActive,
        });
    }
    return rows;
}

std::vector<SessionRow> AgentProjectController::conversationSessionRows(const AgentProject::ID& projectID) const
{
    // Read first, so the rows and their active mark come from one state.
    const auto active = currentConversationID(projectID);
    std::vector<SessionRow> rows;
    for (auto& conversation : conversations(projectID)) {
        // Compared before conversation.id is moved into the row; with no current conversation, no
        // row is active.
        const bool isActive = active && *active == conversation.id;
        rows.push_back(SessionRow {
            .kind = SessionRow::Kind::conversation(std::move(conversation.id)),
            .name = conversation.name.empty() ? "New Conversation" : std::move(conversation.name),
            .branch = std::move(conversation.branch),
            .lastMessageAt = conversation.lastMessageAt,
            .isActive = isActive,
        });
    }
    return rows;
}

bool AgentProjectController::isOnFeatureBranch(const AgentProject::ID& projectID) const
{
    const auto projectState = state(projectID);
    if (!projectState)
        return false;
    // The saved state still tells the branch while no subscription is open.
    auto content = projectState->projectContentState();
    if (!content)
        content = projectState->previousProjectContentState.value();
    // An unknown branch counts as not a feature branch, just like a default one.
    return content && content->currentBranchName && !DefaultBranchNames::contains(*content->currentBranchName);
}

} // namespace vorlix
