#include "Service/MCP/WebAuthenticationSession.h"

#include "Support/ScriptedPresenter.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vorlix {
namespace {

using test::ScriptedPresenter;
using Outcome = test::SessionOutcome;

TEST(WebAuthenticationCallback, AnHttpsCallbackMatchesOnlyItsOwnSchemeHostPortAndPath)
{
    const auto callback = WebAuthenticationSession::Callback::https("vorlix.example", "/auth/callback");
    const struct {
        const char* url;
        bool matches;
    } cases[] = {
        { "https://vorlix.example/auth/callback?code=abc&state=S", true },
        { "https://vorlix.example/auth/callback", true },
        { "https://VORLIX.example/auth/callback#done", true },
        { "https://vorlix.example:443/auth/callback?code=abc", true },
        { "http://vorlix.example/auth/callback?code=abc", false },
        { "https://vorlix.example:8443/auth/callback?code=abc", false },
        { "https://vorlix.example/auth/callback/more?code=abc", false },
        { "https://vorlix.example/auth/callback/?code=abc", false },
        { "https://vorlix.example/auth/callbackx?code=abc", false },
        { "https://vorlix.example/Auth/Callback?code=abc", false },
        { "https://vorlix.example/auth?code=abc", false },
        { "https://vorlix.example.evil.test/auth/callback?code=abc", false },
        { "https://evilvorlix.example/auth/callback?code=abc", false },
        { "https://sub.vorlix.example/auth/callback?code=abc", false },
        { "https://vorlix.example@evil.test/auth/callback?code=abc", false },
        { "https://user@vorlix.example/auth/callback?code=abc", false },
        { "vorlix://auth/callback?code=abc", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(callback.matchesURL(QUrl(QString::fromLatin1(c.url))), c.matches) << c.url;
}

TEST(WebAuthenticationCallback, ACustomSchemeCallbackMatchesAnyURLOfThatScheme)
{
    const auto callback = WebAuthenticationSession::Callback::customScheme("vorlix");
    EXPECT_TRUE(callback.isCustomScheme());
    EXPECT_TRUE(callback.matchesURL(QUrl("vorlix://auth/callback?code=abc")));
    EXPECT_TRUE(callback.matchesURL(QUrl("VORLIX://share?id=1")));
    EXPECT_FALSE(callback.matchesURL(QUrl("vorlix-mcp://auth/callback")));
    EXPECT_FALSE(callback.matchesURL(QUrl("https://auth/callback")));
}

TEST(WebAuthenticationSessionPresenter, AMatchingCallbackCompletesOnceAndTakesThePageAway)
{
    auto presenter = std::make_shared<ScriptedPresenter>();
    Outcome outcome;
    auto session = WebAuthenticationSession::make(QUrl("https://vorlix.example/authenticate"),
        WebAuthenticationSession::Callback::https("vorlix.example", "/auth/callback"), outcome.handler());
    session->setPresenter(presenter);
    ASSERT_TRUE(session->start());
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_FALSE(session->start()) << "a waiting session does not start twice";

    // A report that is no callback of this session's is not an ending.
    presenter->navigate(QUrl("https://vorlix.example/auth/callback/more?code=x"));
    EXPECT_EQ(outcome.calls, 0);
    presenter->navigate(QUrl("https://vorlix.example/auth/callback?code=x&state=s"));
    presenter->navigate(QUrl("https://vorlix.example/auth/callback?code=y&state=s"));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.url, QUrl("https://vorlix.example/auth/callback?code=x&state=s"));
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(presenter->dismissals, 1);
    EXPECT_FALSE(session->start()) << "a completed session does not start again";
}

TEST(WebAuthenticationSessionPresenter, ClosingCancellingAndFailingEachEndWithTheirError)
{
    using Case = WebAuthenticationSession::Error::Case;
    const WebAuthenticationSession::Callback callback = WebAuthenticationSession::Callback::customScheme("vorlix");
    {
        auto presenter = std::make_shared<ScriptedPresenter>();
        Outcome outcome;
        auto session = WebAuthenticationSession::make(QUrl("http://localhost:3001/authenticate"), callback, outcome.handler());
        session->setPresenter(presenter);
        ASSERT_TRUE(session->start());
        presenter->close();
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.error, Case::canceledLogin);
        EXPECT_EQ(presenter->dismissals, 0) << "the page the user closed is gone already";
    }
    {
        auto presenter = std::make_shared<ScriptedPresenter>();
        Outcome outcome;
        auto session = WebAuthenticationSession::make(QUrl("http://localhost:3001/authenticate"), callback, outcome.handler());
        session->setPresenter(presenter);
        ASSERT_TRUE(session->start());
        session->cancel();
        session->cancel();
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.error, Case::canceledLogin);
        EXPECT_EQ(presenter->dismissals, 1);
    }
    {
        auto presenter = std::make_shared<ScriptedPresenter>();
        Outcome outcome;
        auto session = WebAuthenticationSession::make(QUrl("http://localhost:3001/authenticate"), callback, outcome.handler());
        session->setPresenter(presenter);
        ASSERT_TRUE(session->start());
        presenter->fail();
        EXPECT_EQ(outcome.error, Case::presentationContextInvalid);
    }
}

TEST(WebAuthenticationSessionPresenter, NothingStartsThatCannotBeShown)
{
    Outcome outcome;
    auto refusing = std::make_shared<ScriptedPresenter>();
    refusing->accepts = false;
    auto session = WebAuthenticationSession::make(QUrl("https://vorlix.example/authenticate"),
        WebAuthenticationSession::Callback::https("vorlix.example", "/auth/callback"), outcome.handler());
    session->setPresenter(refusing);
    EXPECT_FALSE(session->start());

    // The user's browser cannot hand an https callback back.
    auto withoutPresenter = WebAuthenticationSession::make(QUrl("https://vorlix.example/authenticate"),
        WebAuthenticationSession::Callback::https("vorlix.example", "/auth/callback"), outcome.handler());
    EXPECT_FALSE(withoutPresenter->start());

    auto presenter = std::make_shared<ScriptedPresenter>();
    auto notWeb = WebAuthenticationSession::make(QUrl("file:///etc/passwd"), WebAuthenticationSession::Callback::customScheme("vorlix"), outcome.handler());
    notWeb->setPresenter(presenter);
    EXPECT_FALSE(notWeb->start());
    EXPECT_TRUE(presenter->shown.empty());
    EXPECT_EQ(outcome.calls, 0);
}

TEST(WebAuthenticationSessionPresenter, AReportAfterTheSessionWentReachesNobody)
{
    auto presenter = std::make_shared<ScriptedPresenter>();
    Outcome outcome;
    auto session = WebAuthenticationSession::make(QUrl("http://localhost:3001/authenticate"),
        WebAuthenticationSession::Callback::customScheme("vorlix"), outcome.handler());
    session->setPresenter(presenter);
    ASSERT_TRUE(session->start());
    session.reset();
    EXPECT_EQ(presenter->dismissals, 1);
    presenter->navigate(QUrl("vorlix://auth/callback?code=x"));
    EXPECT_EQ(outcome.calls, 0);
}

} // namespace
} // namespace vorlix
