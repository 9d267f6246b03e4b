#pragma once

#include "App/Kit/OpenProject.h"
#include "App/Navigation/BidirectionalNavigationState.h"
#include "App/ProjectSettings/ProjectSettingsTab.h"
#include "Base/Async/Clock.h"
#include "Base/Observation/Observable.h"
#include "Service/Session/Session.h"
#include "UIShared/Bindings/Binding.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <string>
#include <string_view>

#include <memory>
#include <optional>

namespace vorlix {

class AgentProjectController;
class DeployState;
class DistributeProjectSettingsView;
class EditorSocketConnection;
class MacProjectSettingsView;

// The project window's settings sheet: shown while its flag is true (closing it writes false),
// holding the classic project's settings window, the distribution page of an agent project, or
// nothing where there is no project to set (a new project, a classic project without its edit
// stream or missing from the session). Main thread.
class ProjectSettingsSheet : public QObject {
    Q_OBJECT
public:
    using Navigation = BidirectionalNavigationState<ProjectSettingsTab>;
    enum class Content { none, classic, agent };

    struct Inputs {
        OpenProject project;
        std::shared_ptr<EditorSocketConnection> socketConnection;
        VorlixClient::Session* session = nullptr;
        std::optional<Binding<Navigation>> navigationState;
        // The distribution page's: without a deploy state it shows its heading alone.
        DeployState* deployState = nullptr;
        VorlixClient* client = nullptr;
        std::shared_ptr<AgentProjectController> controller {};
        std::function<void(std::string_view)> openWindow {};
        std::function<void(const QUrl&)> openURL {};
        std::function<void(std::string)> onFixit {};
    };
    using InputsProvider = std::function<Inputs()>;

    ProjectSettingsSheet(QWidget* window, Observable<bool>& isPresented, InputsProvider inputs, Clock& clock = Clock::current());
    ~ProjectSettingsSheet() override;

    // What the sheet holds for these inputs.
    static Content content(const Inputs& inputs);

    QDialog* dialog() const { return m_dialog; }
    MacProjectSettingsView* classicWindow() const;
    // The agent project's distribution page while the sheet shows one.
    DistributeProjectSettingsView* agentDistributePage() const;

private:
    void present();
    void dismiss();

    QPointer<QWidget> m_window;
    Observable<bool>& m_isPresented;
    InputsProvider m_inputs;
    Clock* m_clock;
    QPointer<QDialog> m_dialog;
    QPointer<QWidget> m_classic;
    QPointer<QWidget> m_agentPage;
    ObservableSubscription m_watch;
};

} // namespace vorlix
