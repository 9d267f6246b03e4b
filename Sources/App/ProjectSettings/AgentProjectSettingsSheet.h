#pragma once

#include "App/Icons/AgentProjectSettingsView.h"
#include "App/Kit/OpenProject.h"
#include "Base/Observation/Observable.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QWidget;

namespace vorlix {

class AgentProjectController;

// The project window's sheet of an agent project's own settings, its app icon: shown while its
// flag is true, and closing it, by its close button or by Escape, writes false. A project that
// is not served by a project server has no such settings: the flag then goes back at once and
// nothing is shown. Main thread.
class AgentProjectSettingsSheet final : public QObject {
public:
    struct Inputs {
        OpenProject project;
        // The window's controller; a remote project is served by the one it resolves to.
        std::shared_ptr<AgentProjectController> controller;
    };
    using InputsProvider = std::function<Inputs()>;

    AgentProjectSettingsSheet(QWidget* window, Observable<bool>& isPresented, InputsProvider inputs);
    ~AgentProjectSettingsSheet() override;

    QDialog* dialog() const { return m_dialog; }
    AgentProjectSettingsView* view() const { return m_view; }

private:
    void present();
    void dismiss();

    QPointer<QWidget> m_window;
    Observable<bool>& m_isPresented;
    InputsProvider m_inputs;
    QPointer<QDialog> m_dialog;
    QPointer<AgentProjectSettingsView> m_view;
    ObservableSubscription m_watch;
};

} // namespace vorlix
