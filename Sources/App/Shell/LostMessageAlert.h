#pragma once

#include "App/Kit/OpenProject.h"
#include "UIShared/Bindings/Binding.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace vorlix {

class UserDefaults;

// A project window's word on a classic message whose send a quit cut short: when the window's
// classic project (on opening, and whenever the window turns to another) is among the sends
// still recorded as under way, the record is taken and the alert shown once. Nothing is taken
// while nobody is signed in, so the record waits for a signed-in opening. Main thread.
class LostMessageAlert final : public QObject {
public:
    static constexpr const char* title = "Message failed to send";
    static constexpr const char* message = "Vorlix was closed before the last AI message finished processing. Please ensure that Vorlix "
                                           "remains open until the AI response is complete.";

    LostMessageAlert(
        Binding<OpenProject> project, std::function<bool()> isEnabled, std::shared_ptr<UserDefaults> defaults, QWidget* window);
    ~LostMessageAlert() override;

    // The alert while it is shown.
    QMessageBox* alert() const { return m_alert; }

private:
    void check();

    Binding<OpenProject> m_project;
    std::function<bool()> m_isEnabled;
    std::shared_ptr<UserDefaults> m_defaults;
    QPointer<QWidget> m_window;
    std::optional<ClassicProjectID> m_checked;
    bool m_hasChecked = false;
    ObservableSubscription m_projectWatch;
    QPointer<QMessageBox> m_alert;
};

} // namespace vorlix
