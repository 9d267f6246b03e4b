/*
 * Keeps one child widget in the window, either the import view or a sign-in notice, and swaps it
 * as the session and services change. rebuild() makes the choice: the constructor calls it once,
 * the two observers call it while the window is visible, and showEvent calls it when hideEvent has
 * let the last child go. The three QPointers move together: m_shown holds the child, and one of
 * the other two tells which kind it is.
 */
#include "App/GitHub/GitHubImportWindow.h"

#include "App/SignIn/SessionPlaceholders.h"
#include "App/State/ProjectStateManager.h"

#include <QVBoxLayout>

namespace vorlix {

GitHubImportWindowContent::GitHubImportWindowContent(Environment environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
{
    setMinimumSize(720, 540);
    resize(defaultWidth, defaultHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_wasSignedIn = m_environment.client->session() != nullptr;
    m_sessionWatch = m_environment.client->sessionChanges().observe([this](VorlixClient::Session* session) {
        const bool signedIn = session != nullptr;
        const bool signedOut = m_wasSignedIn && !signedIn;
        // Updated before dismissWindow runs, so whatever that call sets off compares against the
        // new state: going from a session to null counts as signing out, a second null does not.
        m_wasSignedIn = signedIn;
        if (signedOut && m_environment.dismissWindow) {
            m_environment.dismissWindow();
            return;
        }
        if (isVisible())
            rebuild();
    });
    if (m_environment.servicesChanges)
        m_servicesWatch = m_environment.servicesChanges->observe([this](std::uint64_t) {
            if (isVisible())
                rebuild();
        });
    rebuild();
}

GitHubImportWindowContent::~GitHubImportWindowContent() = default;

void GitHubImportWindowContent::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The constructor has already built a child for the first showing, so this builds only after
    // hideEvent has cleared it.
    if (!m_shown)
        rebuild();
}

void GitHubImportWindowContent::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The next visit starts afresh; the view may be the one whose action closed the window.
    if (m_shown) {
        // Hidden at once, because deleteLater waits for the event loop.
        m_shown->hide();
        m_shown->deleteLater();
    }
    m_shown = nullptr;
    m_view = nullptr;
    m_signInRequired = nullptr;
}

void GitHubImportWindowContent::rebuild()
{
    VorlixClient::Session* session = m_environment.client->session();
    const auto manager = session && m_environment.projectStateManager ? m_environment.projectStateManager() : nullptr;
    const auto controller = manager ? manager->agentProjectController() : nullptr;
    // A view on show stays while a session and controller exist; rebuilding it on each
    // notification would lose the user's filter and chosen installation.
    if (m_view && controller && session)
        return;
    std::unique_ptr<QWidget> next;
    if (session && controller) {
        auto view = std::make_unique<GitHubImportView>(GitHubImportView::Environment {
            m_environment.client, controller, m_environment.gitHubAccountStore, m_environment.openProjectWindow, m_environment.dismissWindow });
        m_view = view.get();
        m_signInRequired = nullptr;
        next = std::move(view);
    } else {
        if (m_signInRequired)
            return;
        next = SessionPlaceholders::contentUnavailable(QStringLiteral("Sign In Required"), QStringLiteral("person.crop.circle.badge.questionmark"),
            QStringLiteral("Sign in to Vorlix before importing a repository."));
        next->setObjectName(QStringLiteral("sign-in-required"));
        m_signInRequired = next.get();
        m_view = nullptr;
    }
    QWidget* made = next.release();
    SessionPlaceholders::replaceChild(this, m_shown, made);
    m_shown = made;
}

} // namespace vorlix
