#pragma once

#include "Base/Observation/Observable.h"
#include "Service/Session/VorlixClient.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace vorlix {

// Shows its content only while the service client has a session, built for that session, and
// "Not signed in" otherwise; it swaps the two the moment the client signs in or out. Views
// inside the content find the session with session(this). Main thread.
class SessionContent : public QWidget {
    Q_OBJECT
public:
    using Content = std::function<std::unique_ptr<QWidget>(VorlixClient::Session&)>;

    SessionContent(VorlixClient& client, Content content, QWidget* parent = nullptr);
    ~SessionContent() override;

    // The session of the nearest SessionContent around `view` (or `view` itself); none outside
    // any, or while it shows "Not signed in".
    static VorlixClient::Session* session(const QWidget* view);

    // What is shown now: the content, or the placeholder.
    QWidget* shown() const { return m_shown; }

private:
    void sessionDidChange(VorlixClient::Session* session);

    Content m_content;
    VorlixClient::Session* m_session = nullptr;
    QPointer<QWidget> m_shown;
    ObservableSubscription m_sessionWatch;
};

} // namespace vorlix
