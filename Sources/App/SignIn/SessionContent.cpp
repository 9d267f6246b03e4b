#include "App/SignIn/SessionContent.h"

#include "App/SignIn/SessionPlaceholders.h"

namespace vorlix {

SessionContent::SessionContent(VorlixClient& client, Content content, QWidget* parent) : QWidget(parent), m_content(std::move(content))
{
    m_sessionWatch = client.sessionChanges().observe([this](VorlixClient::Session* session) { sessionDidChange(session); });
    sessionDidChange(client.session());
}

SessionContent::~SessionContent() = default;

VorlixClient::Session* SessionContent::session(const QWidget* view)
{
    for (const QWidget* current = view; current; current = current->parentWidget())
        if (const auto* container = qobject_cast<const SessionContent*>(current))
            return container->m_session;
    return nullptr;
}

void SessionContent::sessionDidChange(VorlixClient::Session* session)
{
    if (m_shown && session == m_session)
        return;
    m_session = session;
    std::unique_ptr<QWidget> next = session ? m_content(*session) : nullptr;
    if (!next)
        next = SessionPlaceholders::contentUnavailable(QStringLiteral("Not signed in"), QStringLiteral("person.slash"));
    QWidget* made = next.release();
    SessionPlaceholders::replaceChild(this, m_shown, made);
    m_shown = made;
}

} // namespace vorlix
