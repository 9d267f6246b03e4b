#pragma once

#include "App/Kit/AppSettingsTab.h"
#include "App/Kit/OpenProject.h"
#include "App/SimulatorSetup/SimulatorSetupEnvironment.h"
#include "App/State/ProjectWindowEnvironment.h"
#include "Base/Observation/Observable.h"
#include "SimulatorViews/SimulatorCanvas.h"
#include "Streaming/Viewer/RemoteSimulatorRenderer.h"
#include "UIShared/Bindings/Binding.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QPushButton;

namespace vorlix {

class AgentProjectController;
class BusyIndicator;
class SimulatorSetupForm;

// The project window's app-preview pane: by the kind of project, this machine's simulator
// setup, the project server's view of the project and its platforms, it shows the setup
// wizard, why no preview can be shown, a Run/Stop panel for this machine, or the live preview
// slots side by side. It reads what it shows from the window's values and their observed state
// and redraws once per turn of the event loop after any of them changed; the slots' own
// pictures never pass through it. Main thread.
class VorlixSimulatorView final : public QWidget {
public:
    enum class Content {
        nothing,
        setupForm,
        setupRequiredOnHost,
        noProjectFile,
        agentSlots,
        macPanel,
        previewNotAvailable,
        localSlots,
    };

    // What the choice of content depends on, read at one moment.
    struct Facts {
        enum class Kind { newProject, classic, agent, remote };
        Kind kind = Kind::newProject;
        // A state exists for the project and a window observes it.
        bool isObserved = false;
        // The project server's simulator state is known and reports setup incomplete.
        bool isServerSetupIncomplete = false;
        std::optional<bool> hasProjectFile;
        SupportedPlatforms platforms;
        bool isSetupComplete = false;
        bool hasEmbeddedController = false;
        bool hasSelectedTab = false;
    };
    static Content chooseContent(const Facts& facts);

    struct Inputs {
        Binding<OpenProject> project;
        std::function<std::shared_ptr<AgentProjectController>()> controller;
        std::shared_ptr<ProjectWindowEnvironment> environment;
        SimulatorSetupEnvironment setup;
        OpenSettingsAction openSettings {};
        // Turns a slot's simulator error into a bug report; none: no report is offered.
        SimulatorCanvas::ReportBug reportBug {};
        // Asks the project server to run a paused slot of an agent or remote project.
        std::function<void(const AgentProjectID&, const PreviewSlotID&)> activateAgentSlot {};
        // The stream the project client holds for a slot of an agent or remote project.
        std::function<std::shared_ptr<RemoteSimulatorRenderer>(const AgentProjectID&, const PreviewSlotID&)> remoteStream {};
        // Tells the project server that a slot hosted in this process drew its first picture.
        std::function<void(const AgentProjectID&, const PreviewSlotID&)> noteFirstFrame {};
    };

    explicit VorlixSimulatorView(Inputs inputs, QWidget* parent = nullptr);
    ~VorlixSimulatorView() override;

    Facts facts() const;
    Content content() const { return m_content; }
    // Draws what the inputs say now; the watches call it on the next turn of the loop.
    void refresh();

    // The slot widgets on show, in order, keyed by slot.
    const std::vector<std::pair<std::optional<PreviewSlotID>, QWidget*>>& slotWidgets() const { return m_slots; }
    SimulatorSetupForm* setupForm() const;
    QPushButton* macButton() const { return m_macButton; }
    BusyIndicator* macProgress() const { return m_macProgress; }
    QWidget* contentWidget() const { return m_contentWidget; }

private:
    void scheduleRefresh(bool rewatch);
    void rewatch();
    void replaceContent(Content content);
    void leaveLocalSlots();
    void buildMessage(Content content);
    void buildMacPanel();
    void refreshMacPanel();
    void refreshSlots();
    void refreshLocalSlot(const PreviewSlotID& id, QWidget*& widget);
    void refreshAgentSlot(const std::optional<PreviewSlotID>& id, QWidget*& widget);
    std::vector<std::optional<PreviewSlotID>> shownSlotIDs() const;
    std::shared_ptr<AgentProjectState> agentState() const;

    Inputs m_inputs;
    Content m_content = Content::nothing;
    bool m_hasContent = false;
    QHBoxLayout* m_layout = nullptr;
    QPointer<QWidget> m_contentWidget;
    QHBoxLayout* m_slotRow = nullptr;
    std::vector<std::pair<std::optional<PreviewSlotID>, QWidget*>> m_slots;
    // The group whose slots are on show here, told when they leave.
    std::shared_ptr<EmbeddedPreviewController> m_appearedGroup;
    QPushButton* m_macButton = nullptr;
    BusyIndicator* m_macProgress = nullptr;
    bool m_isRefreshQueued = false;
    bool m_needsRewatch = false;
    std::vector<ObservableSubscription> m_environmentWatches;
    std::vector<ObservableSubscription> m_watches;
};

} // namespace vorlix
