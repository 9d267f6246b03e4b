/*
 * Defines the subscription to one project's content: its parameter, the state kept for it, the
 * messages that change that state, and their JSON names. The server's snapshot fills the state,
 * and smaller messages then change the file list or one field each. SubscriptionTraits ties these
 * types together, and its apply is where a message meets the state. Three lists have to agree when
 * a message is added: the Change aliases, the alternatives of Value and the names in the JSONUnion
 * table.
 */
#pragma once

#include "ProjectProtocol/Protocol/AppServerFileEntry.h"
#include "ProjectProtocol/Protocol/AppServerFileTreeDelta.h"
#include "ProjectProtocol/Protocol/AppServerRestoreState.h"
#include "ProjectProtocol/Protocol/AppServerSendState.h"
#include "ProjectProtocol/Protocol/DefaultBranchUpdateStatus.h"
#include "ProjectProtocol/Subscriptions/SubscriptionResource.h"
#include "Service/Records/Identifiers.h"
#include "Foundation/Platforms/SupportedPlatforms.h"

#include <QUrl>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// The whole content of a project at one moment.
struct ProjectContentSnapshot {
    std::vector<AppServerFileEntry> fileTree;
    AppServerSendState sendState = AppServerSendState::idle;
    AppServerRestoreState restoreState {};
    std::optional<SupportedPlatforms> supportedPlatforms;
    std::optional<std::string> currentBranchName;
    std::optional<QUrl> currentBranchPullRequestURL;
    std::optional<DefaultBranchUpdateStatus> defaultBranchUpdateStatus;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("fileTree", &ProjectContentSnapshot::fileTree),
            jsonField("sendState", &ProjectContentSnapshot::sendState),
            jsonField("restoreState", &ProjectContentSnapshot::restoreState),
            jsonField("supportedPlatforms", &ProjectContentSnapshot::supportedPlatforms),
            jsonField("currentBranchName", &ProjectContentSnapshot::currentBranchName),
            jsonField("currentBranchPullRequestURL", &ProjectContentSnapshot::currentBranchPullRequestURL),
            jsonField("defaultBranchUpdateStatus", &ProjectContentSnapshot::defaultBranchUpdateStatus),
        };
    }
};

// Everything a project window shows of a project besides its transcript.
struct ProjectContentSubscription {
    // The only parameter, so two subscriptions are equal exactly when they name the same project.
    AgentProjectID projectID;

    bool operator==(const ProjectContentSubscription&) const = default;
    static constexpr auto codingFields() { return std::tuple { jsonField("projectID", &ProjectContentSubscription::projectID) }; }

    using Snapshot = ProjectContentSnapshot;

    // Holds the snapshot's fields plus two that are kept locally: whether a snapshot came and the
    // build configuration revision. A new snapshot field needs a member here and a line in apply,
    // or it is decoded and then dropped.
    struct State {
        // In the last snapshot's order, later additions at the end; neither sorted nor indexed.
        std::vector<AppServerFileEntry> fileEntries {};
        AppServerSendState sendState = AppServerSendState::idle;
        AppServerRestoreState restoreState {};
        // A change message carries a plain value and so cannot clear this; only a snapshot can
        // make it absent again. The three optionals below can be cleared by their own messages.
        std::optional<SupportedPlatforms> supportedPlatforms {};
        std::optional<std::string> currentBranchName {};
        std::optional<QUrl> currentBranchPullRequestURL {};
        std::optional<DefaultBranchUpdateStatus> defaultBranchUpdateStatus {};
        // Set by a snapshot and not cleared by later messages. While it is false, an empty file
        // list does not mean that the project has no files.
        bool hasReceivedSnapshot = false;
        // Goes up whenever the files that define the build may have changed.
        std::int64_t buildConfigurationRevision = 0;
        // Compares the revision as well, so a second snapshot with the same content still makes
        // the state unequal to the one before.
        bool operator==(const State&) const = default;
    };

    // Each case's payload sits under "_0"; the three optional ones are left out when absent.
    template<class Payload, int Tag>
    struct Change {
        // Tag is not used inside the struct; it only makes each alias a separate type. Two cases
        // could thus carry the same payload type and still be told apart by apply, which chooses
        // by type.
        Payload value;
        static constexpr auto codingFields() { return std::tuple { jsonField("_0", &Change::value) }; }
    };

    // The numbers in the aliases must differ from each other but are not part of the codingFields;
    // on the wire a case is known by its name in the JSONUnion table.
    struct ServerMessage {
        using SnapshotMessage = Change<Snapshot, 0>;
        using FileTree = Change<std::vector<AppServerFileTreeDelta>, 1>;
        using SendStateChanged = Change<AppServerSendState, 2>;
        using RestoreStateChanged = Change<AppServerRestoreState, 3>;
        using SupportedPlatformsChanged = Change<SupportedPlatforms, 4>;
        using CurrentBranchNameChanged = Change<std::optional<std::string>, 5>;
        using CurrentBranchPullRequestURLChanged = Change<std::optional<QUrl>, 6>;
        using DefaultBranchUpdateStatusChanged = Change<std::optional<DefaultBranchUpdateStatus>, 7>;

        using Value = std::variant<SnapshotMessage, FileTree, SendStateChanged, RestoreStateChanged, SupportedPlatformsChanged,
            CurrentBranchNameChanged, CurrentBranchPullRequestURLChanged, DefaultBranchUpdateStatusChanged>;
        Value value;

        // Any case converts; the constraint only keeps copies going to the copy constructor.
        template<class Case>
        requires(!std::is_same_v<std::decay_t<Case>, ServerMessage>) ServerMessage(Case&& message) : value(std::forward<Case>(message)) { }
        // Takes a variant that is already built, for when the case is known only at run time.
        explicit ServerMessage(Value message) : value(std::move(message)) { }
    };

    // Emitted for a snapshot and for a batch of file deltas. The other messages change the state
    // without an event.
    enum class Event { fileTreeChanged };
};

// Entries hold names and no types, so they stand in the order of Value's alternatives: the third
// name, "sendStateChanged", belongs to the third alternative, SendStateChanged. A case inserted in
// the middle of one list must go to the same place in the other.
template<>
struct JSONUnion<ProjectContentSubscription::ServerMessage::Value> {
    static constexpr std::string_view typeName = "ServerMessage";
    static constexpr std::string_view discriminator = "";
    static constexpr JSONUnionCase cases[] = {
        { "snapshot" },
        { "fileTree" },
        { "sendStateChanged" },
        { "restoreStateChanged" },
        { "supportedPlatformsChanged" },
        { "currentBranchNameChanged" },
        { "currentBranchPullRequestURLChanged" },
        { "defaultBranchUpdateStatusChanged" },
    };
};

VORLIX_JSON_UNION_EXTERN(ProjectContentSubscription::ServerMessage::Value);

template<>
struct SubscriptionTraits<ProjectContentSubscription> {
    using State = ProjectContentSubscription::State;
    using ServerMessage = ProjectContentSubscription::ServerMessage;
    using Event = ProjectContentSubscription::Event;
    static constexpr std::string_view kind = "projectContent";
    static State initialState() { return {}; }
    // Messages must be applied in the order they arrive, since file deltas edit the list that the
    // previous messages left.
    static void apply(const ServerMessage& message, State& state, SubscriptionContext<ProjectContentSubscription>& context);

    // Applies deltas in order; a run of removals takes one pass over the list.
    static void applyFileTreeDeltas(const std::vector<AppServerFileTreeDelta>& deltas, std::vector<AppServerFileEntry>& entries);
    // Whether a change at this path may change how the project builds.
    static bool touchesBuildConfiguration(const std::string& path);
};

} // namespace vorlix
