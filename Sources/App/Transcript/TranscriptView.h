#pragma once

#include "App/Composer/InputField.h"
#include "App/Composer/SessionPickerControl.h"
#include "App/Kit/OpenProject.h"
#include "Base/Observation/Observable.h"
#include "Transcript/Feedback/ResponseFeedbackSheet.h"
#include "Transcript/List/TranscriptListContent.h"
#include "Transcript/Model/AgentHistoryEntryCache.h"
#include "Transcript/Model/HistoryEntry.h"
#include "UIShared/Bindings/Binding.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QLabel;

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

class BusyIndicator;
class EditorSocketConnection;
class ProjectChangeWatch;
class ProjectState;
class SessionStoreWatch;
class SharedProjectEmptyTranscriptView;
class TranscriptList;
class UserDefaults;

// The conversation pane of a project window: the newest turns of the project's history in the
// transcript list, more of them each time the reader asks, and the composer at the foot with
// the pane's notices in its drawer. It carries out what the cells ask for and asks what going
// back in history needs asked. Typing in the composer leaves the list alone: the pane follows
// the project's turns and agent state, not its draft. Main thread.
class TranscriptView final : public QWidget {
public:
    static constexpr int initialHistoryLoadLimit = 15;

    TranscriptView(Binding<OpenProject> project, Binding<std::optional<std::string>> restoreCommitTitle, InputField::Services services,
        std::shared_ptr<UserDefaults> defaults, QWidget* parent = nullptr);
    ~TranscriptView() override;

    int historyLoadLimit() const { return m_historyLoadLimit; }
    // The turns shown and whether older ones exist, as the pane works them out now.
    HistoryEntries history() const;
    // A classic project with no turns yet whose edit stream has not brought its first content:
    // the pane shows a spinner and no composer until it has.
    bool isWaiting() const;
    const TranscriptListContent& listContent() const { return m_content; }
    TranscriptList* list() const { return m_list; }
    // The feedback sheet a footer's thumb opened, while it is open.
    ResponseFeedbackSheet* feedbackSheet() const { return m_feedbackSheet; }
    InputField* composer() const { return m_composer; }
    BusyIndicator* waitingIndicator() const { return m_waiting; }
    // Above the transcript of an existing agent project only.
    SessionPickerControl* sessionPicker() const { return m_sessionPicker; }
    NewSessionState newSessionState() const { return m_newSessionState->value(); }
    QMessageBox* newSessionAlert() const { return m_newSessionAlert; }
    // "Overwrite History?", while the project's send waits for the user's word.
    QMessageBox* overwriteHistoryAlert() const { return m_overwriteHistoryAlert; }
    // Over an empty transcript of a shared project, while it is shown.
    SharedProjectEmptyTranscriptView* sharedProjectPlaceholder() const { return m_sharedProjectPlaceholder; }
    // The progress line of a classic send, above the composer while the send reports one.
    QLabel* statusLabel() const { return m_statusLabel; }
    // The notices above the composer as the pane last gave them.
    const std::vector<InputField::DrawerContent>& drawers() const { return m_drawers; }
    // "Restore Previous Version", asked by a long press on a rollback control.
    QMessageBox* rollbackOptionsAlert() const { return m_rollbackOptionsAlert; }
    const std::optional<CommitID>& rollbackOptionsID() const { return m_rollbackOptionsID; }

    // The action handler every cell is given.
    void handle(const TranscriptAction& action);

private:
    // The turns as the list takes them: an agent project's unchanged turns are the same
    // objects as in the last refresh. Valid until the next call.
    struct SharedHistory {
        const AgentHistoryEntryCache::Entries& entries;
        bool hasMore = false;
    };
    SharedHistory sharedHistory() const;
    void showFeedbackSheet(const MessageID& messageID, ResponseFeedbackSentiment sentiment);
    void refresh();
    void refreshSessionPicker();
    void showNewSessionError();
    std::shared_ptr<ProjectState> projectState() const;
    std::vector<InputField::DrawerContent> makeDrawers();
    void refreshDrawers();
    void refreshOverwriteHistoryAlert();
    void overwriteHistoryAlertClosed(bool send);
    bool showsSharedProjectPlaceholder(bool historyIsEmpty) const;
    void scheduleClassicRefresh();
    // The session the view was made with while it lasts; none signed out.
    VorlixClient::Session* liveSession() const;
    // A classic project's edit stream while a window holds it.
    std::shared_ptr<EditorSocketConnection> editStream() const;
    void rollback(const CommitID& commitID, bool deleteLaterChanges);
    void showRollbackOptions(const CommitID& commitID);
    TranscriptProjectContext projectContext() const;
    TranscriptContext transcriptContext();

    Binding<OpenProject> m_project;
    Binding<std::optional<std::string>> m_restoreCommitTitle;
    InputField::Services m_services;
    int m_historyLoadLimit = initialHistoryLoadLimit;
    TranscriptListContent m_content;
    mutable AgentHistoryEntryCache m_agentHistory;
    // A classic project's turns, or none, as sharedHistory last made them.
    mutable AgentHistoryEntryCache::Entries m_otherHistory;
    TranscriptList* m_list;
    QPointer<ResponseFeedbackSheet> m_feedbackSheet;
    InputField* m_composer;
    BusyIndicator* m_waiting;
    // Shared with the picker's clone, which may finish after the pane has gone.
    std::shared_ptr<Observable<NewSessionState>> m_newSessionState = std::make_shared<Observable<NewSessionState>>();
    SessionPickerControl* m_sessionPicker = nullptr;
    std::optional<AgentProject::ID> m_sessionPickerProjectID;
    QMessageBox* m_newSessionAlert = nullptr;
    ObservableSubscription m_newSessionWatch;
    ObservableSubscription m_restoreTitleWatch;
    bool m_isDrawerRefreshPending = false;
    std::vector<InputField::DrawerContent> m_drawers;
    QPointer<QMessageBox> m_overwriteHistoryAlert;
    SharedProjectEmptyTranscriptView* m_sharedProjectPlaceholder = nullptr;
    QWidget* m_statusRow = nullptr;
    QLabel* m_statusLabel = nullptr;
    ProjectChangeWatch* m_watch;
    ObservableSubscription m_projectWatch;
    ObservableSubscription m_fontSizeWatch;
    std::unique_ptr<SessionStoreWatch> m_sessionWatch;
    bool m_isClassicRefreshPending = false;
    std::optional<CommitID> m_rollbackOptionsID;
    QMessageBox* m_rollbackOptionsAlert = nullptr;
};

} // namespace vorlix
