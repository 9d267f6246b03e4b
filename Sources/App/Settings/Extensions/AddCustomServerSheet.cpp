#include "App/Settings/Extensions/AddCustomServerSheet.h"

#include "App/Settings/Extensions/ExtensionsWidgets.h"
#include "Base/Async/Clock.h"
#include "UIShared/Theme/Theme.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorlix {

bool AddCustomServerSheet::isLoopbackHost(const QString& host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    if (host == QStringLiteral("::1"))
        return true;
    // 127.0.0.0/8, written as four decimal numbers.
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4 || parts.front() != QStringLiteral("127"))
        return false;
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok || value < 0 || value > 255 || part.isEmpty() || part.size() > 3)
            return false;
    }
    return true;
}

std::optional<QUrl> AddCustomServerSheet::serverURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("https"))
        return url;
    if (scheme == QStringLiteral("http") && isLoopbackHost(url.host()))
        return url;
    return std::nullopt;
}

AddCustomServerSheet::AddCustomServerSheet(std::function<void(UserMCPServer)> onAdd, QWidget* parent)
    : QDialog(parent)
    , m_onAdd(std::move(onAdd))
{
    setObjectName(QStringLiteral("custom-server-sheet"));
    setWindowTitle(QStringLiteral("Add Custom Server"));
    setMinimumSize(440, 200);
    auto* layout = new QVBoxLayout(this);
    auto* section = new QGroupBox(this);
    auto* form = new QFormLayout(section);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_name = new QLineEdit(section);
    m_name->setAccessibleName(QStringLiteral("Name"));
    form->addRow(QStringLiteral("Name"), m_name);
    m_url = new QLineEdit(section);
    m_url->setAccessibleName(QStringLiteral("URL"));
    form->addRow(QStringLiteral("URL"), m_url);
    m_transport = new QComboBox(section);
    m_transport->setAccessibleName(QStringLiteral("Transport"));
    m_transport->addItem(QStringLiteral("HTTP"), int(UserMCPServer::Transport::http));
    m_transport->addItem(QStringLiteral("SSE"), int(UserMCPServer::Transport::sse));
    form->addRow(QStringLiteral("Transport"), m_transport);
    layout->addWidget(section);
    auto* footer
        = new QLabel(QStringLiteral("Vorlix will run the OAuth flow when you add the server, if it requires authentication."), this);
    footer->setWordWrap(true);
    const Theme theme(palette());
    QPalette secondary = footer->palette();
    secondary.setColor(QPalette::WindowText, theme.color(Theme::Role::SecondaryText));
    footer->setPalette(secondary);
    layout->addWidget(footer);
    layout->addStretch(1);

    const SheetButtons buttons = addSheetButtons(layout, QStringLiteral("Add"), this);
    m_cancel = buttons.cancel;
    m_add = buttons.confirm;
    connect(m_add, &QPushButton::clicked, this, [this] { add(); });
    connect(m_name, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_url, &QLineEdit::textChanged, this, [this] { refresh(); });
    refresh();
}

void AddCustomServerSheet::refresh()
{
    m_add->setEnabled(!m_name->text().isEmpty() && serverURL(m_url->text()).has_value());
}

void AddCustomServerSheet::add()
{
    const auto url = serverURL(m_url->text());
    const std::string name = m_name->text().toStdString();
    if (!url || name.empty())
        return;
    UserMCPServer server;
    server.slug = UserMCPServer::makeSlug(name);
    server.displayName = name;
    server.transport = UserMCPServer::Transport(m_transport->currentData().toInt());
    server.url = *url;
    server.addedAt = Clock::current().wallNow();
    accept();
    if (m_onAdd)
        m_onAdd(std::move(server));
}

} // namespace vorlix
