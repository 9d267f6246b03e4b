#include "App/Settings/ClientEnvironmentPicker.h"
#include "UIShared/Views/Alert.h"

#include <QComboBox>
#include <QFormLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>

#include <array>

namespace vorlix {

namespace {

std::array<VorlixClient::Environment, 3> options()
{
    return { VorlixClient::Environment::production, VorlixClient::Environment::staging,
        VorlixClient::Environment::makeLocal(ClientEnvironmentPicker::localPort) };
}

} // namespace

ClientEnvironmentPicker::ClientEnvironmentPicker(VorlixClient& client, QWidget* parent)
    : QWidget(parent)
    , m_client(client)
    , m_picker(new QComboBox(this))
{
    auto* form = new QFormLayout(this);
    m_picker->setObjectName(QStringLiteral("environment-picker"));
    m_picker->setAccessibleName(QStringLiteral("Environment"));
    m_picker->addItems({ QStringLiteral("Production"), QStringLiteral("Staging"), QStringLiteral("Local") });
    form->addRow(QStringLiteral("Environment"), m_picker);
    connect(m_picker, &QComboBox::activated, this, [this](int index) { choose(index); });
    m_environmentWatch = m_client.environmentChanges().observe([this](const VorlixClient::Environment&) { showEnvironmentInForce(); });
    showEnvironmentInForce();
}

ClientEnvironmentPicker::~ClientEnvironmentPicker() = default;

void ClientEnvironmentPicker::showEnvironmentInForce()
{
    const QSignalBlocker quiet(m_picker);
    const auto all = options();
    for (std::size_t index = 0; index < all.size(); ++index) {
        if (all[index] == m_client.environment())
            m_picker->setCurrentIndex(int(index));
    }
}

void ClientEnvironmentPicker::choose(int index)
{
    const auto all = options();
    if (index < 0 || std::size_t(index) >= all.size())
        return;
    const VorlixClient::Environment chosen = all[std::size_t(index)];
    if (chosen == m_client.environment())
        return;
    if (!m_client.session()) {
        m_client.setEnvironment(chosen);
        return;
    }
    const auto alert = makeAlert(this,
        AlertContent { .objectName = QStringLiteral("environment-confirmation"),
            .icon = QMessageBox::Warning,
            .windowTitle = QStringLiteral("Environment"),
            .text = QStringLiteral("Changing the server requires signing out."),
            .buttons = { { QStringLiteral("Sign Out"), QMessageBox::DestructiveRole }, { QStringLiteral("Cancel"), QMessageBox::RejectRole } },
            .modality = Qt::WindowModal,
            .lifetime = AlertContent::Lifetime::deletedOnClose });
    auto* dialog = alert.box;
    auto* signOut = alert.buttons[0];
    connect(dialog, &QMessageBox::buttonClicked, this, [this, signOut, chosen](QAbstractButton* button) {
        // Setting the environment is what ends the session.
        if (button == signOut)
            m_client.setEnvironment(chosen);
    });
    // However the question closes, the picker shows what is in force.
    connect(dialog, &QMessageBox::finished, this, [this] { showEnvironmentInForce(); });
    m_confirmation = dialog;
    dialog->open();
}

} // namespace vorlix
