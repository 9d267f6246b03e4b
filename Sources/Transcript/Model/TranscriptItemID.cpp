/*
 * Turns a row identifier into a hash and into readable text. Both branch on the variant's case,
 * and the component has one shared helper for each job, so a component is mixed by the same steps
 * whether it is hashed alone or inside a whole identifier. Nothing here keeps state. The std::hash
 * specializations call hashValue, so containers keyed by identifiers depend on equal identifiers
 * giving equal hashes.
 */
#include "Transcript/Model/TranscriptItemID.h"

#include <fmt/format.h>

namespace vorlix {

namespace {

// The usual mixing step (as in boost::hash_combine, widened to 64 bits).
void combine(std::size_t& seed, std::size_t value)
{
    // The shifted copies of the seed make the result depend on the order of the calls. A value of
    // 0 still counts: it turns a zero seed into the constant.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 12) + (seed >> 4);
}

void feedComponent(std::size_t& seed, const TranscriptItemID::MessageComponent& component)
{
    // The index keeps the two cases without a payload apart: 1 for RollbackControl, 2 for
    // ResponseFooter.
    combine(seed, component.value.index());
    if (const auto* block = std::get_if<TranscriptItemID::MessageComponent::ContentBlockContent>(&component.value))
        combine(seed, std::hash<int>()(block->index));
}

std::string componentDescription(const TranscriptItemID::MessageComponent& component)
{
    if (const auto* block = std::get_if<TranscriptItemID::MessageComponent::ContentBlockContent>(&component.value))
        return fmt::format("contentBlockContent({})", block->index);
    if (std::holds_alternative<TranscriptItemID::MessageComponent::RollbackControl>(component.value))
        return "rollbackControl";
    // Everything that is not matched above ends here, so a case added to the variant needs its own
    // branch or it prints as a footer.
    return "responseFooter";
}

} // namespace

std::size_t hashValue(const TranscriptItemID::MessageComponent& component)
{
    std::size_t seed = 0;
    feedComponent(seed, component);
    return seed;
}

std::size_t hashValue(const TranscriptItemID& id)
{
    std::size_t seed = 0;
    // Separates cases that can carry the same text: Interrupted (1) and ReflectionLimitReached (7)
    // of one message, or NewConversation (4) and UserEdit (6) of one commit.
    combine(seed, id.value.index());
    std::visit(
        [&](const auto& payload) {
            using Case = std::decay_t<decltype(payload)>;
            // Cases without a payload match no branch and are hashed by their index alone. A new
            // case with a payload would compile without a branch here, but all its values would
            // then collide.
            if constexpr (std::is_same_v<Case, TranscriptItemID::Interrupted> || std::is_same_v<Case, TranscriptItemID::ReflectionLimitReached>)
                combine(seed, std::hash<std::string>()(payload.messageID.base));
            else if constexpr (std::is_same_v<Case, TranscriptItemID::NewConversation> || std::is_same_v<Case, TranscriptItemID::UserEdit>)
                combine(seed, std::hash<std::string>()(payload.commitID.base));
            else if constexpr (std::is_same_v<Case, TranscriptItemID::MessageComponentOf>) {
                combine(seed, std::hash<std::string>()(payload.id.base));
                feedComponent(seed, payload.component);
            }
        },
        id.value);
    return seed;
}

std::string TranscriptItemID::description() const
{
    // Block 2 of message "m1" prints as messageComponent(m1, contentBlockContent(2)). The last
    // else stands for HasMoreHistory and would also catch a new case.
    return std::visit(
        [](const auto& payload) -> std::string {
            using Case = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Case, Placeholder>)
                return "placeholder";
            else if constexpr (std::is_same_v<Case, Interrupted>)
                return fmt::format("interrupted({})", payload.messageID.base);
            else if constexpr (std::is_same_v<Case, PermissionPrompt>)
                return "permissionPrompt";
            else if constexpr (std::is_same_v<Case, AscSetupPrompt>)
                return "ascSetupPrompt";
            else if constexpr (std::is_same_v<Case, NewConversation>)
                return fmt::format("newConversation({})", payload.commitID.base);
            else if constexpr (std::is_same_v<Case, MessageComponentOf>)
                return fmt::format("messageComponent({}, {})", payload.id.base, componentDescription(payload.component));
            else if constexpr (std::is_same_v<Case, UserEdit>)
                return fmt::format("userEdit({})", payload.commitID.base);
            else if constexpr (std::is_same_v<Case, ReflectionLimitReached>)
                return fmt::format("reflectionLimitReached({})", payload.messageID.base);
            else
                return "hasMoreHistory";
        },
        value);
}

} // namespace vorlix
