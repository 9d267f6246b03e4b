// When the sign-in window counts the user as signed in: the coordinator's rules over a
// scripted page, on a manual clock.
#include "App/Deploy/ASCAuthWebView.h"
#include "App/Deploy/ASCAuthWindow.h"
#include "App/Deploy/AppStoreConnectSite.h"
#include "Base/Async/Sleep.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <deque>

namespace vorlix {
namespace {

using namespace std::chrono_literals;

// A page whose address, cookies and script answers the test sets.
class ScriptedPage : public ASCAuthWebView::Page {
public:
    std::optional<QUrl> url;
    std::vector<WebCookie> cookies;
    // Answers of the sign-in check in turn; an empty entry fails the evaluation. Past the end,
    // the frame is still there.
    std::deque<std::optional<QVariant>> answers;
    int cookieReads = 0;
    std::vector<QString> scripts;

    std::optional<QUrl> currentURL() const override { return url; }
    Task<std::vector<WebCookie>> allCookies(std::stop_token stop = {}) override
    {
        checkCancellation(stop);
        ++cookieReads;
        co_return std::vector<WebCookie>(cookies);
    }
    Task<QVariant> evaluate(QString script, std::stop_token stop = {}) override
    {
        checkCancellation(stop);
        scripts.push_back(script);
        std::optional<QVariant> answer = QVariant(false);
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        if (!answer)
            throw std::runtime_error("evaluation failed");
        QVariant value = *answer;
        co_return value;
    }
};

class ASCAuthCoordinatorTest : public ::testing::Test {
protected:
    test::DrainEventsAtEnd drain;
    ManualClock clock;
    AppStoreConnectSite::Override site { QUrl(QStringLiteral("https://asc.example")) };
    std::vector<std::optional<QUrl>> urls;
    std::vector<std::vector<WebCookie>> handOvers;
    ScriptedPage page;
    std::unique_ptr<ASCAuthWebView::Coordinator> coordinator = std::make_unique<ASCAuthWebView::Coordinator>(
        ASCAuthWebView::Callbacks { [this](std::optional<QUrl> url) { urls.push_back(std::move(url)); },
            [this](std::vector<WebCookie> cookies) { handOvers.push_back(std::move(cookies)); } },
        clock);

    void SetUp() override { coordinator->setPage(&page); }

    void finish(const char* address)
    {
        page.url = QUrl(QString::fromLatin1(address));
        coordinator->didFinishNavigation(page.url);
    }

    // One second on, and the pass it wakes run through.
    void tick()
    {
        ASSERT_TRUE(test::spinUntil([&] { return clock.pendingAlarmCount() > 0; }, 2s)) << "no pass is waiting";
        clock.advance(1s);
        test::drainEvents();
    }
};

TEST_F(ASCAuthCoordinatorTest, NoPollStartsBeforeAPageOfTheSiteItselfHasFinished)
{
    for (const char* address :
        { "https://idmsa.example/signin", "http://asc.example/", "https://asc.example.evil/", "https://sub.asc.example/" }) {
        finish(address);
        EXPECT_FALSE(coordinator->isPolling()) << address;
    }
    coordinator->didStartProvisionalNavigation(QUrl(QStringLiteral("https://asc.example/")));
    EXPECT_FALSE(coordinator->isPolling()) << "a start is not a finish";
    test::drainEvents();
    EXPECT_EQ(clock.pendingAlarmCount(), 0u);
    EXPECT_EQ(page.cookieReads, 0);
    finish("https://asc.example/");
    EXPECT_TRUE(coordinator->isPolling());
    // Once started it keeps going whatever is shown, once a second, and only one runs.
    finish("https://idmsa.example/signin");
    finish("https://asc.example/apps");
    for (int second = 1; second <= 3; ++second) {
        tick();
        EXPECT_EQ(page.cookieReads, second);
    }
    EXPECT_TRUE(page.scripts.empty()) << "no script without the session cookie";
}

TEST_F(ASCAuthCoordinatorTest, TheSessionCookieAloneIsNotASignIn)
{
    page.cookies = { { "myacinfo", "S", ".asc.example", "/", true }, { "dqsid", "D", "asc.example", "/", true } };
    // The frame still there, then every answer that is not a plain true, then a failure.
    page.answers = { QVariant(false), QVariant(), QVariant(QStringLiteral("true")), QVariant(1), std::nullopt };
    finish("https://asc.example/");
    for (int pass = 1; pass <= 5; ++pass)
        tick();
    EXPECT_EQ(page.scripts.size(), 5u);
    EXPECT_EQ(page.scripts.front(), QString::fromLatin1(R"(document.querySelector('iframe[id^="aid-auth"]') === null)"));
    EXPECT_TRUE(handOvers.empty());
    EXPECT_TRUE(coordinator->isPolling());
}

TEST_F(ASCAuthCoordinatorTest, ASignInHandsOverEveryCookieOnceAndEndsThePoll)
{
    const std::vector<WebCookie> cookies { { "dqsid", "D", "asc.example", "/", true }, { "myacinfo", "S", ".asc.example", "/", true },
        { "aasp", "A", "idmsa.example", "/", true } };
    page.cookies = cookies;
    page.answers = { QVariant(false), QVariant(true) };
    finish("https://asc.example/");
    tick();
    EXPECT_TRUE(handOvers.empty());
    tick();
    ASSERT_EQ(handOvers.size(), 1u);
    EXPECT_EQ(handOvers.front(), cookies);
    EXPECT_TRUE(coordinator->hasDetectedLogin());
    EXPECT_FALSE(coordinator->isPolling());
    // Later pages of the site start nothing again.
    finish("https://asc.example/apps");
    EXPECT_FALSE(coordinator->isPolling());
    test::drainEvents();
    EXPECT_EQ(clock.pendingAlarmCount(), 0u);
    EXPECT_EQ(handOvers.size(), 1u);
}

TEST_F(ASCAuthCoordinatorTest, TheCoordinatorsEndEndsItsPoll)
{
    page.cookies = { { "myacinfo", "S", "asc.example", "/", true } };
    finish("https://asc.example/");
    ASSERT_TRUE(test::spinUntil([&] { return clock.pendingAlarmCount() > 0; }, 2s));
    coordinator.reset();
    test::drainEvents();
    clock.advance(5s);
    test::drainEvents();
    EXPECT_EQ(page.cookieReads, 0);
    EXPECT_TRUE(handOvers.empty());
}

TEST_F(ASCAuthCoordinatorTest, EveryNavigationIsAllowedAfterItsAddressIsTold)
{
    const QUrl target(QStringLiteral("https://idmsa.example/signin?x=1"));
    EXPECT_TRUE(coordinator->decidePolicyForNavigationAction(target));
    EXPECT_TRUE(coordinator->decidePolicyForNavigationAction(std::nullopt));
    coordinator->didStartProvisionalNavigation(std::nullopt);
    using URLs = std::vector<std::optional<QUrl>>;
    EXPECT_EQ(urls, (URLs { target, std::nullopt, std::nullopt }));
}

TEST_F(ASCAuthCoordinatorTest, TheTitleIsTheHostAndAnyPathButTheRoot)
{
    struct Row {
        std::optional<QUrl> url;
        QString title;
    };
    for (const auto& row : std::vector<Row> {
             { std::nullopt, QString() },
             { QUrl(QStringLiteral("https://asc.example")), QStringLiteral("asc.example") },
             { QUrl(QStringLiteral("https://asc.example/")), QStringLiteral("asc.example") },
             { QUrl(QStringLiteral("https://asc.example/apps?q=1#top")), QStringLiteral("asc.example/apps") },
             { QUrl(QStringLiteral("https://idmsa.example/signin/")), QStringLiteral("idmsa.example/signin/") },
             { QUrl(QStringLiteral("about:blank")), QStringLiteral("blank") },
         })
        EXPECT_EQ(ASCAuthView::windowTitle(row.url), row.title) << (row.url ? row.url->toString().toStdString() : "none");
}

} // namespace
} // namespace vorlix
