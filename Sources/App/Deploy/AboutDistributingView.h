#pragma once

#include "Service/Session/VorlixClient.h"

#include <QUrl>
#include <QWidget>

#include <functional>

class QPushButton;

namespace vorlix {

// "About Distributing": what publishing to TestFlight or the App Store requires, and a way to
// write to support about it. It reads only the service client's current session, which goes
// into the support mail when someone is signed in. Main thread.
class AboutDistributingView : public QWidget {
public:
    struct Environment {
        VorlixClient* client = nullptr;
        std::function<void()> dismiss {};
        std::function<void(const QUrl&)> openURL {};
    };

    static constexpr const char* title = "About Distributing";

    explicit AboutDistributingView(Environment environment, QWidget* parent = nullptr);

    QPushButton* backButton() const { return m_back; }
    QPushButton* contactUsButton() const { return m_contactUs; }
    QPushButton* programLink() const { return m_programLink; }

    void contactUs();

private:
    Environment m_environment;
    QPushButton* m_back = nullptr;
    QPushButton* m_contactUs = nullptr;
    QPushButton* m_programLink = nullptr;
};

} // namespace vorlix
