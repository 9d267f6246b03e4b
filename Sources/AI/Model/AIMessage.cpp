/*
 * Answers questions about a conversation message from its role, blocks and times, and builds the
 * errors that can end one. The answers are worked out on each call from the public members, so
 * nothing needs refreshing after an edit.
 */
#include "AI/Model/AIMessage.h"

#include "Base/Text/Text.h"

#include <algorithm>

namespace vorlix {

VORLIX_JSON_UNION_INSTANTIATE(AIMessage::ContentBlock::Value);
VORLIX_JSON_RECORD_INSTANTIATE(AIMessage);

AIMessage::Error AIMessage::Error::anthropicRequestFailed(std::exception_ptr underlyingError)
{
    return Error(Case::anthropicRequestFailed, std::move(underlyingError));
}

AIMessage::Error AIMessage::Error::noContentReceived()
{
    return Error(Case::noContentReceived, nullptr);
}

std::string AIMessage::Error::description() const
{
    if (m_case == Case::noContentReceived)
        return "No content received from Anthropic";
    if (underlying()) {
        // An exception_ptr can be inspected only by rethrowing it. Exceptions of foreign types are
        // swallowed here and end in the plain text below.
        try {
            std::rethrow_exception(underlying());
        } catch (const vorlix::Error& error) {
            return "Anthropic request failed: " + error.displayDescription();
        } catch (...) { }
    }
    return "Anthropic request failed";
}

void AIMessage::ContentBlock::stopIfInProgress(Date at)
{
    std::visit(
        [&](auto& block) {
            // Decided per block type at compile time, so untimed blocks need no stopTime member.
            if constexpr (requires { block.isInProgress(); }) {
                if (block.isInProgress())
                    block.stopTime = at;
            }
        },
        value);
}

bool AIMessage::isBlankUserMessage() const
{
    if (role != Role::user)
        return false;
    // all_of holds for empty content, so a message without blocks is blank, while a single
    // non-text block makes it not blank.
    return std::all_of(content.begin(), content.end(), [](const ContentBlock& block) {
        const auto* text = std::get_if<AITextBlock>(&block.value);
        return text && trimmed(text->text).empty();
    });
}

bool AIMessage::isUserPrompt() const
{
    if (role != Role::user)
        return false;
    return std::any_of(content.begin(), content.end(), [](const ContentBlock& block) {
        return std::holds_alternative<AITextBlock>(block.value) || std::holds_alternative<AIImageBlock>(block.value);
    });
}

std::optional<double> AIMessage::timeToFirstToken() const
{
    return detail::timedBlockDuration(startTime, firstTokenTime);
}

std::optional<double> AIMessage::duration() const
{
    return detail::timedBlockDuration(startTime, stopTime);
}

} // namespace vorlix
