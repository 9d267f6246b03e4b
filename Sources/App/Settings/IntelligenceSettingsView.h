#pragma once

#include "App/Settings/AISubscriptionSettingsSection.h"
#include "Base/Observation/Observable.h"
#include "Base/Settings/UserDefaults.h"
#include "Service/Session/VorlixClient.h"
#include "UIShared/Views/InstructionsEditorSection.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

namespace vorlix {

// The "Intelligence" pane: the user's own subscriptions of the two command-line agents, and
// the custom instructions of the user's record on the service. The instructions are edited as
// a draft, filled from the record each time the editor is shown and written back with one
// request on Save, on submission and when the editor goes away. Shown only while signed in.
// Main thread.
class IntelligenceSettingsView : public QWidget {
public:
    IntelligenceSettingsView(VorlixClient& client, std::shared_ptr<UserDefaults> defaults, QWidget* parent = nullptr);
    ~IntelligenceSettingsView() override;

    // Sends the draft when it differs from the stored instructions and no update runs.
    void saveInstructions();
    bool isSaving() const { return *m_isSaving; }
    std::string draftInstructions() const { return m_draft->value(); }

    // None while signed out.
    AISubscriptionSettingsSection* claudeCodeSection() const { return m_claudeCode; }
    AISubscriptionSettingsSection* codexSection() const { return m_codex; }
    InstructionsEditorSection* instructionsSection() const { return m_instructions; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<QWidget> makeContent(VorlixClient::Session& session);
    void loadInstructions();

    VorlixClient& m_client;
    std::shared_ptr<UserDefaults> m_defaults;
    // Shared with a running update, which may outlive the pane.
    std::shared_ptr<bool> m_isSaving = std::make_shared<bool>(false);
    std::shared_ptr<Observable<std::string>> m_draft = std::make_shared<Observable<std::string>>(std::string());
    QPointer<AISubscriptionSettingsSection> m_claudeCode;
    QPointer<AISubscriptionSettingsSection> m_codex;
    QPointer<InstructionsEditorSection> m_instructions;
};

} // namespace vorlix
