/*
 * Defines the subscription that delivers one project's icon in pieces, with the state that
 * collects them. The state begins as loading; metadata sets the media type and the announced size,
 * and chunks then add bytes until one is marked as last. The outcome is either a finished icon or
 * no icon, and new metadata starts over from any of these. Sizes are bounded by both the fixed
 * maximum and the announced total, because the bytes come from a peer.
 */
#pragma once

#include "ProjectProtocol/Subscriptions/SubscriptionResource.h"
#include "Base/Core/Data.h"
#include "Service/Records/AppIcon.h"
#include "Service/Records/Identifiers.h"

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace vorlix {

// The service's own types map to three of these in mediaType(); heic is not among its results.
enum class ProjectIconMediaType { jpeg, png, heic, iconComposer };

// The text form of each type. iconComposer has no image type of its own and is named as a zip
// archive.
constexpr auto rawTexts(ProjectIconMediaType)
{
    return std::to_array<RawText<ProjectIconMediaType>>({
        { ProjectIconMediaType::jpeg, "image/jpeg" },
        { ProjectIconMediaType::png, "image/png" },
        { ProjectIconMediaType::heic, "image/heic" },
        { ProjectIconMediaType::iconComposer, "application/zip" },
    });
}

// An icon on its way: no media type until metadata came.
struct ProjectIconLoading {
    // Also marks whether metadata came: apply drops chunks while this is empty.
    std::optional<ProjectIconMediaType> mediaType;
    std::int64_t totalSize = 0;
    // Kept apart while loading and joined once, at the last chunk, into a buffer reserved for
    // collectedSize bytes.
    std::vector<Data> chunks;
    // Bytes in chunks, kept so that a peer cannot send past the announced size.
    std::int64_t collectedSize = 0;
    bool operator==(const ProjectIconLoading&) const = default;
};

// One project's app icon, sent as metadata followed by chunks of bytes.
struct ProjectIconSubscription {
    // The largest icon collected: the chunks come from a peer, and an icon is far smaller.
    static constexpr std::int64_t maximumIconSize = 64 * 1024 * 1024;

    AgentProjectID projectID;
    bool preferCompressed = false;

    bool operator==(const ProjectIconSubscription&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("projectID", &ProjectIconSubscription::projectID),
            jsonField("preferCompressed", &ProjectIconSubscription::preferCompressed),
        };
    }

    using MediaType = ProjectIconMediaType;

    // Maps each service type to the one of the same name; a value outside the three falls back to
    // png.
    static MediaType mediaType(AppIcon::MediaType service);
    static bool isIconComposer(MediaType type) { return type == MediaType::iconComposer; }

    struct Icon {
        MediaType mediaType = MediaType::png;
        Data data;
        bool operator==(const Icon&) const = default;
    };

    struct State {
        using Loading = ProjectIconLoading;
        // Reached when the metadata has no media type or a size out of range, or when chunks
        // exceed the announced size. Chunks that follow are ignored.
        struct NoIcon {
            bool operator==(const NoIcon&) const = default;
        };

        // Loading stands first, so a default state is one that waits for metadata.
        std::variant<Loading, Icon, NoIcon> value {};

        bool isLoading() const { return std::holds_alternative<Loading>(value); }
        // Null while loading and when there is no icon. The pointer aims into value, so it must
        // not be kept across the next message.
        const Icon* icon() const { return std::get_if<Icon>(&value); }
        bool operator==(const State&) const = default;
    };

    struct ServerMessage {
        struct Metadata {
            std::optional<MediaType> mediaType;
            // Accepted from 1 to maximumIconSize, which is 64 * 1024 * 1024 = 67108864 bytes; with
            // any other number apply sets NoIcon.
            std::int64_t totalSize = 0;
            static constexpr auto codingFields()
            {
                return std::tuple { jsonField("mediaType", &Metadata::mediaType), jsonField("totalSize", &Metadata::totalSize) };
            }
        };
        struct Chunk {
            // Must fit in what is left of the announced size: with 100 bytes announced and 90
            // collected, a chunk of 20 gives NoIcon, since 20 > 10.
            Data data;
            bool isLast = false;
            static constexpr auto codingFields()
            {
                return std::tuple { jsonField("data", &Chunk::data), jsonField("isLast", &Chunk::isLast) };
            }
        };

        using Value = std::variant<Metadata, Chunk>;
        Value value;

        ServerMessage(Value message) : value(std::move(message)) { }
        ServerMessage(Metadata message) : value(message) { }
        ServerMessage(Chunk message) : value(std::move(message)) { }
    };
};

template<>
struct JSONUnion<ProjectIconSubscription::ServerMessage::Value> {
    static constexpr std::string_view typeName = "ServerMessage";
    static constexpr std::string_view discriminator = "";
    // In the order of Value's alternatives, Metadata and then Chunk.
    static constexpr JSONUnionCase cases[] = { { "metadata" }, { "chunk" } };
};

VORLIX_JSON_UNION_EXTERN(ProjectIconSubscription::ServerMessage::Value);

template<>
struct SubscriptionTraits<ProjectIconSubscription> {
    using State = ProjectIconSubscription::State;
    using ServerMessage = ProjectIconSubscription::ServerMessage;
    using Event = NoSubscriptionEvent;
    static constexpr std::string_view kind = "projectIcon";
    static State initialState() { return {}; }
    static void apply(const ServerMessage& message, State& state, SubscriptionContext<ProjectIconSubscription>& context);
};

} // namespace vorlix
