#pragma once

#include "Base/Observation/Observable.h"
#include "Base/Settings/UserDefaults.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace vorlix {

class VorlixClient;

// The one-time question, when a remote client first connects, whether this computer should
// stay awake while it hosts remote sessions. Shown over the home window while `isPresented`
// is true; either answer marks it as shown, and "Keep Awake" turns keep-awake on (the
// application object then holds the sleep inhibitor) and reports the choice. Main thread.
class KeepAwakePrompt : public QObject {
public:
    struct Binding {
        const Observable<bool>* isPresented = nullptr;
        std::function<void(bool)> setPresented;
    };

    KeepAwakePrompt(VorlixClient& client, std::shared_ptr<UserDefaults> defaults, Binding isPresented, std::function<QWidget*()> host);
    ~KeepAwakePrompt() override;

    // The alert while it is on show.
    QMessageBox* alert() const { return m_alert; }

private:
    void presentedDidChange(bool presented);

    VorlixClient& m_client;
    std::shared_ptr<UserDefaults> m_defaults;
    Binding m_isPresented;
    std::function<QWidget*()> m_host;
    QPointer<QMessageBox> m_alert;
    ObservableSubscription m_watch;
};

} // namespace vorlix
