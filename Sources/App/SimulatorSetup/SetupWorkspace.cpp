/*
 * Funnels the wizard's destinations into one browser callback. A web address goes through
 * unchanged, any other address is swapped for the help page with the step as its fragment, and
 * openInBrowser has the last word on what may be passed on.
 */
#include "App/SimulatorSetup/SetupWorkspace.h"

#include <QDesktopServices>

#ifndef VORLIX_SIMULATOR_SETUP_HELP_URL
// A build that already defines this macro keeps its own address; this is the default.
#define VORLIX_SIMULATOR_SETUP_HELP_URL "https://vorlix.app/help/simulator-setup"
#endif

namespace vorlix {

const QString SetupWorkspace::appStoreURLString = QStringLiteral("macappstore://apps.apple.com/app/xcode/id497799835");
const QStringList SetupWorkspace::softwareUpdateSettingsURLStrings {
    QStringLiteral("x-apple.systempreferences:com.apple.Software-Update-Settings.extension"),
    QStringLiteral("x-apple.systempreferences:com.apple.preferences.softwareupdate"),
};
const QString SetupWorkspace::xcodeFallbackPath = QStringLiteral("/Applications/Xcode.app");
const QString SetupWorkspace::systemSettingsFallbackPath = QStringLiteral("/System/Applications/System Settings.app");

QUrl SetupWorkspace::defaultHelpPage()
{
    return QUrl(QStringLiteral(VORLIX_SIMULATOR_SETUP_HELP_URL));
}

SetupWorkspace::SetupWorkspace() : SetupWorkspace([](const QUrl& url) { return QDesktopServices::openUrl(url); }, defaultHelpPage())
{ }

SetupWorkspace::SetupWorkspace(Browser browser, QUrl helpPage) : m_browser(std::move(browser)), m_helpPage(std::move(helpPage))
{ }

QUrl SetupWorkspace::helpPage(SimulatorSetupManager::Step step) const
{
    QUrl page = m_helpPage;
    // Works on a copy, so m_helpPage keeps its own fragment; in the copy the step's name replaces
    // any fragment already there.
    page.setFragment(QString::fromUtf8(SimulatorSetupManager::rawValue(step)));
    return page;
}

bool SetupWorkspace::open(const QUrl& url, SimulatorSetupManager::Step step) const
{
    // QUrl stores schemes in lower case, so "HTTPS" matches as well. A file URL such as the one
    // for /Applications/Xcode.app fails both tests and becomes the help page.
    if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
        return openInBrowser(url);
    return openInBrowser(helpPage(step));
}

bool SetupWorkspace::openHelpPage() const
{
    return openInBrowser(m_helpPage);
}

bool SetupWorkspace::openInBrowser(const QUrl& url) const
{
    // Checked here as well as in open, because the help page comes from the build or the
    // constructor and could be anything. An empty callback yields false instead of throwing.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return false;
    return m_browser && m_browser(url);
}

} // namespace vorlix
