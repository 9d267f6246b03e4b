#pragma once

#include "Base/Settings/UserDefaults.h"
#include "Service/Session/VorlixClient.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class QCheckBox;

namespace vorlix {

// The "Remote" pane: whether the machine is kept from idle sleep while the application runs,
// so that remote devices keep reaching it. The switch only writes the setting (the application
// object holds the inhibitor); every change the user makes is recorded for analytics.
class RemoteSettingsPublicView : public QWidget {
public:
    RemoteSettingsPublicView(VorlixClient& client, std::shared_ptr<UserDefaults> defaults, QWidget* parent = nullptr);

    QCheckBox* keepAwakeSwitch() const { return m_switch; }

private:
    VorlixClient& m_client;
    std::shared_ptr<UserDefaults> m_defaults;
    QCheckBox* m_switch;
    std::optional<UserDefaults::Observation> m_watch;
};

class DeployState;

// The "Developer" pane: while signed in, the header over the developer account's section;
// signed out, only the "Not signed in" placeholder.
class DeveloperAccountSettingsView : public QWidget {
public:
    struct Environment {
        DeployState* deployState = nullptr;
        std::function<void(std::string_view)> openWindow {};
        std::function<void(const QUrl&)> openURL {};
    };

    DeveloperAccountSettingsView(VorlixClient& client, Environment environment, QWidget* parent = nullptr);
};

} // namespace vorlix
