/*
 * Hosts the AI subscription sections and the instructions editor, and moves the instruction text
 * between the session's user and a draft. Showing the editor copies the user's text into the
 * draft; submitting, hiding the editor and destroying the view send it back if it differs. The
 * sending coroutine runs detached and shares ownership of the draft and the saving flag, so it can
 * end after the view is gone.
 */
#include "App/Settings/IntelligenceSettingsView.h"

#include "App/Kit/SettingsPane.h"
#include "App/Settings/AISubscriptionSettingsSection.h"
#include "App/SignIn/SessionContent.h"
#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Console.h"
#include "Base/Logging/Logger.h"
#include "Service/Session/Session.h"
#include "UIShared/Views/InstructionsEditorSection.h"

#include <QEvent>
#include <QVBoxLayout>

#include <exception>

namespace vorlix {

namespace {

const Logger& intelligencePaneLogger()
{
    static const Logger instance("app.vorlix.vorlix", "IntelligenceSettingsView");
    return instance;
}

// Equal under canonical equivalence: no trimming, no case folding.
bool sameText(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    // An "é" stored as one code point and one stored as "e" plus an accent become the same
    // sequence here, so a mere difference of form triggers no update.
    return QString::fromStdString(a).normalized(QString::NormalizationForm_D)
        == QString::fromStdString(b).normalized(QString::NormalizationForm_D);
}

// The update itself, reading the draft when it begins; the pane may be gone by the time it ends.
Task<> sendInstructions(VorlixClient::Session* session, std::shared_ptr<Observable<std::string>> draft, std::shared_ptr<bool> isSaving)
{
    *isSaving = true;
    try {
        co_await session->updateInstructions(draft->value());
    } catch (const std::exception& error) {
        *isSaving = false;
        // The flag is already reset at this point, so a cancelled save does not block the next
        // one.
        if (isCancellation(error))
            throw;
        const auto* described = dynamic_cast<const Error*>(&error);
        Console::line("Failed to update instructions: " + (described ? described->description() : std::string(error.what())));
        co_return;
    }
    *isSaving = false;
}

} // namespace

IntelligenceSettingsView::IntelligenceSettingsView(VorlixClient& client, std::shared_ptr<UserDefaults> defaults, QWidget* parent)
    : QWidget(parent)
    , m_client(client)
    , m_defaults(std::move(defaults))
{
    setObjectName(QStringLiteral("intelligence-settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The content is made by a callback, so there is no editor until it runs; hence the
    // destructor's test of m_instructions.
    layout->addWidget(new SessionContent(
        client, [this](VorlixClient::Session& session) { return makeContent(session); }, this));
}

// The save has to start in the destructor's body, while m_draft and m_isSaving still exist; the
// coroutine then holds its own references to both.
IntelligenceSettingsView::~IntelligenceSettingsView()
{
    // The pane going away is the editor going away: the edits are written.
    if (m_instructions)
        saveInstructions();
}

// The caller owns the returned pane, and the pane owns the sections. m_claudeCode, m_codex and
// m_instructions merely refer to its children.
std::unique_ptr<QWidget> IntelligenceSettingsView::makeContent(VorlixClient::Session&)
{
    auto pane = std::make_unique<SettingsPane>(QStringLiteral("Intelligence"),
        QString::fromUtf8("Customize Vorlix’s AI and connect a subscription."), QStringLiteral("sparkles"), SettingsTint::accent());
    m_claudeCode = new AISubscriptionSettingsSection(AIAgent::claudeCode, m_client, m_defaults, pane.get());
    pane->paneLayout()->addWidget(m_claudeCode);
    m_codex = new AISubscriptionSettingsSection(AIAgent::codex, m_client, m_defaults, pane.get());
    pane->paneLayout()->addWidget(m_codex);
    m_instructions = new InstructionsEditorSection(
        InstructionsType::global, Binding<std::string>::of(m_draft), [this] { saveInstructions(); }, pane.get());
    connect(m_instructions, &InstructionsEditorSection::submitted, this, [this] { saveInstructions(); });
    // Show and Hide of the editor itself are what count, and the filter sees them without a
    // subclass. It only observes: the events still reach the editor.
    m_instructions->installEventFilter(this);
    pane->paneLayout()->addWidget(m_instructions);
    pane->finish();
    return pane;
}

bool IntelligenceSettingsView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_instructions) {
        if (event->type() == QEvent::Show)
            loadInstructions();
        else if (event->type() == QEvent::Hide)
            saveInstructions();
    }
    return QWidget::eventFilter(watched, event);
}

void IntelligenceSettingsView::loadInstructions()
{
    // Without a session the draft is left as it is.
    if (auto* session = SessionContent::session(m_instructions))
        m_draft->set(session->user().instructions);
}

void IntelligenceSettingsView::saveInstructions()
{
    VorlixClient::Session* session = m_client.session();
    if (!session || *m_isSaving)
        return;
    // Text that matches what the user already has is not sent, so hiding an unedited editor causes
    // no request.
    if (sameText(m_draft->value(), session->user().instructions))
        return;
    detach(sendInstructions(session, m_draft, m_isSaving), intelligencePaneLogger());
}

} // namespace vorlix
