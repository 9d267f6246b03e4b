#include "ProjectProtocol/Subscriptions/ProjectIconSubscription.h"

namespace vorlix {

VORLIX_JSON_UNION_INSTANTIATE(ProjectIconSubscription::ServerMessage::Value);

ProjectIconSubscription::MediaType ProjectIconSubscription::mediaType(AppIcon::MediaType service)
{
    switch (service) {
    case AppIcon::MediaType::jpeg: return MediaType::jpeg;
    case AppIcon::MediaType::png: return MediaType::png;
    case AppIcon::MediaType::iconComposer: return MediaType::iconComposer;
    }
    return MediaType::png;
}

void SubscriptionTraits<ProjectIconSubscription>::apply(
    const ServerMessage& message, State& state, SubscriptionContext<ProjectIconSubscription>&)
{
    using Loading = State::Loading;
    if (const auto* metadata = std::get_if<ServerMessage::Metadata>(&message.value)) {
        // A size past the cap is refused like a missing icon: nothing a peer sends is collected
        // beyond it.
        if (!metadata->mediaType || metadata->totalSize <= 0 || metadata->totalSize > ProjectIconSubscription::maximumIconSize)
            state.value = State::NoIcon {};
        else
            state.value = Loading { metadata->mediaType, metadata->totalSize, {}, 0 };
        return;
    }
    const auto& chunk = std::get<ServerMessage::Chunk>(message.value);
    auto* loading = std::get_if<Loading>(&state.value);
    if (!loading || !loading->mediaType)
        return; // before any metadata, or after the icon is complete
    const auto size = static_cast<std::int64_t>(chunk.data.size());
    if (size > loading->totalSize - loading->collectedSize) {
        // More bytes than announced: the collection stops here, and so does this icon.
        state.value = State::NoIcon {};
        return;
    }
    loading->chunks.push_back(chunk.data);
    loading->collectedSize += size;
    if (!chunk.isLast)
        return;
    Data joined;
    joined.reserve(static_cast<std::size_t>(loading->collectedSize));
    for (const Data& part : loading->chunks)
        joined.insert(joined.end(), part.begin(), part.end());
    state.value = ProjectIconSubscription::Icon { *loading->mediaType, std::move(joined) };
}

} // namespace vorlix
