#pragma once

#include "App/Kit/OpenProject.h"
#include "ProjectClient/Controller/SessionRow.h"
#include "Service/Records/ProjectReference.h"
#include "Service/Session/VorlixClient.h"
#include "UIShared/Bindings/Binding.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace vorlix {

class AgentProjectController;
class AppStateManager;
class BusyIndicator;
class ControlBarHoverButton;
class PopoverPickerRowButton;
class ProjectStateManager;

// Whether a new sibling project is being made, and why the last attempt failed. The picker
// only sets the error; its owner shows it and clears it.
struct NewSessionState {
    bool isStarting = false;
    std::optional<std::string> error;
    bool operator==(const NewSessionState&) const = default;
};

// The bar above an agent project's transcript: the current session's title, opening a popover
// of the project's sessions. A project imported from GitHub has its sibling clones as sessions,
// a new one being a new clone, and offers the pull-request and default-branch actions, which go
// to the agent as ordinary messages; any other project has its conversations. Everything is
// read afresh from the controller of the window's reference. Main thread.
class SessionPickerControl final : public QWidget {
public:
    struct Services {
        std::shared_ptr<ProjectStateManager> stateManager;
        AppStateManager* appStateManager = nullptr;
        VorlixClient::Session* session = nullptr;
        // Opens a web page in the user's browser; only http(s) addresses reach it.
        std::function<void(const QUrl&)> openURL;
    };

    // An action row of the popover.
    struct ActionRow {
        std::string title;
        std::string systemImage;
        bool isDisabled = false;
        bool operator==(const ActionRow&) const = default;
    };
    // The merge-or-pull row, with the choice it was built with.
    struct BranchRow {
        ActionRow row;
        bool isMerge = false;
        std::string branch;
        bool operator==(const BranchRow&) const = default;
    };
    // What the bar and its popover show now.
    struct Model {
        bool isGitHubBacked = false;
        std::string title;
        ActionRow newSession;
        std::vector<SessionRow> rows;
        std::optional<ActionRow> pullRequest;
        std::optional<QUrl> pullRequestURL;
        std::optional<BranchRow> branchUpdate;
    };

    SessionPickerControl(AgentProject::ID projectID, ProjectReference ref, Binding<OpenProject> project, Binding<NewSessionState> newSessionState,
        Services services, QWidget* parent = nullptr);
    ~SessionPickerControl() override;

    // The first active row's name, else "New Session" or "New Conversation".
    static std::string title(const std::vector<SessionRow>& rows, bool isGitHubBacked);
    static Model makeModel(const AgentProject::ID& projectID, const AgentProjectController* controller, const NewSessionState& newSessionState);
    Model model() const;
    void refresh();

    ControlBarHoverButton* trigger() const { return m_trigger; }
    QString titleText() const;
    BusyIndicator* progress() const { return m_progress; }
    bool isShowingPopover() const { return m_popover != nullptr; }
    void togglePopover();
    // The open popover's buttons; none while it is closed.
    std::vector<PopoverPickerRowButton*> popoverRows() const;
    bool popoverHasDivider() const;

    // The popover's actions; each closes the popover first.
    void newSession();
    void choose(const SessionRow& row);
    void pullRequestAction();
    void branchUpdateAction(const BranchRow& row);

private:
    std::shared_ptr<AgentProjectController> controller() const;
    QWidget* makePopover();
    void closePopover();
    void sendAgentAction(const std::string& text);
    void moveTo(const AgentProject::ID& projectID, bool focusPrompt);

    AgentProject::ID m_projectID;
    ProjectReference m_ref;
    Binding<OpenProject> m_project;
    Binding<NewSessionState> m_newSessionState;
    Services m_services;
    ControlBarHoverButton* m_trigger;
    QLabel* m_title;
    BusyIndicator* m_progress;
    QPointer<QWidget> m_popover;
    ObservableSubscription m_stateWatch;
};

} // namespace vorlix
