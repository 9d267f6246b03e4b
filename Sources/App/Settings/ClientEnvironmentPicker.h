#pragma once

#include "Base/Observation/Observable.h"
#include "Service/Session/VorlixClient.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QComboBox;

namespace vorlix {

// Which deployment of the service the client talks to. Signed out, a choice applies at once;
// signed in, it waits for the user to agree to sign out, since a session belongs to one
// deployment (the client ends it when its environment changes).
class ClientEnvironmentPicker : public QWidget {
public:
    explicit ClientEnvironmentPicker(VorlixClient& client, QWidget* parent = nullptr);
    ~ClientEnvironmentPicker() override;

    static constexpr std::int64_t localPort = 3000;

    QComboBox* picker() const { return m_picker; }
    QMessageBox* confirmation() const { return m_confirmation; }

private:
    void choose(int index);
    void showEnvironmentInForce();

    VorlixClient& m_client;
    QComboBox* m_picker;
    QPointer<QMessageBox> m_confirmation;
    ObservableSubscription m_environmentWatch;
};

} // namespace vorlix
