// The developer account section and the distribution help page against the service's
// endpoints on a loopback server, offscreen.
#include "App/Deploy/AboutDistributingView.h"
#include "App/Deploy/AppStoreAccountView.h"
#include "App/Deploy/DeployState.h"
#include "DeployServiceFixture.h"
#include "Platform/Analytics/AnalyticsSDK.h"
#include "Support/AwaitTask.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::HttpResponse;
using test::spinUntil;
using Shown = AppStoreAccountView::Shown;

AppStoreAccount ada()
{
    return { "A1", "ada@example.com", "Ada", "Lovelace" };
}

class AppStoreAccountViewTest : public ::testing::Test {
protected:
    test::DrainEventsAtEnd drain;
    test::DeployService service;
    DeployState state;
    std::shared_ptr<test::RecordedEvents> events = std::make_shared<test::RecordedEvents>();
    // The window identifier at each opening of a window.
    std::vector<std::pair<std::string, std::int64_t>> openedWindows;

    void SetUp() override { service.client.analytics().sdkClient().add(events); }

    // Shown unless asked not to; a shown section without an account loads one.
    std::unique_ptr<AppStoreAccountView> makeView(std::optional<QString> title = std::nullopt, bool shown = true)
    {
        auto view = std::make_unique<AppStoreAccountView>(
            AppStoreAccountView::Environment { service.session.get(), &state,
                [this](std::string_view id) { openedWindows.emplace_back(std::string(id), state.ascAuthWindowID()); }, {} },
            std::move(title));
        if (shown)
            view->show();
        return view;
    }

    // Shown, it loads the account and finds none.
    std::unique_ptr<AppStoreAccountView> makeNotConnectedView()
    {
        service.server.enqueue(HttpResponse::json(200, R"({"app_store_account":null})"));
        auto view = makeView();
        EXPECT_TRUE(spinUntil([&] { return view->shown() == Shown::notConnected; }));
        return view;
    }

    std::vector<std::string> deploymentEvents() const { return events->deployment(); }
};

TEST_F(AppStoreAccountViewTest, TheHeaderHoldsTheTitleWhenGivenAndTheMenuOnlyWithAnAccount)
{
    state.setLoadingAppStoreAccount(false);
    auto untitled = makeView(std::nullopt, false);
    EXPECT_EQ(untitled->titleLabel(), nullptr);
    EXPECT_TRUE(untitled->optionsButton()->isHidden());
    auto titled = makeView(QStringLiteral("Apple Developer Account"), false);
    ASSERT_NE(titled->titleLabel(), nullptr);
    EXPECT_EQ(titled->titleLabel()->text(), QStringLiteral("Apple Developer Account"));
    EXPECT_TRUE(titled->optionsButton()->isHidden());
    state.setAppStoreAccount(ada());
    EXPECT_FALSE(titled->optionsButton()->isHidden());
    EXPECT_FALSE(untitled->optionsButton()->isHidden());
}

TEST_F(AppStoreAccountViewTest, TheRowsFollowTheStateInItsOrderOfPrecedence)
{
    struct Row {
        const char* name;
        std::optional<AppStoreAccount> account;
        std::optional<DeployState::AutomatedSetupPhase> phase;
        bool loading;
        std::optional<std::string> error;
        Shown shown;
        QStringList texts;
    };
    using Phase = DeployState::AutomatedSetupPhase;
    const QStringList connected { QStringLiteral("Name"), QStringLiteral("Ada Lovelace"), QStringLiteral("Username"),
        QStringLiteral("ada@example.com") };
    const std::vector<Row> rows {
        { "account while setting up and loading", ada(), Phase::settingUp(), true, "down", Shown::connected, connected },
        { "account after a failed setup", ada(), Phase::error("refused"), false, std::nullopt, Shown::connected, connected },
        { "setting up while loading", std::nullopt, Phase::settingUp(), true, std::nullopt, Shown::settingUp,
            { QStringLiteral("Setting up your account…") } },
        { "setup failed", std::nullopt, Phase::error("Failed to create API key: unknown error."), true, std::nullopt, Shown::setupFailed,
            { QStringLiteral("Failed to create API key: unknown error.") } },
        { "loading hides a load error", std::nullopt, std::nullopt, true, "down", Shown::loading, {} },
        { "load failed", std::nullopt, std::nullopt, false, "The service is down", Shown::loadFailed,
            { QStringLiteral("Error: The service is down") } },
        { "not connected", std::nullopt, std::nullopt, false, std::nullopt, Shown::notConnected, {} },
    };
    for (const auto& row : rows) {
        state.setAppStoreAccount(row.account);
        state.setAutomatedSetupPhase(row.phase);
        state.setLoadingAppStoreAccount(row.loading);
        state.setAppStoreAccountError(row.error);
        auto view = makeView(std::nullopt, false);
        EXPECT_EQ(view->shown(), row.shown) << row.name;
        if (!row.texts.isEmpty()) {
            EXPECT_EQ(view->rowTexts(), row.texts) << row.name;
        }
        EXPECT_EQ(view->button(QStringLiteral("Try Again")) != nullptr, row.shown == Shown::setupFailed) << row.name;
        EXPECT_EQ(view->button(QStringLiteral("Set it up for me")) != nullptr, row.shown == Shown::notConnected) << row.name;
    }
}

TEST_F(AppStoreAccountViewTest, AppearingLoadsTheAccountOnlyWhenNoneIsLoaded)
{
    service.server.enqueue(HttpResponse::json(200, R"({"app_store_account":null})"));
    auto first = makeView();
    EXPECT_EQ(first->shown(), Shown::loading);
    ASSERT_TRUE(spinUntil([&] { return first->shown() == Shown::notConnected; }));
    ASSERT_EQ(first->rowTexts().size(), 1);
    EXPECT_TRUE(first->rowTexts().front().startsWith(QStringLiteral("Distributing your app to the App Store requires")));
    EXPECT_EQ(service.requestsTo("GET", "/deploy/me"), 1u);
    state.setAppStoreAccount(ada());
    auto second = makeView();
    second->hide();
    second->show();
    test::drainEvents();
    EXPECT_EQ(service.requestsTo("GET", "/deploy/me"), 1u);
}

TEST_F(AppStoreAccountViewTest, EveryContinueAndTryAgainRaisesTheWindowIdentifierByOneBeforeOpening)
{
    auto view = makeNotConnectedView();
    QTest::mouseClick(view->button(QStringLiteral("Set it up for me")), Qt::LeftButton);
    ASSERT_NE(view->automatedSetupAlert(), nullptr);
    EXPECT_EQ(view->automatedSetupAlert()->windowTitle(), QStringLiteral("Sign in to App Store Connect"));
    EXPECT_TRUE(openedWindows.empty()) << "the alert comes first";
    for (QAbstractButton* button : view->automatedSetupAlert()->buttons()) {
        if (button->text() == QStringLiteral("Continue")) {
            button->click();
            break;
        }
    }
    ASSERT_TRUE(spinUntil([&] { return view->automatedSetupAlert() == nullptr; }));
    // Again while the window would still be open.
    view->continueAutomatedSetup();
    state.setAutomatedSetupPhase(DeployState::AutomatedSetupPhase::error("Failed to download the API key (HTTP 500)."));
    QTest::mouseClick(view->button(QStringLiteral("Try Again")), Qt::LeftButton);
    using Opened = std::pair<std::string, std::int64_t>;
    EXPECT_EQ(openedWindows, (std::vector<Opened> { { "asc-auth", 1 }, { "asc-auth", 2 }, { "asc-auth", 3 } }));
    EXPECT_EQ(deploymentEvents(), std::vector<std::string> { "[App Store Deployment] Tapped Automated account setup" });
}

TEST_F(AppStoreAccountViewTest, TheManualWayIsRecordedOnlyFromTheNotConnectedRows)
{
    auto view = makeNotConnectedView();
    QTest::mouseClick(view->button(QStringLiteral("Set up manually")), Qt::LeftButton);
    ASSERT_NE(view->existingAccountSheet(), nullptr);
    EXPECT_EQ(deploymentEvents(), std::vector<std::string> { "[App Store Deployment] Tapped Connect existing account" });
    view->existingAccountSheet()->close();
    test::drainEvents();
    state.startAutomatedSetup({}, service.session.get());
    state.setAutomatedSetupPhase(DeployState::AutomatedSetupPhase::error("Failed to retrieve the Issuer ID (HTTP 500)."));
    QTest::mouseClick(view->button(QStringLiteral("Set up manually")), Qt::LeftButton);
    EXPECT_FALSE(state.automatedSetupPhase());
    EXPECT_FALSE(state.hasAutomatedSetupTask());
    EXPECT_NE(view->existingAccountSheet(), nullptr);
    EXPECT_EQ(deploymentEvents().size(), 1u);
}

TEST_F(AppStoreAccountViewTest, DisconnectingRemovesTheAccountOrReportsWhyNot)
{
    state.setAppStoreAccount(ada());
    state.setLoadingAppStoreAccount(false);
    auto view = makeView();
    // Refused first: the alert stays up until "OK", and the account stays.
    service.server.enqueue(HttpResponse::json(500, R"({"message":"The service is down","status":500})"));
    view->confirmDisconnect();
    ASSERT_NE(view->disconnectConfirmation(), nullptr);
    for (QAbstractButton* button : view->disconnectConfirmation()->buttons())
        if (button->text() == QStringLiteral("Disconnect"))
            button->click();
    EXPECT_TRUE(view->isDeleting());
    ASSERT_TRUE(spinUntil([&] { return view->errorAlert() != nullptr; }));
    EXPECT_FALSE(view->isDeleting());
    EXPECT_EQ(view->errorAlert()->windowTitle(), QStringLiteral("Error"));
    ASSERT_TRUE(view->deleteError());
    EXPECT_FALSE(view->deleteError()->empty());
    EXPECT_EQ(view->errorAlert()->text().toStdString(), *view->deleteError());
    EXPECT_EQ(view->shown(), Shown::connected);
    view->errorAlert()->buttons().front()->click();
    ASSERT_TRUE(spinUntil([&] { return view->errorAlert() == nullptr; }));
    EXPECT_FALSE(view->deleteError());
    // Then accepted: the reload finds no account and the menu goes with it.
    service.server.enqueue(HttpResponse::empty(204));
    service.server.enqueue(HttpResponse::json(200, R"({"app_store_account":null})"));
    view->disconnect();
    ASSERT_TRUE(spinUntil([&] { return !view->isDeleting(); }));
    EXPECT_EQ(service.requestsTo("DELETE", "/deploy/me"), 2u);
    EXPECT_EQ(service.requestsTo("GET", "/deploy/me"), 1u);
    EXPECT_EQ(view->shown(), Shown::notConnected);
    EXPECT_FALSE(view->optionsButton()->isVisible());
    EXPECT_EQ(view->errorAlert(), nullptr);
}

// Its "Back" is tried on the distribution page's own help sheet, in the project window.
TEST_F(AppStoreAccountViewTest, TheHelpPageMailsSupportSignedInOrOut)
{
    std::vector<QUrl> opened;
    AboutDistributingView help(AboutDistributingView::Environment { &service.client, {}, [&](const QUrl& url) { opened.push_back(url); } });
    help.show();
    const QString mailto = QStringLiteral("mailto:") + QString::fromUtf8(VorlixClient::supportEmailAddress());
    // The fixture's session is not the client's own: the client is signed out.
    ASSERT_EQ(service.client.session(), nullptr);
    QTest::mouseClick(help.contactUsButton(), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.back().toString(QUrl::FullyEncoded), mailto + QStringLiteral("?subject=Distribution%20Help"));
    QTest::mouseClick(help.programLink(), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened.back().path(), QStringLiteral("/programs/"));
}

} // namespace
} // namespace vorlix
