/*
 * Chooses the fix text for a build and instantiates the JSON union code for its fix action.
 */
#include "Service/Deploy/DeployBuild.h"

namespace vorlix {

VORLIX_JSON_UNION_INSTANTIATE(DeployBuild::FixAction::Storage);

std::optional<std::string> DeployBuild::fixPromptText() const
{
    if (fixAction) {
        if (const auto* prompt = std::get_if<FixAction::Prompt>(&fixAction->storage))
            return prompt->message;
    }
    // Reached for a URL action too, not just when there is no action.
    return fixitPrompt;
}

} // namespace vorlix
