#pragma once

#include "Base/JSON/JSONCoding.h"
#include "Service/Classic/ClassicProject.h"
#include "Service/Classic/ProjectContent.h"
#include "Service/Records/AppIcon.h"
#include "Service/Records/Message.h"
#include "Service/Transport/APIClient.h"

#include "Base/Async/Task.h"
#include <QUrl>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vorlix {

// A classic project as the service returns it, with its content.
struct ProjectResponse {
    ClassicProject project;
    ProjectContent content;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("project", &ProjectResponse::project),
            jsonField("content", &ProjectResponse::content),
        };
    }
};

// Bodies of the classic-project calls that the session builds itself (list, fetch, create,
// import, icon upload).
struct ProjectListResponse {
    std::vector<ClassicProject> projects;
    static constexpr auto codingFields() { return std::tuple { jsonField("projects", &ProjectListResponse::projects) }; }
};

struct CreateProjectRequest {
    std::string name;
    static constexpr auto codingFields() { return std::tuple { jsonField("name", &CreateProjectRequest::name) }; }
};

struct ImportProjectRequest {
    std::string code;
    std::optional<std::string> iconSymbol;
    std::optional<std::string> accentColor;
    std::optional<std::string> foregroundColor;
    std::optional<std::string> backgroundColor;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("code", &ImportProjectRequest::code),
            jsonField("icon_symbol", &ImportProjectRequest::iconSymbol),
            jsonField("accent_color", &ImportProjectRequest::accentColor),
            jsonField("foreground_color", &ImportProjectRequest::foregroundColor),
            jsonField("background_color", &ImportProjectRequest::backgroundColor),
        };
    }
};

struct UploadAppIconRequest {
    AppIcon::MediaType mediaType {};
    std::string data; // the image bytes as standard Base64

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("media_type", &UploadAppIconRequest::mediaType),
            jsonField("data", &UploadAppIconRequest::data),
        };
    }
};

struct UploadAppIconResponse {
    std::int64_t appIconAttachmentId = 0;
    static constexpr auto codingFields()
    {
        return std::tuple { jsonField("app_icon_attachment_id", &UploadAppIconResponse::appIconAttachmentId) };
    }
};

// One component of a service message: a status line, the finished messages, or an error.
struct MessageComponent {
    enum class ComponentType { status, success, error };

    struct Status {
        std::string status;
        bool operator==(const Status&) const = default;
    };
    struct Success {
        std::vector<Message> messages;
        bool operator==(const Success&) const = default;
    };
    struct Failure {
        std::string message;
        bool operator==(const Failure&) const = default;
    };

    std::variant<Status, Success, Failure> storage;

    bool operator==(const MessageComponent&) const = default;
};

constexpr auto rawTexts(MessageComponent::ComponentType)
{
    using Type = MessageComponent::ComponentType;
    return std::to_array<RawText<Type>>({ { Type::status, "status" }, { Type::success, "success" }, { Type::error, "error" } });
}

// {"type": …, "data": {…}}: only the key of the named case is read from "data".
template<>
struct JSONCodec<MessageComponent> {
    static constexpr std::string_view typeName = "MessageComponent";
    static MessageComponent decode(const Decoding& d);
};

using ClassicProjectAndContent = std::pair<ClassicProject, ProjectContent>;

Task<> deleteProjects(AuthenticatedAPIClient client, std::vector<ClassicProject::ID> ids, std::stop_token stop = {});
Task<ClassicProjectAndContent> remixProject(AuthenticatedAPIClient client, ClassicProject::ID id, std::stop_token stop = {});
Task<ClassicProjectAndContent> remixSharedProject(AuthenticatedAPIClient client, std::string shareID, std::stop_token stop = {});
Task<ClassicProjectAndContent> duplicateProject(AuthenticatedAPIClient client, ClassicProject::ID id, std::stop_token stop = {});
Task<ClassicProjectAndContent> learnProject(AuthenticatedAPIClient client, ClassicProject::ID id, std::stop_token stop = {});
// A "url" that is not a URL fails with serverError "Invalid URL returned from server".
Task<QUrl> shareURL(AuthenticatedAPIClient client, ClassicProject::ID projectID, std::stop_token stop = {});
Task<> deleteAppIcon(AuthenticatedAPIClient client, ClassicProject::ID projectID, std::stop_token stop = {});

} // namespace vorlix
