#pragma once

#include "App/ProjectSettings/DraftProjectSettings.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Observation/Observable.h"
#include "Service/Classic/ClassicProject.h"
#include "Service/Records/AppIcon.h"
#include "UIShared/Bindings/Binding.h"

#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

class EditorSocketConnection;
struct ProjectOperation;

// The model of a classic project's settings window: a draft of the settings read from the
// project's edit stream, sent back as set-content operations as it changes (colours and
// capabilities at once, names, texts and versions a second after the last change), and the
// custom app icon, uploaded or deleted through the session. It never keeps the stream open.
// Pending saves, uploads and deletions hold the model, so they still run after the window has
// gone. Main thread.
class ProjectSettingsViewModel : public std::enable_shared_from_this<ProjectSettingsViewModel> {
public:
    enum class LoadState { loading, loaded, failed };

    static constexpr std::chrono::seconds saveDelay { 1 };

    static std::shared_ptr<ProjectSettingsViewModel> make(std::weak_ptr<EditorSocketConnection> socketConnection,
        ClassicProject::ID projectId, VorlixClient::Session& session, Clock& clock = Clock::current());
    ~ProjectSettingsViewModel();

    const Observable<DraftProjectSettings>& draft() const { return m_draft; }
    // Every assignment is looked at, also one equal to the current draft.
    void setDraft(DraftProjectSettings draft);
    const Observable<std::optional<AppIcon>>& appIcon() const { return m_appIcon; }
    // A present icon is uploaded, even when it is the current one; none deletes a present one.
    void setAppIcon(std::optional<AppIcon> icon);
    const Observable<bool>& isUploadingAppIcon() const { return m_isUploadingAppIcon; }
    const Observable<LoadState>& loadState() const { return m_loadState; }
    // Why the latest send, upload or deletion did not reach the service ("Not saved: …"),
    // until a later one does.
    const Observable<std::optional<std::string>>& saveFailure() const { return m_saveFailure; }
    const ClassicProject::ID& projectId() const { return m_projectId; }
    bool hasPendingSave() const { return m_hasPendingSave; }

    // Waits for the stream's first content while loading; does nothing once loaded or failed.
    Task<> load(std::stop_token stop = {});

    Binding<DraftProjectSettings> draftBinding();
    Binding<std::optional<AppIcon>> appIconBinding();

    static constexpr std::string_view notSavedPrefix = "Not saved: ";

private:
    // Which of the delayed fields a pending save carries; a save that replaces another keeps
    // the fields of the one it replaced.
    struct DelayedFields {
        bool name = false;
        bool iconSymbol = false;
        bool instructions = false;
        bool appVersion = false;
        bool minOSVersion = false;
        bool any() const { return name || iconSymbol || instructions || appVersion || minOSVersion; }
    };

    ProjectSettingsViewModel(
        std::weak_ptr<EditorSocketConnection> socketConnection, ClassicProject::ID projectId, VorlixClient::Session& session, Clock& clock);

    void handleDraftChange(const DraftProjectSettings& oldValue);
    void handleAppIconChange(const std::optional<AppIcon>& oldValue);
    void scheduleDelayedSave(DelayedFields fields, DraftProjectSettings values);
    void sendOperations(std::vector<ProjectOperation> operations);
    void noteFailure(const std::string& logPrefix, std::exception_ptr error);

    static std::vector<ProjectOperation> delayedOperations(const DelayedFields& fields, const DraftProjectSettings& values);
    static Task<> sendTask(std::shared_ptr<EditorSocketConnection> connection, std::vector<ProjectOperation> operations,
        std::weak_ptr<ProjectSettingsViewModel> model);
    static Task<> uploadTask(std::shared_ptr<ProjectSettingsViewModel> model, AppIcon icon, Data bytes);
    static Task<> deleteTask(std::shared_ptr<ProjectSettingsViewModel> model);

    Observable<DraftProjectSettings> m_draft;
    Observable<std::optional<AppIcon>> m_appIcon;
    Observable<bool> m_isUploadingAppIcon { false };
    Observable<LoadState> m_loadState { LoadState::loading };
    Observable<std::optional<std::string>> m_saveFailure;
    TaskHandle m_debouncedSaveTask;
    DelayedFields m_pendingFields;
    bool m_hasPendingSave = false;
    std::weak_ptr<EditorSocketConnection> m_socketConnection;
    VorlixClient::Session* m_session;
    ClassicProject::ID m_projectId;
    Clock* m_clock;
};

} // namespace vorlix
