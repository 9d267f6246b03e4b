#pragma once

#include "AI/Model/ProjectCapabilities.h"
#include "Base/JSON/JSONRecord.h"
#include "Service/Classic/ClassicProject.h"
#include "Service/Classic/Commit.h"
#include "Service/Classic/ProjectOperation.h"
#include "Service/Records/AppIcon.h"
#include "Service/Records/Message.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// What crosses a classic project's edit stream after the handshake: one JSON object per
// websocket message, keys in snake_case, absent and null alike for every optional field. The
// project's edit-stream connection uses these under its own name; the view stream has its own
// messages of the same names, so each family keeps to its own scope.
struct EditStream {
    // One connection to the same project stream, the application's own included.
    struct ConnectedParticipant {
        std::string id;
        std::string name;

        bool operator==(const ConnectedParticipant&) const = default;
        static constexpr auto codingFields()
        {
            return std::tuple { jsonField("id", &ConnectedParticipant::id), jsonField("name", &ConnectedParticipant::name) };
        }
    };

    // The editable content of a project as last received; empty before the first snapshot.
    struct Content {
        std::string code;
        std::string name;
        std::string iconSymbol;
        std::string accentColor;
        std::string foregroundColor;
        std::string backgroundColor;
        std::string version;
        std::string instructions;
        std::string minOSVersion;
        ProjectCapabilities capabilities;
        std::optional<AppIcon> appIcon;

        bool operator==(const Content&) const = default;
    };

    struct IncomingMessage {
        enum class MessageType { changesResult, contentUpdate, contentSnapshot, presenceSnapshot, error };

        // The project's whole current state.
        struct ContentSnapshot {
            ClassicProject project;
            std::vector<Message> messages;
            std::vector<Commit> commits;
            std::string code;
            std::string name;
            std::string iconSymbol;
            std::string accentColor;
            std::string foregroundColor;
            std::string backgroundColor;
            std::string instructions;
            std::string minOSVersion;
            ProjectCapabilities capabilities;
            std::optional<AppIcon> appIcon;
            std::string version;

            static constexpr auto codingFields()
            {
                return std::tuple {
                    jsonField("project", &ContentSnapshot::project),
                    jsonField("messages", &ContentSnapshot::messages),
                    jsonField("commits", &ContentSnapshot::commits),
                    jsonField("code", &ContentSnapshot::code),
                    jsonField("name", &ContentSnapshot::name),
                    jsonField("icon_symbol", &ContentSnapshot::iconSymbol),
                    jsonField("accent_color", &ContentSnapshot::accentColor),
                    jsonField("foreground_color", &ContentSnapshot::foregroundColor),
                    jsonField("background_color", &ContentSnapshot::backgroundColor),
                    jsonField("instructions", &ContentSnapshot::instructions),
                    jsonField("min_os_version", &ContentSnapshot::minOSVersion),
                    jsonField("capabilities", &ContentSnapshot::capabilities),
                    jsonField("app_icon", &ContentSnapshot::appIcon),
                    jsonField("version", &ContentSnapshot::version),
                };
            }
        };

        // Only what changed: a present text, even an empty one, is a new value.
        struct ContentUpdates {
            std::optional<ClassicProject> project;
            std::vector<Message> messages;
            std::vector<Commit> commits;
            std::optional<std::string> code;
            std::optional<std::string> name;
            std::optional<std::string> iconSymbol;
            std::optional<std::string> accentColor;
            std::optional<std::string> foregroundColor;
            std::optional<std::string> backgroundColor;
            std::optional<std::string> instructions;
            std::optional<std::string> minOSVersion;
            std::optional<ProjectCapabilities> capabilities;
            std::optional<AppIcon> appIcon;
            std::optional<std::string> version;

            static constexpr auto codingFields()
            {
                return std::tuple {
                    jsonField("project", &ContentUpdates::project),
                    jsonField("messages", &ContentUpdates::messages),
                    jsonField("commits", &ContentUpdates::commits),
                    jsonField("code", &ContentUpdates::code),
                    jsonField("name", &ContentUpdates::name),
                    jsonField("icon_symbol", &ContentUpdates::iconSymbol),
                    jsonField("accent_color", &ContentUpdates::accentColor),
                    jsonField("foreground_color", &ContentUpdates::foregroundColor),
                    jsonField("background_color", &ContentUpdates::backgroundColor),
                    jsonField("instructions", &ContentUpdates::instructions),
                    jsonField("min_os_version", &ContentUpdates::minOSVersion),
                    jsonField("capabilities", &ContentUpdates::capabilities),
                    jsonField("app_icon", &ContentUpdates::appIcon),
                    jsonField("version", &ContentUpdates::version),
                };
            }
        };

        struct PresenceSnapshot {
            std::vector<ConnectedParticipant> viewers;
            std::vector<ConnectedParticipant> editors;

            static constexpr auto codingFields()
            {
                return std::tuple { jsonField("viewers", &PresenceSnapshot::viewers), jsonField("editors", &PresenceSnapshot::editors) };
            }
        };

        // A refused upload: the service's reason, when it gave one.
        struct ChangesError {
            std::optional<std::string> message;
        };

        // The answer to one upload, matched to it by the request identifier.
        struct ChangesResult {
            std::string requestID;
            // success with what the service changed, or failure.
            std::variant<ContentUpdates, ChangesError> outcome;
        };

        // A notice from the service; the stream goes on.
        struct ErrorMessage {
            std::string content;
        };

        using Value = std::variant<ChangesResult, ContentUpdates, ContentSnapshot, PresenceSnapshot, ErrorMessage>;
        Value value;

        MessageType type() const { return static_cast<MessageType>(value.index()); }
    };

    // One upload of project operations (the type's name is spelled as the service's own code
    // spells it).
    struct OutgoindMessage {
        struct ChangesRequest {
            std::string requestID;
            std::vector<ProjectOperation> operations;
        };

        // The only case: apply these changes.
        ChangesRequest applyChanges;
    };
};

template<>
struct JSONCodec<EditStream::IncomingMessage> {
    static constexpr std::string_view typeName = "IncomingMessage";
    static EditStream::IncomingMessage decode(const Decoding& d);
};

template<>
struct JSONCodec<EditStream::OutgoindMessage> {
    static JSON encode(const EditStream::OutgoindMessage& message, const Encoding& e);
};

} // namespace vorlix
