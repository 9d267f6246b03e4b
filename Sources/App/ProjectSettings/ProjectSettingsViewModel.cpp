/*
 * Keeps a draft of a project's settings and its icon, fills both from an edit stream, and turns
 * later assignments into outgoing work. setDraft and setAppIcon store the new value and then
 * compare it: colours and capabilities go out at once, typed fields pass through one replaceable
 * delayed task, and icons go to the session. The load state gates all of this, so values assigned
 * before loading has finished send nothing. Detached tasks report back through one failure text,
 * which a later success clears.
 */
#include "App/ProjectSettings/ProjectSettingsViewModel.h"

#include "Base/Core/Error.h"
#include "Base/Async/Detach.h"
#include "Base/Async/Sleep.h"
#include "Base/Logging/Console.h"
#include "Base/Logging/Logger.h"
#include "Service/Classic/ProjectOperation.h"
#include "Service/Session/Session.h"
#include "Service/Streams/EditorSocketConnection.h"
#include "Foundation/Utilities/DisplayDescription.h"
#include "Graphics/Symbols/Icons.h"

#include <QString>

#include <stdexcept>

namespace vorlix {

namespace {

Logger logger()
{
    return Logger("App", "ProjectSettings");
}

std::optional<std::string> text(std::string value)
{
    return std::optional<std::string>(std::move(value));
}

// The arguments of setContent are told apart by position alone: the accent is the fourth, the
// foreground the fifth and the background the sixth. A value moved by one place would change a
// different setting.
ProjectOperation setAccent(std::string value)
{
    return ProjectOperation::setContent({}, {}, {}, text(std::move(value)), {}, {}, {}, {}, {}, {});
}
ProjectOperation setForeground(std::string value)
{
    return ProjectOperation::setContent({}, {}, {}, {}, text(std::move(value)), {}, {}, {}, {}, {});
}
ProjectOperation setBackground(std::string value)
{
    return ProjectOperation::setContent({}, {}, {}, {}, {}, text(std::move(value)), {}, {}, {}, {});
}

} // namespace

std::shared_ptr<ProjectSettingsViewModel> ProjectSettingsViewModel::make(
    std::weak_ptr<EditorSocketConnection> socketConnection, ClassicProject::ID projectId, VorlixClient::Session& session, Clock& clock)
{
    // The constructor is private, so std::make_shared could not call it. The model has to be owned
    // by a shared_ptr, because the delayed save and the icon tasks call shared_from_this.
    return std::shared_ptr<ProjectSettingsViewModel>(
        new ProjectSettingsViewModel(std::move(socketConnection), std::move(projectId), session, clock));
}

ProjectSettingsViewModel::ProjectSettingsViewModel(
    std::weak_ptr<EditorSocketConnection> socketConnection, ClassicProject::ID projectId, VorlixClient::Session& session, Clock& clock)
    : m_socketConnection(std::move(socketConnection))
    , m_session(&session)
    , m_projectId(std::move(projectId))
    , m_clock(&clock)
{
    // The observables are set directly and not through setDraft, so filling the model starts no
    // comparison and sends nothing. Without a connection the default draft stays and the state
    // remains loading.
    if (const auto connection = m_socketConnection.lock()) {
        const auto content = connection->content();
        m_draft.set(DraftProjectSettings(content));
        m_appIcon.set(content.appIcon);
        m_loadState.set(connection->hasReceivedInitialContent().value() ? LoadState::loaded : LoadState::loading);
    }
}

ProjectSettingsViewModel::~ProjectSettingsViewModel() = default;

Task<> ProjectSettingsViewModel::load(std::stop_token stop)
{
    auto connection = m_socketConnection.lock();
    if (!connection || m_loadState.value() != LoadState::loading)
        co_return;
    // The window owns the model and cancels the load when it goes, so `self` keeps it only
    // for the moment after a stop.
    auto self = shared_from_this();
    try {
        co_await connection->waitForInitialContentLoad(stop);
    } catch (...) {
        // A cancelled wait leaves the state at loading, so load can be called again. Any other
        // error sets failed, and later calls then return at once.
        if (isCancellation(std::current_exception()))
            co_return;
        self->m_loadState.set(LoadState::failed);
        co_return;
    }
    const auto content = connection->content();
    // The load state changes last, so neither assignment sends anything.
    self->m_draft.set(DraftProjectSettings(content));
    self->m_appIcon.set(content.appIcon);
    self->m_loadState.set(LoadState::loaded);
}

void ProjectSettingsViewModel::setDraft(DraftProjectSettings draft)
{
    // A copy taken before the assignment, because handleDraftChange needs the previous values
    // after m_draft already holds the new ones.
    const auto oldValue = m_draft.value();
    m_draft.set(std::move(draft));
    handleDraftChange(oldValue);
}

void ProjectSettingsViewModel::setAppIcon(std::optional<AppIcon> icon)
{
    const auto oldValue = m_appIcon.value();
    m_appIcon.set(std::move(icon));
    handleAppIconChange(oldValue);
}

Binding<DraftProjectSettings> ProjectSettingsViewModel::draftBinding()
{
    // The three callbacks hold the model weakly, so a control that keeps the binding does not keep
    // the model. Once the model has gone, reads give a default draft, writes are dropped and
    // observing returns an empty subscription.
    std::weak_ptr<ProjectSettingsViewModel> weak = weak_from_this();
    return Binding<DraftProjectSettings>(
        [weak] {
            auto model = weak.lock();
            return model ? model->m_draft.value() : DraftProjectSettings();
        },
        [weak](DraftProjectSettings value) {
            // Goes through setDraft and not straight to the observable; otherwise an edit made in
            // a control would be stored but not compared or sent.
            if (auto model = weak.lock())
                model->setDraft(std::move(value));
        },
        [weak](std::function<void()> onChange) {
            auto model = weak.lock();
            return model ? model->m_draft.observe([onChange](const DraftProjectSettings&) { onChange(); }) : ObservableSubscription();
        });
}

Binding<std::optional<AppIcon>> ProjectSettingsViewModel::appIconBinding()
{
    std::weak_ptr<ProjectSettingsViewModel> weak = weak_from_this();
    return Binding<std::optional<AppIcon>>(
        [weak] {
            auto model = weak.lock();
            return model ? model->m_appIcon.value() : std::nullopt;
        },
        [weak](std::optional<AppIcon> value) {
            // A write has effects beyond the model: an icon starts an upload, and an empty value
            // deletes the icon that was there.
            if (auto model = weak.lock())
                model->setAppIcon(std::move(value));
        },
        [weak](std::function<void()> onChange) {
            auto model = weak.lock();
            return model ? model->m_appIcon.observe([onChange](const std::optional<AppIcon>&) { onChange(); }) : ObservableSubscription();
        });
}

void ProjectSettingsViewModel::handleDraftChange(const DraftProjectSettings& oldValue)
{
    const auto connection = m_socketConnection.lock();
    if (m_loadState.value() != LoadState::loaded || !connection)
        return;
    const auto content = connection->content();
    const auto& draft = m_draft.value();

    // Colours and capabilities are discrete choices, compared with what the project holds.
    std::vector<ProjectOperation> immediate;
    // The comparison is with the stream's content, not with the previous draft. If the content
    // still says "blue" while the draft says "red", a change to any other field sends "red" again
    // until the two agree.
    if (draft.accent.rawValue() != content.accentColor)
        immediate.push_back(setAccent(draft.accent.rawValue()));
    if (draft.foreground.rawValue() != content.foregroundColor)
        immediate.push_back(setForeground(draft.foreground.rawValue()));
    if (draft.background.rawValue() != content.backgroundColor)
        immediate.push_back(setBackground(draft.background.rawValue()));
    if (!(draft.capabilities == content.capabilities))
        immediate.push_back(ProjectOperation::setContent({}, {}, {}, {}, {}, {}, {}, {}, {}, draft.capabilities));
    if (!immediate.empty())
        sendOperations(std::move(immediate));

    // Typed fields are compared with the previous draft and wait for the typing to rest.
    DelayedFields changed;
    // Typing back to the first value still counts. "A" to "AB" to "A" within the delay marks the
    // name both times, and the save then sends "A".
    changed.name = draft.name != oldValue.name;
    // A name that is no symbol is never sent.
    changed.iconSymbol = hasSymbol(QString::fromStdString(draft.iconSymbol)) && draft.iconSymbol != oldValue.iconSymbol;
    changed.instructions = draft.instructions != oldValue.instructions;
    changed.appVersion = draft.appVersion != oldValue.appVersion;
    changed.minOSVersion = draft.minOSVersion != oldValue.minOSVersion;
    // When no typed field changed, a waiting save keeps its timer; picking a colour does not
    // postpone it.
    if (!changed.any())
        return;
    scheduleDelayedSave(changed, draft);
}

void ProjectSettingsViewModel::scheduleDelayedSave(DelayedFields fields, DraftProjectSettings values)
{
    // The flags are merged, while the values come whole from the newest draft. If the name changes
    // and the instructions change half a second later, the second task replaces the first and
    // sends both, one second after the second change.
    if (m_hasPendingSave) {
        fields.name |= m_pendingFields.name;
        fields.iconSymbol |= m_pendingFields.iconSymbol;
        fields.instructions |= m_pendingFields.instructions;
        fields.appVersion |= m_pendingFields.appVersion;
        fields.minOSVersion |= m_pendingFields.minOSVersion;
    }
    m_pendingFields = fields;
    m_hasPendingSave = true;
    auto self = shared_from_this();
    Clock* clock = m_clock;
    // Replacing the handle stops the save it held; the new one carries its fields.
    m_debouncedSaveTask = TaskHandle([self, fields, values = std::move(values), clock](std::stop_token stop) -> Task<> {
        // The exception needs no handling of its own, since the stop token decides what happens
        // next. A sleep that ends early without a stop request leads to an immediate save.
        try {
            co_await sleep(saveDelay, stop, *clock);
        } catch (...) { }
        // A replaced save must leave here without touching the pending flags, which by now belong
        // to the save that replaced it.
        if (stop.stop_requested())
            co_return;
        // Cleared before sending, so the next edit starts a new set of fields and does not repeat
        // the ones sent here.
        self->m_hasPendingSave = false;
        self->m_pendingFields = {};
        self->sendOperations(delayedOperations(fields, values));
    });
}

std::vector<ProjectOperation> ProjectSettingsViewModel::delayedOperations(const DelayedFields& fields, const DraftProjectSettings& values)
{
    // Builds one operation for each marked field, in a fixed order. With the name and the app
    // version marked, the result is two operations, the name first.
    std::vector<ProjectOperation> operations;
    if (fields.name)
        operations.push_back(ProjectOperation::setContent({}, values.name, {}, {}, {}, {}, {}, {}, {}, {}));
    if (fields.iconSymbol)
        operations.push_back(ProjectOperation::setContent({}, {}, values.iconSymbol, {}, {}, {}, {}, {}, {}, {}));
    if (fields.instructions)
        operations.push_back(ProjectOperation::setContent({}, {}, {}, {}, {}, {}, {}, values.instructions, {}, {}));
    if (fields.appVersion)
        operations.push_back(ProjectOperation::setContent({}, {}, {}, {}, {}, {}, values.appVersion.description(), {}, {}, {}));
    // A draft without a minimum version still yields an operation with its ninth argument filled,
    // unlike the arguments left out around it.
    if (fields.minOSVersion)
        operations.push_back(ProjectOperation::setContent(
            {}, {}, {}, {}, {}, {}, {}, {}, values.minOSVersion ? values.minOSVersion->description() : std::string(), {}));
    return operations;
}

void ProjectSettingsViewModel::sendOperations(std::vector<ProjectOperation> operations)
{
    auto connection = m_socketConnection.lock();
    // Operations that cannot be sent are dropped here, not queued; the draft still holds the
    // values.
    if (!connection || !connection->hasReceivedInitialContent().value() || operations.empty())
        return;
    // The task gets the connection strongly and the model weakly: a send under way keeps the
    // connection until it ends, but not the model.
    detach(sendTask(std::move(connection), std::move(operations), weak_from_this()), logger());
}

Task<> ProjectSettingsViewModel::sendTask(std::shared_ptr<EditorSocketConnection> connection, std::vector<ProjectOperation> operations,
    std::weak_ptr<ProjectSettingsViewModel> model)
{
    std::exception_ptr failure;
    try {
        co_await connection->applyChanges(std::move(operations));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // With the model gone there is no page left to tell, so the error goes to the console
        // alone.
        if (auto self = model.lock())
            self->noteFailure("Error saving changes: ", failure);
        else
            Console::line("Error saving changes: " + displayDescription(failure));
    } else if (auto self = model.lock()) {
        self->m_saveFailure.set(std::nullopt);
    }
}

void ProjectSettingsViewModel::handleAppIconChange(const std::optional<AppIcon>& oldValue)
{
    if (m_loadState.value() != LoadState::loaded || m_socketConnection.expired())
        return;
    if (const auto& icon = m_appIcon.value()) {
        // Text that is no Base64 has no bytes to upload.
        auto bytes = icon->imageData();
        // Undecodable data is reported at once, before the uploading flag is set, so the page does
        // not show an upload that never started.
        if (!bytes) {
            noteFailure("Error uploading app icon: ", std::make_exception_ptr(std::runtime_error("The icon holds no image data.")));
            return;
        }
        // Set before the task starts, so observers see the upload from its beginning. uploadTask
        // clears it after success and after failure.
        m_isUploadingAppIcon.set(true);
        detach(uploadTask(shared_from_this(), *icon, std::move(*bytes)), logger());
    } else if (oldValue) {
        // Asks for a deletion when an icon was there before; going from none to none contacts
        // nobody.
        detach(deleteTask(shared_from_this()), logger());
    }
}

Task<> ProjectSettingsViewModel::uploadTask(std::shared_ptr<ProjectSettingsViewModel> model, AppIcon icon, Data bytes)
{
    std::exception_ptr failure;
    try {
        co_await model->m_session->uploadAppIcon(model->m_projectId, icon.mediaType, std::move(bytes));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        model->noteFailure("Error uploading app icon: ", failure);
    } else {
        // The connection learns of the icon after the session call has succeeded, so a failed
        // upload leaves the connection's icon as it was.
        if (auto connection = model->m_socketConnection.lock())
            connection->setServerAppIcon(AppIcon { icon.mediaType, icon.data });
        model->m_saveFailure.set(std::nullopt);
    }
    model->m_isUploadingAppIcon.set(false);
}

Task<> ProjectSettingsViewModel::deleteTask(std::shared_ptr<ProjectSettingsViewModel> model)
{
    std::exception_ptr failure;
    try {
        co_await model->m_session->removeAppIcon(model->m_projectId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        model->noteFailure("Error deleting app icon: ", failure);
        // Returning here leaves the connection's icon in place, as the service did not confirm the
        // deletion.
        co_return;
    }
    if (auto connection = model->m_socketConnection.lock())
        connection->setServerAppIcon(std::nullopt);
    model->m_saveFailure.set(std::nullopt);
}

void ProjectSettingsViewModel::noteFailure(const std::string& logPrefix, std::exception_ptr error)
{
    // The same reason goes to two places. The console line names the action through logPrefix,
    // while the text for the page starts with notSavedPrefix whichever action failed.
    const std::string reason = displayDescription(error);
    Console::line(logPrefix + reason);
    // The page would otherwise look saved; the draft keeps the user's values.
    m_saveFailure.set(std::string(notSavedPrefix) + reason);
}

} // namespace vorlix
