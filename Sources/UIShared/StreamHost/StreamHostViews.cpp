#include "UIShared/StreamHost/StreamHostViews.h"

#include "Service/Streams/EditorSocketConnection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorlix {

namespace {

QLabel* makeDot(const QString& color, QWidget* parent)
{
    auto* dot = new QLabel(parent);
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 4px;").arg(color));
    return dot;
}

const QString green = QStringLiteral("#34c759");
const QString tertiary = QStringLiteral("rgba(128, 128, 128, 0.5)");

} // namespace

StreamHostStatus::StreamHostStatus(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_connectedDot = makeDot(green, this);
    m_connectedDot->setObjectName("connectedDot");
    m_connectedDot->setToolTip(tr("Streaming connected"));
    m_spinner = new QProgressBar(this);
    m_spinner->setObjectName("spinner");
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setToolTip(tr("Streaming connected"));
    m_disconnected = new QWidget(this);
    auto* row = new QHBoxLayout(m_disconnected);
    row->setContentsMargins(0, 0, 0, 0);
    m_reconnect = new QPushButton(tr("Reconnect"), m_disconnected);
    m_reconnect->setObjectName("reconnectButton");
    m_reconnect->setAttribute(Qt::WA_MacSmallSize);
    m_disconnectedDot = makeDot(tertiary, m_disconnected);
    m_disconnectedDot->setObjectName("disconnectedDot");
    m_disconnectedDot->setToolTip(tr("Streaming disconnected"));
    row->addWidget(m_reconnect, 0, Qt::AlignVCenter);
    row->addWidget(m_disconnectedDot, 0, Qt::AlignVCenter);
    layout->addWidget(m_connectedDot);
    layout->addWidget(m_spinner);
    layout->addWidget(m_disconnected);
    QObject::connect(m_reconnect, &QPushButton::clicked, this, [this] {
        if (m_host)
            m_host->connect();
    });
    refresh();
}

StreamHostStatus::~StreamHostStatus() = default;

void StreamHostStatus::setHost(EditorSocketConnection* host)
{
    m_subscriptions.clear();
    m_host = host;
    if (m_host)
        m_subscriptions.push_back(m_host->connectionState().observe([this](const auto&) { refresh(); }));
    refresh();
}

void StreamHostStatus::refresh()
{
    const auto state = m_host ? m_host->connectionState().value() : ServerConnectionState::disconnected;
    const bool connecting = state == ServerConnectionState::connecting || state == ServerConnectionState::reconnecting;
    m_connectedDot->setVisible(state == ServerConnectionState::connected);
    m_spinner->setVisible(connecting);
    m_disconnected->setVisible(state == ServerConnectionState::disconnected);
    m_reconnect->setVisible(m_host != nullptr);
}

StreamHostParticipantsView::StreamHostParticipantsView(QWidget* parent) : QWidget(parent)
{
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
}

StreamHostParticipantsView::~StreamHostParticipantsView() = default;

void StreamHostParticipantsView::setHost(EditorSocketConnection* host)
{
    m_subscriptions.clear();
    m_host = host;
    if (m_host) {
        const auto redraw = [this](const auto&) { refresh(); };
        m_subscriptions.push_back(m_host->connectedViewers().observe(redraw));
        m_subscriptions.push_back(m_host->connectedEditors().observe(redraw));
        m_subscriptions.push_back(m_host->connectionID().observe(redraw));
    }
    refresh();
}

void StreamHostParticipantsView::refresh()
{
    while (auto* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!m_host)
        return;
    const auto& own = m_host->connectionID().value();
    const auto section = [&](const QString& role, const std::vector<EditorSocketConnection::ConnectedParticipant>& participants) {
        for (const auto& participant : participants) {
            if (own && *own == participant.id)
                continue;
            auto* row = new QWidget(this);
            row->setObjectName("participantRow");
            row->setProperty("participantID", QString::fromStdString(participant.id));
            row->setProperty("role", role);
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(new QLabel(QString::fromStdString(participant.name), row), 0, Qt::AlignVCenter);
            layout->addStretch(1);
            auto* roleLabel = new QLabel(role, row);
            QFont caption = roleLabel->font();
            caption.setPointSizeF(caption.pointSizeF() * 0.85);
            roleLabel->setFont(caption);
            roleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(tertiary));
            layout->addWidget(roleLabel, 0, Qt::AlignVCenter);
            layout->addWidget(makeDot(green, row), 0, Qt::AlignVCenter);
            m_rows->addWidget(row);
        }
    };
    section(QStringLiteral("Mirroring"), m_host->connectedViewers().value());
    section(QStringLiteral("Editing"), m_host->connectedEditors().value());
}

} // namespace vorlix
