#include "App/SignIn/SessionRestoreView.h"

#include "Base/Async/LoggingFailure.h"
#include "Base/Core/Error.h"
#include "Service/Session/Session.h"
#include "Foundation/Utilities/DisplayDescription.h"
#include "UIShared/Controls/StandardButtons.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vorlix {

SessionRestoreView::SessionRestoreView(VorlixClient& client, Content content, QWidget* parent) : QWidget(parent), m_client(client)
{
    setObjectName(QStringLiteral("session-restore"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    std::unique_ptr<QWidget> made = content ? content() : nullptr;
    m_content = made ? made.release() : new QWidget();
    m_stack->addWidget(m_content);

    m_errorPanel = new QWidget(m_stack);
    m_errorPanel->setObjectName(QStringLiteral("restore-error"));
    const Theme theme(palette());
    auto* panel = new QVBoxLayout(m_errorPanel);
    panel->setSpacing(12);
    panel->setContentsMargins(Theme::wide, Theme::wide, Theme::wide, Theme::wide);
    panel->addStretch(1);
    auto* image = new QLabel(m_errorPanel);
    image->setPixmap(symbolPixmap(QStringLiteral("person.crop.circle.badge.exclamationmark.fill"), 40, theme.color(Theme::Role::SecondaryText), devicePixelRatioF()));
    image->setAlignment(Qt::AlignCenter);
    panel->addWidget(image);
    auto* header = new QLabel(QStringLiteral("Failed to restore session."), m_errorPanel);
    QFont headline = theme.font(Theme::TypeSize::Body);
    headline.setBold(true);
    header->setFont(headline);
    header->setAlignment(Qt::AlignCenter);
    header->setAccessibleName(header->text());
    panel->addWidget(header);
    m_errorDescription = new QLabel(m_errorPanel);
    m_errorDescription->setObjectName(QStringLiteral("restore-error-description"));
    m_errorDescription->setAlignment(Qt::AlignCenter);
    m_errorDescription->setWordWrap(true);
    QPalette secondary = m_errorDescription->palette();
    secondary.setColor(QPalette::WindowText, theme.color(Theme::Role::SecondaryText));
    m_errorDescription->setPalette(secondary);
    panel->addWidget(m_errorDescription);
    panel->addStretch(1);
    auto* retryButton = new QPushButton(QStringLiteral("Retry"), m_errorPanel);
    retryButton->setObjectName(QStringLiteral("retry-restore-button"));
    retryButton->setAccessibleName(retryButton->text());
    retryButton->setFont(headline);
    adaptiveProminentButtonStyle(retryButton);
    connect(retryButton, &QPushButton::clicked, this, [this] { retry(); });
    panel->addWidget(retryButton);
    auto* cancelButton = new CancelButton([this] { cancel(); }, m_errorPanel);
    cancelButton->setObjectName(QStringLiteral("cancel-restore-button"));
    cancelButton->setFont(headline);
    panel->addWidget(cancelButton);
    m_stack->addWidget(m_errorPanel);
    refresh();
}

SessionRestoreView::~SessionRestoreView() = default;

std::optional<std::string> SessionRestoreView::errorText() const
{
    if (!m_error)
        return std::nullopt;
    return displayDescription(m_error);
}

bool SessionRestoreView::isRestoring() const
{
    return (m_onScreen && !m_onScreen->isFinished()) || (m_retry && !m_retry->isFinished());
}

void SessionRestoreView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Once each time the view is put on screen (a show of the window it is in counts too).
    if (!event->spontaneous())
        m_onScreen = std::make_unique<TaskHandle>(this, [this](std::stop_token stop) { return restore(std::move(stop)); });
}

void SessionRestoreView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_onScreen.reset();
}

// The handle guarding this work ends it as soon as the view goes, so `this` is alive after
// every suspension below.
Task<> SessionRestoreView::restore(std::stop_token stop)
{
    if (m_client.session())
        co_return;
    try {
        co_await m_client.restoreSession(stop);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        m_error = std::current_exception();
        refresh();
        co_return;
    }
    VorlixClient::Session* session = m_client.session();
    if (!session)
        co_return;
    // Should the refresh fail, the list already held stays; the next refresh brings it up to date.
    co_await ignoringFailure(session->refreshProjects(stop));
}

void SessionRestoreView::retry()
{
    m_error = nullptr;
    refresh();
    m_retry = std::make_unique<TaskHandle>(this, [this](std::stop_token stop) { return restore(std::move(stop)); });
}

void SessionRestoreView::cancel()
{
    m_error = nullptr;
    refresh();
    m_client.clearStoredSession();
}

void SessionRestoreView::refresh()
{
    if (m_error) {
        m_errorDescription->setText(QString::fromStdString(displayDescription(m_error)));
        m_errorDescription->setAccessibleName(m_errorDescription->text());
        m_stack->setCurrentWidget(m_errorPanel);
    } else {
        m_stack->setCurrentWidget(m_content);
    }
}

} // namespace vorlix
