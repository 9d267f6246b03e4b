/*
 * Builds two settings panes. The first ties one switch to a stored setting in both directions: a
 * toggle writes the setting and reports it to analytics, while a change of the setting moves the
 * switch silently. The second hands a builder function to a session-aware container, which
 * supplies the session that the account view needs.
 */
#include "App/Settings/RemoteSettingsPublicView.h"

#include "App/Deploy/AppStoreAccountView.h"

#include "App/Kit/SettingsKeys.h"
#include "App/Kit/SettingsPane.h"
#include "App/SignIn/SessionContent.h"
#include "Service/Analytics/Analytics.h"

#include <QCheckBox>
#include <QSignalBlocker>

namespace vorlix {

RemoteSettingsPublicView::RemoteSettingsPublicView(VorlixClient& client, std::shared_ptr<UserDefaults> defaults, QWidget* parent)
    : QWidget(parent)
    , m_client(client)
    , m_defaults(std::move(defaults))
{
    setObjectName(QStringLiteral("remote-settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pane = new SettingsPane(QStringLiteral("Remote"), QStringLiteral("Control how Vorlix works with Vorlix Remote."),
        QStringLiteral("antenna.radiowaves.left.and.right"), SettingsTint::green(), this);
    auto* form = pane->addSection({}, QStringLiteral("Prevent this computer from sleeping while Vorlix is open so it stays accessible from Vorlix Remote. "
                                                     "Your display can still turn off, and closing your laptop lid will still put the computer to sleep."));
    m_switch = new QCheckBox(QStringLiteral("Keep this computer awake"), pane);
    m_switch->setObjectName(QStringLiteral("keep-awake"));
    // Comes before the connection to toggled, so opening the pane counts neither as a change nor
    // as an analytics event.
    m_switch->setChecked(settingValue<SettingsKeys::KeepAwakeEnabled>(*m_defaults));
    form->addRow(m_switch);
    pane->finish();
    layout->addWidget(pane);
    // Changes made elsewhere (the home window's prompt) show here without being recorded again.
    m_watch = m_defaults->observe(SettingsKeys::KeepAwakeEnabled::key, [this](const auto&) {
        const QSignalBlocker quiet(m_switch);
        m_switch->setChecked(settingValue<SettingsKeys::KeepAwakeEnabled>(*m_defaults));
    });
    // The setting is written before the event is recorded. The write concerns the key observed
    // above, whose callback sets the switch to the value it already has, with signals blocked, so
    // the handler isn't entered again.
    connect(m_switch, &QCheckBox::toggled, this, [this](bool enabled) {
        // A toggle that lands on the stored value has nothing to write and must not be counted.
        if (enabled == settingValue<SettingsKeys::KeepAwakeEnabled>(*m_defaults))
            return;
        setSettingValue<SettingsKeys::KeepAwakeEnabled>(*m_defaults, enabled);
        m_client.analytics().trackKeepAwake(enabled);
    });
}

DeveloperAccountSettingsView::DeveloperAccountSettingsView(VorlixClient& client, Environment environment, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("developer-settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The builder captures the environment by value because it may run after this constructor has
    // returned. It receives the session by reference, and the account view is given a pointer to
    // that session, so the view must not be used beyond the session's life.
    layout->addWidget(new SessionContent(
        client,
        [environment](VorlixClient::Session& session) -> std::unique_ptr<QWidget> {
            // Made without a parent: the unique_ptr owns the pane until the caller takes it over.
            // The account view has the pane as its parent and goes away with it.
            auto pane = std::make_unique<SettingsPane>(QStringLiteral("Apple Developer Account"),
                QStringLiteral("Manage your Apple Developer Account."), QStringLiteral("hammer"), SettingsTint::accent());
            // Without a deploy state the pane consists of its header alone.
            if (environment.deployState) {
                pane->paneLayout()->addWidget(new AppStoreAccountView(
                    AppStoreAccountView::Environment { &session, environment.deployState, environment.openWindow, environment.openURL },
                    std::nullopt, pane.get()));
            }
            pane->finish();
            return pane;
        },
        this));
}

} // namespace vorlix
