#pragma once

#include "Base/JSON/JSONCoding.h"
#include "Service/Deploy/DeployApp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vorlix {

// One distribution build of a registered app, as the service reports it. Decoded only.
struct DeployBuild {
    using ID = DeployBuildID;

    enum class Status { completed, processing, requested, failed };
    friend constexpr auto rawTexts(Status)
    {
        return std::to_array<RawText<Status>>({
            { Status::completed, "completed" },
            { Status::processing, "processing" },
            { Status::requested, "requested" },
            { Status::failed, "failed" },
        });
    }

    // The suggested fix of a failed build.
    struct FixAction {
        // A request the user can hand to the coding agent.
        struct Prompt {
            std::string message;
            bool operator==(const Prompt&) const = default;
            static constexpr auto codingFields() { return std::tuple { jsonField("message", &Prompt::message) }; }
        };
        // A web page that fixes the problem; the address stays text until a view opens it.
        struct URL {
            std::string title;
            std::string url;
            bool operator==(const URL&) const = default;
            static constexpr auto codingFields() { return std::tuple { jsonField("title", &URL::title), jsonField("url", &URL::url) }; }
        };
        using Storage = std::variant<Prompt, URL>;

        Storage storage;
        bool operator==(const FixAction&) const = default;
    };

    ID id;
    DeployApp::ID deployAppID;
    std::string version;
    std::int64_t buildNumber = 0;
    Status status = Status::requested;
    Date createdAt;
    std::optional<std::string> errorDescription;
    std::optional<std::string> fixitPrompt;
    std::optional<FixAction> fixAction;

    // What the fix button hands to the agent: a prompt action's message, else the service's
    // own prompt text when it sent one.
    std::optional<std::string> fixPromptText() const;
    bool isFinished() const { return status == Status::completed || status == Status::failed; }

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &DeployBuild::id),
            jsonField("deploy_app_id", &DeployBuild::deployAppID),
            jsonField("version", &DeployBuild::version),
            jsonField("build_number", &DeployBuild::buildNumber),
            jsonField("status", &DeployBuild::status),
            jsonField("created_at", &DeployBuild::createdAt),
            jsonField("error_description", &DeployBuild::errorDescription),
            jsonField("fixit_prompt", &DeployBuild::fixitPrompt),
            jsonField("fix_action", &DeployBuild::fixAction),
        };
    }
};

template<>
struct JSONUnion<DeployBuild::FixAction::Storage> {
    static constexpr std::string_view typeName = "ActionType";
    static constexpr std::string_view discriminator = "type";
    static constexpr JSONUnionCase cases[] = { { "prompt" }, { "url" } };
};

VORLIX_JSON_UNION_EXTERN(DeployBuild::FixAction::Storage);

template<>
struct JSONCodec<DeployBuild::FixAction> {
    static DeployBuild::FixAction decode(const Decoding& d) { return { d.decode<DeployBuild::FixAction::Storage>() }; }
};

template<>
struct JSONCodec<DeployBuild> : JSONDecodeOnlyRecord<DeployBuild> { };

} // namespace vorlix
