#pragma once

#include "ProjectClient/Controller/MessageSendState.h"
#include "Base/Core/Error.h"
#include "Base/Core/UUID.h"
#include "Service/Session/ObservedField.h"
#include "Foundation/Platforms/SupportedPlatforms.h"
#include "Foundation/Platforms/SystemAdditions.h"
#include "Transcript/Model/PhotoAttachment.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

class EditorSocketConnection;

// A send failure that is only a text: the agent's own error of an agent project. Domain
// "vorlix.agent", code -1.
class ProjectSendError : public Error {
public:
    static constexpr std::string_view domain = "vorlix.agent";
    static constexpr int code = -1;

    explicit ProjectSendError(std::string text) : m_text(std::move(text)) { }
    std::string description() const override { return m_text; }

private:
    std::string m_text;
};

// One project's composer and send state, shared by every window of that project. Main thread
// only; every field tells its readers when it changes.
class ProjectState {
public:
    using MessageSendState = vorlix::MessageSendState;

    // The last failure of a send; the window shows it as an alert.
    struct MessageSendFailureError {
        enum class ID { importFailed, otherError };
        struct OtherError {
            std::exception_ptr underlyingError;
            bool operator==(const OtherError&) const = default;
        };
        struct ImportFailed {
            bool operator==(const ImportFailed&) const = default;
        };
        std::variant<OtherError, ImportFailed> value;

        static MessageSendFailureError otherError(std::exception_ptr error) { return { OtherError { std::move(error) } }; }
        static MessageSendFailureError importFailed() { return { ImportFailed {} }; }
        ID id() const { return std::holds_alternative<ImportFailed>(value) ? ID::importFailed : ID::otherError; }
        // The underlying error of otherError; null for importFailed.
        std::exception_ptr underlyingError() const;
        bool operator==(const MessageSendFailureError&) const = default;
    };

    struct FrameworksWrapper {
        std::vector<std::string> value;
        bool operator==(const FrameworksWrapper&) const = default;
    };

    ProjectState() = default;
    ProjectState(const ProjectState&) = delete;
    ProjectState& operator=(const ProjectState&) = delete;

    ObservedField<std::optional<std::string>> statusText;
    ObservedField<MessageSendState> messageSendState { MessageSendState::idle };
    ObservedField<std::optional<FrameworksWrapper>> addedUnsupportedFrameworks;
    ObservedField<bool> isStatusListVisible { false };
    ObservedField<std::string> message;
    ObservedField<std::string> nextMessageSendCommitID { UUID::random().lowercased() };
    ObservedField<bool> startNewConversation { false };
    ObservedField<std::vector<PhotoAttachment>> attachments;
    ObservedField<std::optional<MessageSendFailureError>> messageSendFailure;
    ObservedField<bool> isBottomBarMinimized { false };
    ObservedField<std::int64_t> seed { 0 };
    ObservedField<bool> isRecoveryModeEnabled { false };
    ObservedField<std::optional<std::string>> targetFileName;
    ObservedField<bool> showOverwriteHistoryAlert { false };
    ObservedField<SupportedPlatforms> newProjectPlatforms { SupportedPlatforms(true, false, false, false) };
    ObservedField<SystemAdditions> newProjectSystemAdditions;
    // The classic project's edit stream while some window holds it, and how many do.
    struct RetainedSocketConnection {
        std::shared_ptr<EditorSocketConnection> connection;
        std::int64_t count = 0;
        bool operator==(const RetainedSocketConnection&) const = default;
    };
    ObservedField<std::optional<RetainedSocketConnection>> socketConnection;
};

} // namespace vorlix
