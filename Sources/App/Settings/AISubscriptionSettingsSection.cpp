/*
 * Shows the login state of one agent and lets the user sign in, sign out and choose whether the
 * subscription is used. The widgets are built once; afterwards state changes go into the member
 * flags and render() brings the widgets in line with them. signIn() and signOut() set a busy flag
 * and start a detached static coroutine, which writes the settings and then updates the section if
 * it still exists. The switch itself has no member copy: its value is read from the defaults at
 * each render.
 */
#include "App/Settings/AISubscriptionSettingsSection.h"

#include "AI/ClaudeCode/ClaudeCodeAuth.h"
#include "AI/Codex/CodexAuth.h"
#include "AI/Model/AIModel.h"
#include "AI/Model/DefaultAgentModelPreference.h"
#include "Base/Async/Detach.h"
#include "Base/Logging/Logger.h"
#include "Service/Session/Session.h"
#include "Foundation/Settings/BringYourOwnKeySettings.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorlix {

namespace {

const Logger& sectionLogger()
{
    static const Logger instance("app.vorlix.vorlix", "AISubscriptionSettingsSection");
    return instance;
}

// Anything other than claudeCode is taken as Codex here and in the helpers below, so a further
// agent would need its own branch in each of them.
bool isSignedIn(AIAgent agent)
{
    return agent == AIAgent::claudeCode ? AgentAuth::hasClaudeCodeAuth() : AgentAuth::hasCodexAuth();
}

std::optional<std::string> accountEmail(AIAgent agent)
{
    return agent == AIAgent::claudeCode ? AgentAuth::claudeCodeAccountEmail() : AgentAuth::codexAccountEmail();
}

void setUseSubscription(AIAgent agent, UserDefaults& defaults, bool value)
{
    if (agent == AIAgent::claudeCode)
        setSettingValue<ClaudeCodeBringYourOwnKeySetting>(defaults, value);
    else
        setSettingValue<CodexBringYourOwnKeySetting>(defaults, value);
}

AIAgent otherAgent(AIAgent agent)
{
    return agent == AIAgent::claudeCode ? AIAgent::codex : AIAgent::claudeCode;
}

QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Works on a copy of the label's palette and replaces the WindowText colour alone, so the
    // other roles stay as they were.
    QPalette secondary = label->palette();
    secondary.setColor(QPalette::WindowText, Theme(parent->palette()).color(Theme::Role::SecondaryText));
    label->setPalette(secondary);
    return label;
}

} // namespace

QString AISubscriptionSettingsSection::productWord(AIAgent agent)
{
    return QString::fromStdString(providerName(agent));
}

QString AISubscriptionSettingsSection::header(AIAgent agent)
{
    return QString::fromStdString(displayName(agent));
}

AISubscriptionSettingsSection::AISubscriptionSettingsSection(
    AIAgent agent, VorlixClient& client, std::shared_ptr<UserDefaults> defaults, QWidget* parent)
    : QWidget(parent)
    , m_agent(agent)
    , m_client(client)
    , m_defaults(std::move(defaults))
{
    setObjectName(agent == AIAgent::claudeCode ? QStringLiteral("claude-code-subscription") : QStringLiteral("codex-subscription"));
    const QString product = productWord(agent);
    const Theme theme(palette());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* account = new QGroupBox(header(agent), this);
    auto* accountLayout = new QVBoxLayout(account);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(product + QStringLiteral(" Account"), account));
    row->addStretch(1);
    m_status = secondaryLabel(QString(), account);
    // Undoes the wrapping that secondaryLabel() turns on, so the status stays on one line beside
    // the menu button.
    m_status->setWordWrap(false);
    m_status->setObjectName(QStringLiteral("subscription-status"));
    row->addWidget(m_status);
    m_progress = new QProgressBar(account);
    // A range from 0 to 0 makes Qt draw a busy indicator without a percentage, as the length of a
    // login is not known.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 10);
    row->addWidget(m_progress);
    m_menuButton = new QToolButton(account);
    m_menuButton->setObjectName(QStringLiteral("subscription-menu"));
    m_menuButton->setAccessibleName(QStringLiteral("Sign In"));
    m_menuButton->setToolTip(QStringLiteral("Sign In"));
    m_menuButton->setIcon(symbolIcon(QStringLiteral("ellipsis"), theme.color(Theme::Role::Text)));
    m_menuButton->setAutoRaise(true);
    // The button has no action of its own; a press opens the menu at once.
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    auto* menu = new QMenu(m_menuButton);
    m_signIn = menu->addAction(symbolIcon(QStringLiteral("person.crop.circle"), theme.color(Theme::Role::Text)),
        QStringLiteral("Sign In With a ") + product + QStringLiteral(" Account..."));
    menu->addSeparator();
    m_signOut = menu->addAction(
        symbolIcon(QStringLiteral("rectangle.portrait.and.arrow.right"), theme.color(Theme::Role::Text)), QStringLiteral("Sign Out"));
    m_menuButton->setMenu(menu);
    connect(m_signIn, &QAction::triggered, this, [this] { signIn(); });
    connect(m_signOut, &QAction::triggered, this, [this] { signOut(); });
    row->addWidget(m_menuButton);
    accountLayout->addLayout(row);
    auto* explanation = secondaryLabel(
        QStringLiteral("Sign in to use your ") + product + QStringLiteral(" subscription instead of Vorlix credits."), account);
    explanation->setFont(theme.font(Theme::TypeSize::Footnote));
    accountLayout->addWidget(explanation);
    layout->addWidget(account);

    m_subscriptionSection = new QGroupBox(this);
    auto* subscriptionLayout = new QVBoxLayout(m_subscriptionSection);
    m_toggle = new QCheckBox(QStringLiteral("Use ") + product + QStringLiteral(" Subscription"), m_subscriptionSection);
    m_toggle->setObjectName(QStringLiteral("use-subscription"));
    // The toggled signal also fires when code changes the check mark, which is why render() blocks
    // it while it loads the stored value.
    connect(m_toggle, &QCheckBox::toggled, this, [this](bool on) { writeUseSubscription(on); });
    subscriptionLayout->addWidget(m_toggle);
    m_note = secondaryLabel(QStringLiteral("Your subscription will only be used in Agent projects."), m_subscriptionSection);
    m_note->setFont(theme.font(Theme::TypeSize::Footnote));
    subscriptionLayout->addWidget(m_note);
    layout->addWidget(m_subscriptionSection);
    // The login has not been read yet, so this first pass shows the signed-out state. The first
    // showEvent() replaces it through refresh().
    render();
}

AISubscriptionSettingsSection::~AISubscriptionSettingsSection() = default;

// The email wins over the plain state. A login whose email could not be found still reads "Signed
// In", since m_isConfigured is kept apart from m_emailText.
QString AISubscriptionSettingsSection::statusText() const
{
    if (m_emailText)
        return QString::fromStdString(*m_emailText);
    return m_isConfigured ? QStringLiteral("Signed In") : QStringLiteral("Not Signed In");
}

bool AISubscriptionSettingsSection::readUseSubscription() const
{
    return m_agent == AIAgent::claudeCode ? settingValue<ClaudeCodeBringYourOwnKeySetting>(*m_defaults)
                                          : settingValue<CodexBringYourOwnKeySetting>(*m_defaults);
}

void AISubscriptionSettingsSection::writeUseSubscription(bool value)
{
    setUseSubscription(m_agent, *m_defaults, value);
}

void AISubscriptionSettingsSection::refresh()
{
    m_isConfigured = isSignedIn(m_agent);
    // The email is looked up only for an existing login, so an address from an earlier login
    // cannot remain after the state turns to signed out.
    m_emailText = m_isConfigured ? accountEmail(m_agent) : std::nullopt;
    render();
}

void AISubscriptionSettingsSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

void AISubscriptionSettingsSection::render()
{
    const bool busy = isBusy();
    m_status->setVisible(!busy);
    m_status->setText(statusText());
    m_progress->setVisible(busy);
    // A running command locks both actions. During sign-in m_isConfigured is false and
    // m_isSettingUp true, so Sign In is off by the second test and Sign Out by its first; during
    // sign-out the roles are reversed.
    m_signIn->setEnabled(!m_isConfigured && !m_isSettingUp);
    m_signOut->setEnabled(m_isConfigured && !m_isSigningOut);
    m_subscriptionSection->setVisible(m_isConfigured);
    {
        // Without the blocker, setChecked() would run writeUseSubscription() and store a value
        // that was only being displayed. The braces end the blocking right after the change, so
        // clicks by the user are still written.
        const QSignalBlocker quiet(m_toggle);
        m_toggle->setChecked(readUseSubscription());
    }
    // Without a session there are no projects to judge by, and the note stays hidden.
    const VorlixClient::Session* session = m_client.session();
    m_note->setVisible(session && session->hasNonLearnProject());
}

void AISubscriptionSettingsSection::signIn()
{
    // The method is public, so the disabled menu action is not enough to prevent a second login
    // from starting while one runs.
    if (m_isConfigured || m_isSettingUp)
        return;
    m_isSettingUp = true;
    render();
    // The coroutine is static and gets the agent and the shared defaults by value, so it can
    // finish after the section is destroyed. The QPointer tells it whether there is still a
    // section to update.
    detach(runSignIn(QPointer<AISubscriptionSettingsSection>(this), m_agent, m_defaults), sectionLogger());
}

void AISubscriptionSettingsSection::signOut()
{
    if (!m_isConfigured || m_isSigningOut)
        return;
    m_isSigningOut = true;
    render();
    detach(runSignOut(QPointer<AISubscriptionSettingsSection>(this), m_agent, m_defaults), sectionLogger());
}

// The login outlives the section: a person may be finishing it in the browser while the user
// looks at another pane. The command ends on its own time limit at the latest. What the
// settings say afterwards holds whether or not the section is still shown.
Task<> AISubscriptionSettingsSection::runSignIn(
    QPointer<AISubscriptionSettingsSection> self, AIAgent agent, std::shared_ptr<UserDefaults> defaults)
{
    const bool signedIn
        = agent == AIAgent::claudeCode ? co_await AgentAuth::signInToClaudeCode() : co_await AgentAuth::signInToCodex(false);
    std::optional<std::string> email;
    bool otherSignedIn = false;
    if (signedIn) {
        email = accountEmail(agent);
        otherSignedIn = isSignedIn(otherAgent(agent));
    }
    // A login that failed or was abandoned also writes here, leaving the switch off.
    setUseSubscription(agent, *defaults, signedIn);
    // The default model moves only when this is the sole login. Signing in to Codex alone selects
    // gpt5_5; with Claude Code already signed in, the Codex switch still turns on but the
    // preferred model is left as it was.
    if (signedIn && !otherSignedIn)
        setSettingValue<DefaultAgentModelPreference>(
            *defaults, agent == AIAgent::claudeCode ? AIModel::Family::opus : AIModel::Family::gpt5_5);
    // This comes after the settings are written because render() reads the switch back from the
    // defaults; in the other order it would show the old value. Clearing m_isSettingUp before
    // render() brings the status text back in place of the progress bar.
    if (self) {
        self->m_isConfigured = signedIn;
        self->m_emailText = email;
        self->m_isSettingUp = false;
        self->render();
    }
}

Task<> AISubscriptionSettingsSection::runSignOut(
    QPointer<AISubscriptionSettingsSection> self, AIAgent agent, std::shared_ptr<UserDefaults> defaults)
{
    // Whatever the logout answers, the subscription is no longer used.
    if (agent == AIAgent::claudeCode)
        static_cast<void>(co_await AgentAuth::signOutOfClaudeCode());
    else
        static_cast<void>(co_await AgentAuth::signOutOfCodex());
    // Only the switch is reset; the default model preference is left untouched by a sign-out.
    setUseSubscription(agent, *defaults, false);
    if (self) {
        // All three fields change before the single render(), so the section goes straight from
        // busy to signed out, with the switch hidden.
        self->m_isConfigured = false;
        self->m_emailText.reset();
        self->m_isSigningOut = false;
        self->render();
    }
}

} // namespace vorlix
