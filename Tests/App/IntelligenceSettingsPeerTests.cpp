// The Intelligence pane with the pinned Claude Code and Codex: the application's own credential
// folders, empty, read as signed out, and signing out through the real logout command leaves
// the section signed out with the subscription off.
#include "SignedInAppFixture.h"

#include "App/Settings/AppSettingsView.h"
#include "App/Settings/IntelligenceSettingsView.h"
#include "Base/Files/AppPaths.h"
#include "Foundation/Settings/BringYourOwnKeySettings.h"
#include "Support/Agents/AgentPrograms.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>

#include <fstream>

namespace vorlix::test {
namespace {

namespace fs = std::filesystem;

class IntelligencePanePeer : public SignedInAppIntegration {
protected:
    std::unique_ptr<AgentProgramResources> m_programs;

    void SetUp() override
    {
        m_programs = std::make_unique<AgentProgramResources>(temporaryRoot() / "agents");
        SignedInAppIntegration::SetUp();
    }
    void TearDown() override
    {
        SignedInAppIntegration::TearDown();
        m_programs.reset();
    }
};

TEST_F(IntelligencePanePeer, TheRealAgentsLeaveTheirOwnFoldersSignedOut)
{
    signInAndLoad();
    app->openSettings()(AppSettingsTab::intelligence);
    auto* window = dynamic_cast<AppSettingsView*>(app->windows().window("settings"));
    ASSERT_NE(window, nullptr);
    auto* view = dynamic_cast<IntelligenceSettingsView*>(window->currentPane());
    ASSERT_NE(view, nullptr);
    for (auto* section : { view->claudeCodeSection(), view->codexSection() }) {
        SCOPED_TRACE(section->objectName().toStdString());
        EXPECT_EQ(section->statusLabel()->text(), "Not Signed In");
        EXPECT_TRUE(section->signInAction()->isEnabled());
        EXPECT_FALSE(section->signOutAction()->isEnabled());
        EXPECT_FALSE(section->subscriptionSection()->isVisibleTo(section));
    }

    // A Codex login in the application's folder; the real logout takes it away.
    const fs::path codexHome = AppPaths::library() / "Vorlix" / "CodexConfig";
    fs::create_directories(codexHome);
    // id_token payload {"email":"codex@example.com"}
    std::ofstream(codexHome / "auth.json")
        << R"({"auth_mode":"chatgpt","tokens":{"refresh_token":"r","id_token":"h.eyJlbWFpbCI6ImNvZGV4QGV4YW1wbGUuY29tIn0.s"}})";
    setSettingValue<CodexBringYourOwnKeySetting>(*m_defaults, true);
    auto* codex = view->codexSection();
    codex->refresh();
    ASSERT_TRUE(codex->isConfigured());
    EXPECT_EQ(codex->statusLabel()->text(), "codex@example.com");
    codex->signOut();
    ASSERT_TRUE(spinUntil([&] { return !codex->isBusy(); }, std::chrono::seconds(60)));
    EXPECT_EQ(codex->statusLabel()->text(), "Not Signed In");
    EXPECT_FALSE(fs::exists(codexHome / "auth.json"));
    EXPECT_FALSE(settingValue<CodexBringYourOwnKeySetting>(*m_defaults));
    codex->refresh();
    EXPECT_FALSE(codex->isConfigured());
}

} // namespace
} // namespace vorlix::test
