// The unverified-project warning before a shared project's first run on this machine.
#include "App/RunTargets/MacRunConfirmation.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QWidget>

namespace vorlix {
namespace {

using Request = RemixMacRunConfirmationModifier::Request;

QAbstractButton* button(QMessageBox* alert, const QString& text)
{
    for (auto* each : alert->buttons())
        if (each->text() == text)
            return each;
    return nullptr;
}

class MacRunConfirmationTest : public ::testing::Test {
protected:
    QWidget host;
    Observable<Request> request { std::nullopt };
    RemixMacRunConfirmationModifier modifier { &host, Binding<Request>::of(request) };
    int runs = 0;
    std::vector<bool> pendingWhenRun;

    void ask(std::string name)
    {
        request.set(MacRunConfirmationRequest(std::move(name), [this] {
            ++runs;
            pendingWhenRun.push_back(request.value().has_value());
        }));
    }
};

TEST_F(MacRunConfirmationTest, TheTitleNamesTheProjectUnchangedBetweenTypographicQuotes)
{
    const struct {
        Request request;
        std::string title;
    } cases[] = {
        { MacRunConfirmationRequest("Weather", {}), "Run \u201CWeather\u201D on your Mac?" },
        { MacRunConfirmationRequest("My \"Best\" \u201CApp\u201D", {}), "Run \u201CMy \"Best\" \u201CApp\u201D\u201D on your Mac?" },
        { std::nullopt, "Run \u201C\u201D on your Mac?" },
    };
    for (const auto& each : cases)
        EXPECT_EQ(RemixMacRunConfirmationModifier::title(each.request), each.title);
}

TEST_F(MacRunConfirmationTest, TheAlertShowsWhileARequestIsPendingWithTheWarningAndItsTwoButtons)
{
    EXPECT_EQ(modifier.alert(), nullptr);
    ask("Weather");
    ASSERT_NE(modifier.alert(), nullptr);
    EXPECT_EQ(modifier.alert()->text().toStdString(), "Run \u201CWeather\u201D on your Mac?");
    EXPECT_EQ(modifier.alert()->informativeText().toStdString(),
        "This project was shared with you and hasn\u2019t been verified by Vorlix. Only run it if you trust the source.");
    ASSERT_EQ(modifier.alert()->buttons().size(), 2);
    EXPECT_NE(button(modifier.alert(), "Cancel"), nullptr);
    EXPECT_NE(button(modifier.alert(), "Run"), nullptr);
    request.set(std::nullopt);
    EXPECT_EQ(modifier.alert(), nullptr);
}

TEST_F(MacRunConfirmationTest, RunClearsTheRequestFirstAndRunsOnceHoweverOftenItIsPressed)
{
    ask("Weather");
    auto* run = button(modifier.alert(), "Run");
    ASSERT_NE(run, nullptr);
    run->click();
    modifier.run();
    modifier.run();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(pendingWhenRun, std::vector<bool> { false }) << "the alert is gone by the time the run starts";
    EXPECT_FALSE(request.value());
    EXPECT_EQ(modifier.alert(), nullptr);
}

TEST_F(MacRunConfirmationTest, CancelAndEveryOtherDismissalRunNothing)
{
    ask("Weather");
    button(modifier.alert(), "Cancel")->click();
    EXPECT_FALSE(request.value());

    ask("Weather");
    modifier.alert()->reject();
    EXPECT_FALSE(request.value());

    ask("Weather");
    modifier.isPresented().set(true);
    EXPECT_TRUE(request.value()) << "writing true changes nothing";
    modifier.isPresented().set(false);
    EXPECT_FALSE(request.value());
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0);
}

} // namespace
} // namespace vorlix
