/*
 * Displays the email of the current session and offers account deletion and sign-out. The clicks
 * are only passed on to the callbacks given at construction; nothing is deleted or signed out
 * here. Each session change runs refresh(), which sets the text and both buttons together.
 */
#include "App/Settings/AccountSettingsView.h"

#include "App/Kit/SettingsPane.h"
#include "Service/Session/Session.h"
#include "UIShared/Controls/SettingsButtonBar.h"

#include <QLabel>
#include <QPushButton>

namespace vorlix {

AccountSettingsView::AccountSettingsView(VorlixClient& client, Requests requests, QWidget* parent)
    : QWidget(parent)
    , m_client(client)
{
    setObjectName(QStringLiteral("account-settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* section = new QGroupBox(QStringLiteral("Account"), this);
    auto* form = new QFormLayout(section);
    m_email = new QLabel(section);
    m_email->setObjectName(QStringLiteral("account-email"));
    // Plain text keeps QLabel from interpreting an address as markup.
    m_email->setTextFormat(Qt::PlainText);
    m_email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QStringLiteral("Email"), m_email);
    auto* buttons = new SettingsButtonBar(Qt::AlignJustify);
    m_delete = new QPushButton(QStringLiteral("Delete Account…"), section);
    m_delete->setObjectName(QStringLiteral("delete-account"));
    m_signOut = new QPushButton(QStringLiteral("Sign Out"), section);
    m_signOut->setObjectName(QStringLiteral("sign-out"));
    buttons->addWidget(m_delete);
    buttons->addStretch(1);
    buttons->addWidget(m_signOut);
    form->addRow(buttons);
    layout->addWidget(section);
    layout->addStretch(1);
    // The callbacks are copied into the lambdas, so they live as long as the connections. An empty
    // one is skipped, since calling an empty std::function throws.
    connect(m_delete, &QPushButton::clicked, this, [requests] {
        if (requests.showDeletion)
            requests.showDeletion();
    });
    connect(m_signOut, &QPushButton::clicked, this, [requests] {
        if (requests.showSignOutAlert)
            requests.showSignOutAlert();
    });
    m_sessionWatch = m_client.sessionChanges().observe([this](VorlixClient::Session*) { refresh(); });
    // Fills the pane for the session that exists now, without waiting for a change.
    refresh();
}

QString AccountSettingsView::shownEmail() const
{
    return m_email->text();
}

void AccountSettingsView::refresh()
{
    const auto* session = m_client.session();
    // With no session the label reads "None", which shownEmail() then returns too, and both
    // buttons are disabled.
    m_email->setText(session ? QString::fromStdString(session->user().email) : QStringLiteral("None"));
    m_delete->setEnabled(session != nullptr);
    m_signOut->setEnabled(session != nullptr);
}

} // namespace vorlix
