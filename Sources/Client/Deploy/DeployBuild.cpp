/*
 * Picks a build's fix prompt: a prompt action's message comes first, and fixitPrompt is the
 * fallback.
 */
#include "Client/Deploy/DeployBuild.h"

namespace vorlix {

std::optional<std::string> DeployBuild::fixPromptText() const
{
    if (fixAction) {
        if (const auto* prompt = std::get_if<FixAction::Prompt>(&fixAction->storage))
            return prompt->message;
    }
    return fixitPrompt;
}

} // namespace vorlix
