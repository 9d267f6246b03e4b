#pragma once

#include "ProjectProtocol/SimulatorSetup/SimulatorSetupManager.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace vorlix {

// Where the setup wizard sends the user. The places a Mac would open (Xcode's App Store page,
// System Settings' Software Update pane, Xcode itself) have no counterpart here, so each opens
// the help page of the step in the browser instead; the help page itself opens as it is. Only
// http(s) addresses ever reach the browser.
class SetupWorkspace {
public:
    // Opens one address in the browser; false when it could not.
    using Browser = std::function<bool(const QUrl& url)>;

    static const QString appStoreURLString;
    static const QStringList softwareUpdateSettingsURLStrings;
    static const QString xcodeFallbackPath;
    static const QString systemSettingsFallbackPath;
    // The help page for simulator setup, a setting of the build.
    static QUrl defaultHelpPage();

    SetupWorkspace();
    SetupWorkspace(Browser browser, QUrl helpPage);

    const QUrl& helpPage() const { return m_helpPage; }
    // The help page at the part about one step.
    QUrl helpPage(SimulatorSetupManager::Step step) const;
    // Opens `url` as the wizard asks for the step on show: web addresses as they are, the
    // Mac's own places through the step's help page.
    bool open(const QUrl& url, SimulatorSetupManager::Step step) const;
    bool openHelpPage() const;

private:
    bool openInBrowser(const QUrl& url) const;

    Browser m_browser;
    QUrl m_helpPage;
};

} // namespace vorlix
