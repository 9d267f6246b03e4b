#include "App/Deploy/AboutDistributingView.h"

#include "App/Deploy/AppStoreConnectSite.h"
#include "App/Deploy/DeployViewParts.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorlix {

namespace {

constexpr int sectionSpacing = 16;
constexpr int textSpacing = 8;

QGroupBox* section(const QString& heading, const QString& text, QPushButton* action, QWidget* parent)
{
    auto* box = new QGroupBox(parent);
    auto* stack = new QVBoxLayout(box);
    stack->setSpacing(sectionSpacing);
    stack->setContentsMargins(Theme::standard, Theme::tight, Theme::standard, Theme::tight);
    auto* words = new QVBoxLayout;
    words->setSpacing(textSpacing);
    words->addWidget(DeployViewParts::headline(heading, box));
    words->addWidget(DeployViewParts::text(text, Theme::Role::SecondaryText, box));
    stack->addLayout(words);
    action->setParent(box);
    stack->addWidget(action, 0, Qt::AlignLeft);
    return box;
}

} // namespace

AboutDistributingView::AboutDistributingView(Environment environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
{
    setObjectName(QStringLiteral("about-distributing"));
    setWindowTitle(QString::fromLatin1(title));
    setAccessibleName(windowTitle());
    auto* layout = new QVBoxLayout(this);
    auto* toolbar = new QHBoxLayout;
    m_back = new QPushButton(QStringLiteral("Back"), this);
    m_back->setObjectName(QStringLiteral("back"));
    toolbar->addWidget(m_back);
    auto* heading = DeployViewParts::headline(QString::fromLatin1(title), this);
    heading->setAlignment(Qt::AlignCenter);
    toolbar->addWidget(heading, 1);
    // Balances the back button so the title sits in the middle.
    toolbar->addSpacing(m_back->sizeHint().width());
    layout->addLayout(toolbar);

    m_programLink = DeployViewParts::linkButton(QStringLiteral("Learn about Apple Developer Program"), {}, this);
    m_programLink->setObjectName(QStringLiteral("learn-about-program"));
    layout->addWidget(section(QStringLiteral("Apple Developer Account"),
        QStringLiteral(
            "A paid Apple Developer Account is required to publish apps to TestFlight or the App Store. The program costs $99/year."),
        m_programLink, this));
    m_contactUs = DeployViewParts::linkButton(QStringLiteral("Contact Us"), {}, this);
    m_contactUs->setObjectName(QStringLiteral("contact-us"));
    layout->addWidget(section(QStringLiteral("Need More Help?"),
        QStringLiteral(
            "If you have questions about distributing your app or need assistance with the process, our support team is here to help "
            "you."),
        m_contactUs, this));
    layout->addStretch(1);

    connect(m_back, &QPushButton::clicked, this, [this] {
        if (m_environment.dismiss)
            m_environment.dismiss();
    });
    connect(m_programLink, &QPushButton::clicked, this, [this] {
        // A configured address that is not one opens nothing.
        const QUrl page = AppStoreConnectSite::developerPage(QStringLiteral("/programs/"));
        if (page.isValid() && !page.host().isEmpty() && m_environment.openURL)
            m_environment.openURL(page);
    });
    connect(m_contactUs, &QPushButton::clicked, this, [this] { contactUs(); });
}

void AboutDistributingView::contactUs()
{
    const VorlixClient::Session* session = m_environment.client ? m_environment.client->session() : nullptr;
    if (auto url = VorlixClient::supportEmailURL(session, "Distribution Help"); url && m_environment.openURL)
        m_environment.openURL(*url);
}

} // namespace vorlix
