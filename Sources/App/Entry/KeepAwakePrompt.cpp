#include "App/Entry/KeepAwakePrompt.h"

#include "App/Settings/SettingsKeys.h"
#include "Service/Session/VorlixClient.h"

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
    presentedDidChange(m_isPresented.isPresented->value());
}

KeepAwakePrompt::~KeepAwakePrompt()
{
    delete m_alert.data();
}

void KeepAwakePrompt::presentedDidChange(bool presented)
{
    if (!presented) {
        if (m_alert)
            m_alert->close();
        return;
    }
    if (m_alert)
        return;
    QWidget* host = m_host ? m_host() : nullptr;
    auto* box = new QMessageBox(host);
    box->setObjectName(QStringLiteral("keep-awake-prompt"));
    box->setText(QStringLiteral("Keep this computer awake?"));
    box->setAccessibleName(box->text());
    box->setInformativeText(QStringLiteral(
        "Vorlix is hosting a remote session. Keep this computer awake so remote sessions stay reachable?\n\nThis can be changed later in Settings."));
    QAbstractButton* keep = box->addButton(QStringLiteral("Keep Awake"), QMessageBox::AcceptRole);
    QAbstractButton* notNow = box->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
    box->setDefaultButton(qobject_cast<QPushButton*>(keep));
    box->setEscapeButton(notNow);
    box->setWindowModality(host ? Qt::WindowModal : Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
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
    box->open();
}

} // namespace vorlix
