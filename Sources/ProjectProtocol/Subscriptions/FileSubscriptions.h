/*
 * Defines two subscriptions to a project file that share one key, the project and the path, and
 * differ only in a tag type. The tag makes them separate types, so each has its own
 * SubscriptionTraits with its state, message and kind. A received message goes through apply(),
 * which puts its whole content in place of what the state held.
 */
#pragma once

#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "ProjectProtocol/Subscriptions/SubscriptionResource.h"
#include "Base/Core/Data.h"
#include "Base/Core/Hashing.h"
#include "Service/Records/Identifiers.h"

#include <optional>
#include <string>

namespace vorlix {

// One project file: as raw bytes, sent once ("fileData"), or as text that keeps following the
// file ("fileText").
template<class Tag>
struct ProjectFileSubscription {
    AgentProjectID projectID;
    ProjectFilePath path;

    bool operator==(const ProjectFileSubscription&) const = default;
    // The tag is not among the encoded fields: both subscriptions write the same "projectID" and
    // "path", and the `kind` in their traits tells them apart.
    static constexpr auto codingFields()
    {
        return std::tuple { jsonField("projectID", &ProjectFileSubscription::projectID),
            jsonField("path", &ProjectFileSubscription::path) };
    }
};

namespace file_subscription_tags {
// Only declared, because they serve as template arguments and no object of them is made. This Data
// is not the byte type that the messages below carry.
struct Data;
struct Text;
} // namespace file_subscription_tags

using FileDataSubscription = ProjectFileSubscription<file_subscription_tags::Data>;
using FileTextSubscription = ProjectFileSubscription<file_subscription_tags::Text>;

template<>
struct SubscriptionTraits<FileDataSubscription> {
    // Has no flag like the text state's: the optional itself tells "nothing yet" from an empty
    // file.
    struct State {
        // Present once a message came, empty bytes included.
        std::optional<Data> data {};
        bool operator==(const State&) const = default;
    };
    struct ServerMessage {
        Data data;
        static constexpr auto codingFields() { return std::tuple { jsonField("data", &ServerMessage::data) }; }
    };
    using Event = NoSubscriptionEvent;
    static constexpr std::string_view kind = "fileData";
    static State initialState() { return {}; }
    // A further message would replace the bytes, not add to them.
    static void apply(const ServerMessage& message, State& state, SubscriptionContext<FileDataSubscription>&) { state.data = message.data; }
};

template<>
struct SubscriptionTraits<FileTextSubscription> {
    struct State {
        std::string text {};
        // Tells a text that has not come yet from an empty file.
        bool hasReceivedSnapshot = false;
        bool operator==(const State&) const = default;
    };
    struct ServerMessage {
        std::string content;
        static constexpr auto codingFields() { return std::tuple { jsonField("content", &ServerMessage::content) }; }
    };
    using Event = NoSubscriptionEvent;
    static constexpr std::string_view kind = "fileText";
    static State initialState() { return {}; }
    static void apply(const ServerMessage& message, State& state, SubscriptionContext<FileTextSubscription>&)
    {
        // Each message carries the full text, so nothing is merged. An empty message leaves `text`
        // as it was at the start, and only the flag set next shows that it came.
        state.text = message.content;
        state.hasReceivedSnapshot = true;
    }
};

} // namespace vorlix

// Lets both subscriptions be keys in unordered containers. It combines the two fields that
// operator== compares, so equal subscriptions hash alike; a field added to the struct changes
// equality by itself but has to be added here by hand.
template<class Tag>
struct std::hash<vorlix::ProjectFileSubscription<Tag>> {
    std::size_t operator()(const vorlix::ProjectFileSubscription<Tag>& value) const noexcept
    {
        return vorlix::hashCombine(std::hash<vorlix::AgentProjectID>()(value.projectID), std::hash<vorlix::ProjectFilePath>()(value.path));
    }
};
