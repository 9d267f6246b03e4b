/*
 * Turns an observed flag into a message box, and the box's answer into settings and a cleared
 * flag. A true value opens the box and a false one closes it, both through presentedDidChange; the
 * answer comes back later through the box's finished signal.
 */
#include "App/Entry/KeepAwakePrompt.h"

#include "App/Kit/SettingsKeys.h"
#include "Service/Session/VorlixClient.h"
#include "UIShared/Views/Alert.h"

#include <QAbstractButton>
#include <QPushButton>

namespace vorlix {

KeepAwakePrompt::KeepAwakePrompt(VorlixClient& client, std::shared_ptr<UserDefaults> defaults, Binding isPresented, std::function<QWidget*()> host)
    : m_client(client)
    , m_defaults(std::move(defaults))
    , m_isPresented(std::move(isPresented))
    , m_host(std::move(host))
{
    m_watch = m_isPresented.isPresented->observe([this](bool presented) { presentedDidChange(presented); });
    // The flag may already be true at construction, so its present value is applied too.
    presentedDidChange(m_isPresented.isPresented->value());
}

KeepAwakePrompt::~KeepAwakePrompt()
{
    // The pointer is null once the box has deleted itself, and deleting null does nothing.
    delete m_alert.data();
}

void KeepAwakePrompt::presentedDidChange(bool presented)
{
    if (!presented) {
        // Closing an open box this way also emits finished, so a flag cleared from outside counts
        // as an answer other than "Keep Awake".
        if (m_alert)
            m_alert->close();
        return;
    }
    if (m_alert)
        return;
    // Asked for at each showing, as the window may come and go. Without one the box blocks the
    // whole application instead of a single window.
    QWidget* host = m_host ? m_host() : nullptr;
    const auto alert = makeAlert(host,
        AlertContent { .objectName = QStringLiteral("keep-awake-prompt"),
            .text = QStringLiteral("Keep this computer awake?"),
            .informativeText = QStringLiteral(
                "Vorlix is hosting a remote session. Keep this computer awake so remote sessions stay reachable?\n\nThis can be changed later in Settings."),
            .accessibleName = QStringLiteral("Keep this computer awake?"),
            .buttons = { { QStringLiteral("Keep Awake"), QMessageBox::AcceptRole }, { QStringLiteral("Not Now"), QMessageBox::RejectRole } },
            .defaultButton = 0,
            .escapeButton = 1,
            .modality = host ? Qt::WindowModal : Qt::ApplicationModal,
            .lifetime = AlertContent::Lifetime::deletedOnClose });
    auto* box = alert.box;
    QAbstractButton* keep = alert.buttons[0];
    connect(box, &QMessageBox::finished, this, [this, box, keep] {
        const bool kept = box->clickedButton() == keep;
        // Any way of closing it is an answer: the question is not asked again.
        setSettingValue<SettingsKeys::HasShownKeepAwakePrompt>(*m_defaults, true);
        if (kept) {
            setSettingValue<SettingsKeys::KeepAwakeEnabled>(*m_defaults, true);
            m_client.analytics().trackKeepAwake(true);
        }
        if (m_isPresented.setPresented)
            m_isPresented.setPresented(false);
    });
    m_alert = box;
    // Returns at once, without waiting for the answer.
    box->open();
}

} // namespace vorlix
