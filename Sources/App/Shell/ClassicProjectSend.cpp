// The classic branch of ProjectStateManager's send: a classic project's message goes through the
// service session's pipeline, which writes the answer into the project's shared edit stream.

#include "App/State/ProjectStateManager.h"

#include "App/Shell/ImportedModules.h"
#include "App/Shell/InFlightSends.h"
#include "Base/Async/Detach.h"
#include "Base/Logging/Console.h"
#include "Base/Logging/Logger.h"
#include "Base/Settings/UserDefaults.h"
#include "Base/Text/Text.h"
#include "Service/Session/Session.h"
#include "Service/Streams/EditorSocketConnection.h"
#include "Foundation/Utilities/DisplayDescription.h"
#include "Platform/CrashReporter/CrashReporter.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace vorlix {

namespace {

std::optional<ImageMediaType> classicMediaType(const PhotoAttachment& attachment)
{
    const QString name = attachment.contentType.name();
    if (name == QLatin1String("image/jpeg"))
        return ImageMediaType::jpeg;
    if (name == QLatin1String("image/png"))
        return ImageMediaType::png;
    if (name == QLatin1String("image/gif"))
        return ImageMediaType::gif;
    if (name == QLatin1String("image/webp"))
        return ImageMediaType::webp;
    return std::nullopt;
}

// The sent text is gone from the composer: undoing there must not bring it back.
void clearFocusedTextUndoHistory()
{
    QWidget* focused = QApplication::focusWidget();
    if (auto* edit = qobject_cast<QTextEdit*>(focused))
        edit->document()->clearUndoRedoStacks();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(focused))
        plain->document()->clearUndoRedoStacks();
}

// The release of a held edit stream, made exactly once whichever way the send leaves.
class StreamHold {
public:
    explicit StreamHold(std::function<void()> release) : m_release(std::move(release)) { }
    ~StreamHold() { release(); }
    StreamHold(const StreamHold&) = delete;
    StreamHold& operator=(const StreamHold&) = delete;
    void release()
    {
        if (auto give = std::exchange(m_release, nullptr))
            give();
    }

private:
    std::function<void()> m_release;
};

// What the service's records say of the account's plan: a subscriber's usage once one has
// arrived; before that, nothing says so.
bool isSubscribed(const VorlixClient::Session& session)
{
    const auto& usage = session.storage().messageUsageCache().value();
    return usage && usage->usageType() == MessageUsage::UsageType::subscriber;
}

// The manager goes with its session at sign-out: the send then has nobody left to tell, and
// the session it used is gone.
std::shared_ptr<ProjectStateManager> require(const std::weak_ptr<ProjectStateManager>& manager)
{
    auto self = manager.lock();
    if (!self)
        throw CancelledError();
    return self;
}

const Logger& sendLogger()
{
    static const Logger logger("app.vorlix.vorlix", "ProjectStateManager");
    return logger;
}

// The answer is in the project whatever the charge's outcome, so a charge that fails is no
// failure of the send: it is logged, and reported when it is not the network's.
Task<> chargeSentMessage(std::weak_ptr<ProjectStateManager> manager, VorlixClient::Session* session, bool subscribed, AIUsage usage,
    MessageID messageID, AIModel::Family family)
{
    try {
        auto charging = session->attemptSendMessage(subscribed, ProjectStateManager::meteredAmount, std::move(usage), std::move(messageID), family);
        co_await std::move(charging);
    } catch (...) {
        const auto error = std::current_exception();
        if (isCancellation(error) || !manager.lock())
            co_return;
        sendLogger().error("Failed to charge the sent message: {}", displayDescription(error));
        if (isUnexpectedError(error))
            CrashReporter::captureError(error);
    }
}

} // namespace

std::vector<ContentBlockParam> ProjectStateManager::classicMessageParts(
    const std::string& message, const std::vector<PhotoAttachment>& attachments)
{
    std::vector<ContentBlockParam> parts;
    for (const auto& attachment : attachments) {
        if (const auto type = classicMediaType(attachment))
            parts.emplace_back(ContentBlockParam::Image { *type, attachment.downscaledCopy().data });
    }
    if (!trimmed(message).empty())
        parts.emplace_back(ContentBlockParam::Text { message });
    return parts;
}

void ProjectStateManager::prepareClassicSend(VorlixClient::Session& session, const OpenProject& project, ProjectCreated onProjectCreated)
{
    const auto projectState = state(project);
    if (trimmed(projectState->message.value()).empty() && projectState->attachments.value().empty())
        return;
    clearFocusedTextUndoHistory();
    ClassicSend send { project, projectState->message.value(), projectState->attachments.value(),
        projectState->startNewConversation.value(), CommitID(projectState->nextMessageSendCommitID.value()), std::move(onProjectCreated) };
    projectState->message.set(std::string());
    projectState->startNewConversation.set(false);
    projectState->nextMessageSendCommitID.set(UUID::random().lowercased());
    projectState->attachments.set({});
    projectState->messageSendState.set(MessageSendState::sending);
    projectState->isStatusListVisible.set(true);
    detach(sendClassicMessage(weak_from_this(), &session, std::move(send)), m_logger);
}

Task<> ProjectStateManager::sendClassicMessage(std::weak_ptr<ProjectStateManager> manager, VorlixClient::Session* session, ClassicSend send)
{
    const auto defaults = UserDefaults::standard();
    // Recorded before anything is sent: a quit from here on leaves the record behind.
    const std::optional<ClassicProjectID> recorded = send.project.classicProjectID();
    if (recorded)
        InFlightSends::recordSendInProgress(recorded->rawValue(), *defaults);
    const std::vector<ContentBlockParam> parts = classicMessageParts(send.text, send.attachments);

    OpenProject project = send.project;
    std::exception_ptr failure;
    bool refused = false;
    std::vector<std::string> addedFrameworks;
    try {
        // Each message is metered: the service says first whether one more may be sent, before
        // anything is created or sent, and charges it once its reply has come back.
        const bool subscribed = isSubscribed(*session);
        auto asking = session->canSendMessage(subscribed, meteredAmount);
        refused = !co_await std::move(asking);
        require(manager);
        if (!refused) {
            // Only a weak hold across each wait, so that a sign-out is seen after it.
            if (project.newSource()) {
                auto creation = require(manager)->createClassicProject(*session, std::nullopt);
                project = co_await std::move(creation);
                require(manager);
                if (send.onProjectCreated)
                    send.onProjectCreated(project);
            }
            const ClassicProjectID projectID = *project.classicProjectID();
            const AIModel model = session->model();
            auto retained = require(manager)->retainSocketConnection(projectID, *session);
            StreamHold hold(retained.release);
            const std::shared_ptr<EditorSocketConnection> connection = retained.connection;
            co_await connection->waitForInitialContentLoad();
            require(manager);

            const EditorSocketConnection::Content content = connection->content();
            const std::vector<std::string> oldImports = ImportedModules::importedModuleNames(content.code);
            AISnapshotContent snapshot { content.code, content.name, content.iconSymbol, content.capabilities };
            AIInstructions instructions { session->user().instructions, content.instructions };
            // What the pipeline is doing shows in the project's windows while it runs.
            auto onStatus = [manager, project](std::optional<std::string> status) {
                if (const auto self = manager.lock())
                    self->setStatusText(std::move(status), project);
            };
            auto sending = session->sendMessage(projectID, parts, std::move(snapshot), std::move(instructions),
                send.startsNewConversation, send.commitID, connection.get(), model, std::move(onStatus));
            const auto [messageID, usage] = co_await std::move(sending);
            require(manager);

            addedFrameworks = ImportedModules::addedUnsupportedFrameworks(
                oldImports, ImportedModules::importedModuleNames(connection->content().code));
            hold.release();
            co_await chargeSentMessage(manager, session, subscribed, usage, messageID, model.family());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (recorded)
        InFlightSends::clearSendInProgress(recorded->rawValue(), *defaults);
    const auto self = manager.lock();
    if (!self)
        co_return;
    if (refused) {
        // Nothing was sent: not an error to report, only the reason to show.
        self->showClassicSendFailure(std::make_exception_ptr(ProjectSendError(std::string(outOfCreditsText))), project, send.text);
    } else if (failure && isCancellation(failure)) {
        // Stopped: an end, not a failure to report.
        self->finishClassicSend({}, project);
    } else if (failure) {
        self->failClassicSend(failure, project, send.text);
    } else {
        self->finishClassicSend(addedFrameworks, project);
    }
}

void ProjectStateManager::finishClassicSend(const std::vector<std::string>& addedFrameworks, const OpenProject& project)
{
    const auto projectState = state(project);
    if (!addedFrameworks.empty())
        projectState->addedUnsupportedFrameworks.set(ProjectState::FrameworksWrapper { addedFrameworks });
    if (projectState->statusText.value())
        projectState->statusText.set(std::nullopt);
    if (projectState->messageSendState.value() != MessageSendState::idle)
        projectState->messageSendState.set(MessageSendState::idle);
}

void ProjectStateManager::failClassicSend(const std::exception_ptr& error, const OpenProject& project, const std::string& text)
{
    Console::line("Error sending message: " + displayDescription(error));
    if (isUnexpectedError(error))
        CrashReporter::captureError(error);
    showClassicSendFailure(error, project, text);
}

void ProjectStateManager::showClassicSendFailure(const std::exception_ptr& error, const OpenProject& project, const std::string& text)
{
    const auto projectState = state(project);
    projectState->messageSendFailure.set(MessageSendFailureError::otherError(error));
    if (projectState->statusText.value())
        projectState->statusText.set(std::nullopt);
    if (projectState->messageSendState.value() != MessageSendState::idle)
        projectState->messageSendState.set(MessageSendState::idle);
    // A text typed since the send started stays where it is.
    if (projectState->message.value().empty())
        projectState->message.set(text);
}

} // namespace vorlix
