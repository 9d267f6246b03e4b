/*
 * Defines the subscription to the server's list of projects, kept as a map from project ID to
 * record. A snapshot brings the whole map, and upserts and deletes then keep it current one
 * project at a time. The JSON form is split between codecs that write a bare payload and a union
 * table that adds the case name and, where marked, the "_0" key. The two have to be changed
 * together.
 */
#pragma once

#include "ProjectProtocol/Protocol/AppServerProjectRecord.h"
#include "ProjectProtocol/Subscriptions/SubscriptionResource.h"
#include "Service/Records/Identifiers.h"

#include <unordered_map>
#include <variant>

namespace vorlix {

// Every project of the server with its record. No parameters: written as {}, and any payload
// reads as the one value.
struct ProjectListSubscription {
    using Projects = std::unordered_map<AgentProjectID, AppServerProjectRecord>;

    struct State {
        // Iteration order is unspecified and may change on insertion, so a list shown to a user
        // needs its own sorting.
        Projects projects {};
        // Tells a server without projects from one that has not answered yet. Only a snapshot sets
        // it; an upsert or delete leaves it alone.
        bool hasReceivedSnapshot = false;
        bool operator==(const State&) const = default;
    };

    struct ServerMessage {
        // The whole registry: {"snapshot":{"_0":[ID,RECORD,…]}}.
        struct Snapshot {
            Projects projects;
        };
        // {"upsert":{"_0":ID,"_1":RECORD}}
        struct Upsert {
            AgentProjectID projectID;
            AppServerProjectRecord record;
            static constexpr auto codingFields()
            {
                return std::tuple { jsonField("_0", &Upsert::projectID), jsonField("_1", &Upsert::record) };
            }
        };
        // {"delete":{"_0":ID}}
        struct Delete {
            // No codingFields here or in Snapshot: both have a JSONCodec below that writes the
            // payload itself.
            AgentProjectID projectID;
        };

        using Value = std::variant<Snapshot, Upsert, Delete>;
        Value value;

        ServerMessage(Value message) : value(std::move(message)) { }
        ServerMessage(Snapshot message) : value(std::move(message)) { }
        ServerMessage(Upsert message) : value(std::move(message)) { }
        ServerMessage(Delete message) : value(std::move(message)) { }
    };

    bool operator==(const ProjectListSubscription&) const = default;
};

template<>
struct JSONCodec<ProjectListSubscription> {
    static JSON encode(const ProjectListSubscription&, const Encoding&) { return JSON::object(); }
    static ProjectListSubscription decode(const Decoding&) { return {}; }
};

// Writes the map without a key around it. The "_0" comes from the Unlabelled mark in the union
// table, so adding it here would nest the payload twice.
template<>
struct JSONCodec<ProjectListSubscription::ServerMessage::Snapshot> {
    static JSON encode(const ProjectListSubscription::ServerMessage::Snapshot& s, const Encoding& e) { return e.encode(s.projects); }
    static ProjectListSubscription::ServerMessage::Snapshot decode(const Decoding& d)
    {
        return { d.decode<ProjectListSubscription::Projects>() };
    }
};

// The bare ID, wrapped under "_0" by the union table in the same way as the snapshot.
template<>
struct JSONCodec<ProjectListSubscription::ServerMessage::Delete> {
    static JSON encode(const ProjectListSubscription::ServerMessage::Delete& m, const Encoding& e) { return e.encode(m.projectID); }
    static ProjectListSubscription::ServerMessage::Delete decode(const Decoding& d) { return { d.decode<AgentProjectID>() }; }
};

template<>
struct JSONUnion<ProjectListSubscription::ServerMessage::Value> {
    static constexpr std::string_view typeName = "ServerMessage";
    static constexpr std::string_view discriminator = "";
    // In the order of Value's alternatives. "upsert" is not marked Unlabelled because its
    // codingFields already name "_0" and "_1".
    static constexpr JSONUnionCase cases[] = {
        { "snapshot", JSONUnionCase::Unlabelled },
        { "upsert" },
        { "delete", JSONUnionCase::Unlabelled },
    };
};

VORLIX_JSON_UNION_EXTERN(ProjectListSubscription::ServerMessage::Value);

template<>
struct SubscriptionTraits<ProjectListSubscription> {
    using State = ProjectListSubscription::State;
    using ServerMessage = ProjectListSubscription::ServerMessage;
    using Event = NoSubscriptionEvent;
    static constexpr std::string_view kind = "projectList";
    static State initialState() { return {}; }
    // Messages must be applied in the order they arrive: an upsert and then a delete of one ID
    // leaves no entry, while the reverse leaves the record.
    static void apply(const ServerMessage& message, State& state, SubscriptionContext<ProjectListSubscription>& context);
};

} // namespace vorlix
