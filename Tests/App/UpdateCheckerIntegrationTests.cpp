// The update check against a release feed served by the test's own HTTP server on loopback.
#include "App/Menus/UpdateChecker.h"

#include "App/Menus/VorlixCommands.h"

#include "Base/Settings/UserDefaults.h"
#include "Foundation/Platforms/BundleInfo.h"
#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"
#include "Support/HttpTestServer.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::awaitTask;
using test::HttpResponse;
using test::spinUntil;

// Puts both values into the XML unescaped. The entity case relies on this to get "&v;" through as
// a reference, and a link containing "&" would have to be escaped by the caller.
std::string item(const std::string& version, const std::string& link)
{
    return "<item><title>Vorlix " + version + "</title><version>" + version + "</version><link>" + link + "</link></item>";
}

// The text before the items is 87 characters long, so the "unclosed" case, cut at 90, ends inside
// the first "<item>" tag.
std::string feed(const std::string& items)
{
    return R"(<?xml version="1.0" encoding="utf-8"?><rss version="2.0"><channel><title>Vorlix</title>)" + items + "</channel></rss>";
}

// GoogleTest builds a new fixture for each test, so server, settings and records start fresh. The
// checkers are locals of the test bodies and are destroyed before the members their callbacks
// write to.
class UpdateCheckerIntegration : public ::testing::Test {
protected:
    test::HttpTestServer m_server;
    // Shared by the checkers one test creates, so a later checker finds the settings an earlier
    // one left. The once-a-day test needs this.
    std::shared_ptr<UserDefaults> m_defaults = UserDefaults::makeInMemory();
    // Outcomes in the order they were presented, each with a flag that is true for a check the
    // user chose and false for a quiet one.
    std::vector<std::pair<UpdateChecker::Outcome, bool>> m_presented;
    std::vector<QUrl> m_opened;

    // Gives a checker for version 1.4 whose presented outcomes and opened pages are recorded
    // instead of shown. Tests change single fields of the result before building their checker.
    UpdateChecker::Options options(QUrl feedURL)
    {
        UpdateChecker::Options options;
        options.feedURL = std::move(feedURL);
        options.currentVersion = SemanticVersion::fromLiteral("1.4");
        // The outcome is copied into the record, so it can be examined after the checker's call
        // has returned.
        options.present = [this](const UpdateChecker::Outcome& outcome, bool user) { m_presented.emplace_back(outcome, user); };
        options.openPage = [this](const QUrl& page) { m_opened.push_back(page); };
        options.defaults = m_defaults;
        return options;
    }
};

TEST_F(UpdateCheckerIntegration, TheNewestReleaseIsComparedWithOursAndAnythingElseFails)
{
    using Kind = UpdateChecker::Outcome::Kind;
    struct Case {
        const char* name;
        HttpResponse answer;
        Kind kind;
        // Left empty when the release isn't examined, which includes the up-to-date rows.
        std::optional<std::string> newest;
    };
    const std::string page = "https://example.com/download/1.5";
    // In the first row 1.5 stands between two older releases, so taking the first or last item
    // would fail. "1.4" and "1.4.0" both count as equal to our 1.4. Most failing rows break one
    // thing in an otherwise good feed: the version's form, the page's scheme or the size. The last
    // row pads with spaces, which are harmless in XML, so its length alone is the reason to fail.
    const std::vector<Case> cases {
        { "newer", HttpResponse::text(200, feed(item("1.3", "https://example.com/1.3") + item("1.5", page) + item("1.4.1", "https://example.com/b"))),
            Kind::updateAvailable, "1.5" },
        { "equal", HttpResponse::text(200, feed(item("1.4", page) + item("1.4.0", page))), Kind::upToDate, std::nullopt },
        { "older", HttpResponse::text(200, feed(item("1.3.9", page))), Kind::upToDate, std::nullopt },
        { "loopback page", HttpResponse::text(200, feed(item("2.0", "http://127.0.0.1/download"))), Kind::updateAvailable, "2.0" },
        { "not XML", HttpResponse::text(200, "{\"version\": \"9.9\"}"), Kind::failed, std::nullopt },
        { "unclosed", HttpResponse::text(200, feed(item("1.5", page)).substr(0, 90)), Kind::failed, std::nullopt },
        { "another document", HttpResponse::text(200, "<html><item><version>9</version><link>" + page + "</link></item></html>"), Kind::failed,
            std::nullopt },
        { "no release", HttpResponse::text(200, feed("")), Kind::failed, std::nullopt },
        { "suffixed version", HttpResponse::text(200, feed(item("1.5-beta", page))), Kind::failed, std::nullopt },
        { "signed version", HttpResponse::text(200, feed(item("+1.5", page))), Kind::failed, std::nullopt },
        { "four components", HttpResponse::text(200, feed(item("1.5.0.1", page))), Kind::failed, std::nullopt },
        { "huge number", HttpResponse::text(200, feed(item("99999999999999999999", page))), Kind::failed, std::nullopt },
        { "plain http page", HttpResponse::text(200, feed(item("1.5", "http://example.com/download"))), Kind::failed, std::nullopt },
        { "script page", HttpResponse::text(200, feed(item("1.5", "javascript:alert(1)"))), Kind::failed, std::nullopt },
        { "no page", HttpResponse::text(200, feed("<item><version>1.5</version></item>")), Kind::failed, std::nullopt },
        { "entity", HttpResponse::text(200, R"(<?xml version="1.0"?><!DOCTYPE rss [<!ENTITY v "1.5">]><rss><channel>)" + item("&v;", page) + "</channel></rss>"),
            Kind::failed, std::nullopt },
        { "missing", HttpResponse::text(404, "Not found"), Kind::failed, std::nullopt },
        { "redirect", [] {
             // A lambda called on the spot, because the header has to be added after the response
             // is made and a table row takes just an expression. The target is an https address,
             // yet the redirect still counts as a failure.
             auto moved = HttpResponse::empty(302);
             moved.headers.push_back({ "Location", "https://example.com/feed" });
             return moved;
         }(),
            Kind::failed, std::nullopt },
        { "over a mebibyte", HttpResponse::text(200, feed(item("1.5", page) + std::string(UpdateChecker::maximumFeedSize, ' '))), Kind::failed,
            std::nullopt },
    };
    // The answer is queued before the check starts, and each row has its own checker, so no state
    // of an earlier check carries over inside it.
    for (const auto& c : cases) {
        m_server.enqueue(c.answer);
        UpdateChecker checker(options(m_server.url("/appcast.xml")));
        const auto outcome = awaitTask(checker.check());
        EXPECT_EQ(outcome.kind, c.kind) << c.name << ": " << outcome.errorText;
        if (c.newest) {
            // Stops the test before the next line would read a release that isn't there.
            ASSERT_TRUE(outcome.release) << c.name;
            EXPECT_EQ(outcome.release->version.description(), *c.newest) << c.name;
        }
        if (c.kind == Kind::failed) {
            EXPECT_FALSE(outcome.errorText.empty()) << c.name;
        }
    }
    EXPECT_EQ(m_server.request(0).path, "/appcast.xml");
    EXPECT_EQ(m_server.request(0).method, "GET");
}

TEST_F(UpdateCheckerIntegration, OnlyASecureOrLocalFeedCanBeCheckedAndOnlyWithAVersionOfOurOwn)
{
    EXPECT_TRUE(UpdateChecker(options(m_server.url("/feed"))).canCheckForUpdates().value());
    EXPECT_TRUE(UpdateChecker(options(QUrl("https://example.com/feed"))).canCheckForUpdates().value());
    // Plain http is accepted for the loopback server above but not for another host, and a user
    // name and password in the address rule out even https.
    for (const char* refused : { "", "http://example.com/feed", "ftp://example.com/feed", "file:///tmp/feed", "https://user:pw@example.com/feed" }) {
        UpdateChecker checker(options(QUrl(refused)));
        EXPECT_FALSE(checker.canCheckForUpdates().value()) << refused;
        checker.checkForUpdates();
    }
    auto unversioned = options(m_server.url("/feed"));
    unversioned.currentVersion.reset();
    // Clearing the option alone would leave the bundle's version as a possible source, so an empty
    // BundleInfo stands in for it until the end of the test.
    BundleInfo::Override noVersion(BundleInfo {});
    EXPECT_FALSE(UpdateChecker(unversioned).canCheckForUpdates().value());
    EXPECT_EQ(m_server.requestCount(), 0u);
}

TEST_F(UpdateCheckerIntegration, TheEntryIsDisabledWhileACheckRunsAndTwoQuickChoicesMakeOneRequest)
{
    auto held = HttpResponse::text(200, feed(item("1.5", "https://example.com/download")));
    // The server keeps back the whole answer, head included, so the check stays running until
    // releaseHeld() and the disabled state can be examined without a race.
    held.hold = HttpResponse::Hold::BeforeHead;
    m_server.enqueue(held);
    UpdateChecker checker(options(m_server.url("/feed")));
    VorlixCommands::Environment menus;
    menus.updater = &checker;
    // Builds the menus anew on each call, so the entry shows the checker's state at that moment.
    // It returns a copy because the menus it was found in are temporary.
    const auto entry = [&] { return *findMenuItem(VorlixCommands(menus, {}).menus(), "app.checkForUpdates"); };
    EXPECT_TRUE(entry().isEnabled);
    EXPECT_EQ(entry().title, "Check for Updates…");
    entry().action();
    // No events are processed between the choice and this line, so the checker must turn itself
    // off at once and not when the request goes out.
    EXPECT_FALSE(checker.canCheckForUpdates().value());
    EXPECT_FALSE(entry().isEnabled);
    // The second quick choice: it must be ignored, as the request count of 1 further down shows.
    checker.checkForUpdates();
    // Waits until the request has reached the server, since there is nothing to release before
    // that.
    ASSERT_TRUE(spinUntil([&] { return m_server.heldCount() == 1; }));
    m_server.releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return checker.canCheckForUpdates().value(); }));
    EXPECT_TRUE(entry().isEnabled);
    EXPECT_EQ(m_server.requestCount(), 1u);
    ASSERT_EQ(m_presented.size(), 1u);
    EXPECT_TRUE(m_presented[0].second);
    EXPECT_EQ(m_presented[0].first.kind, UpdateChecker::Outcome::Kind::updateAvailable);

    // The user hears of an up-to-date app and of a failure too.
    m_server.enqueue(HttpResponse::text(200, feed(item("1.4", "https://example.com/download"))));
    checker.checkForUpdates();
    ASSERT_TRUE(spinUntil([&] { return m_presented.size() == 2; }));
    EXPECT_EQ(m_presented[1].first.kind, UpdateChecker::Outcome::Kind::upToDate);
}

TEST_F(UpdateCheckerIntegration, TheQuietCheckRunsOnceADayAndSpeaksOnlyOfANewerRelease)
{
    // This clock moves when the test advances it, so a day passes without waiting. The options
    // hold a pointer to it, so it is declared before the checkers and outlives them.
    ManualClock clock(Date { 800'000'000 });
    auto quiet = options(m_server.url("/feed"));
    quiet.clock = &clock;
    // A handler, unlike a queued answer, serves repeated requests, so one too many would be
    // answered and show up in the count.
    m_server.setHandler([](const test::HttpRequest&) { return HttpResponse::text(200, feed(item("1.4", "https://example.com/download"))); });
    {
        UpdateChecker checker(quiet);
        checker.startQuietChecks();
        // Both conditions are needed: the checker is also ready before its request goes out, and
        // the request is counted before its answer has been dealt with.
        ASSERT_TRUE(spinUntil([&] { return m_server.requestCount() == 1 && checker.canCheckForUpdates().value(); }));
    }
    // The feed offers 1.4, the same as ours, and a quiet check keeps that to itself.
    EXPECT_TRUE(m_presented.empty());
    {
        // Within the day: nothing is asked.
        UpdateChecker checker(quiet);
        checker.startQuietChecks();
        // A request that must not happen can't be waited for, so a stray one is given time to
        // arrive before the count is read.
        test::settle();
        EXPECT_EQ(m_server.requestCount(), 1u);
    }
    // 25 hours is just past the day, so the next checker may ask again.
    clock.advance(std::chrono::hours(25));
    m_server.setHandler([](const test::HttpRequest&) { return HttpResponse::text(200, feed(item("1.6", "https://example.com/download"))); });
    UpdateChecker checker(quiet);
    checker.startQuietChecks();
    ASSERT_TRUE(spinUntil([&] { return m_presented.size() == 1; }));
    EXPECT_FALSE(m_presented[0].second);
    // One request from the first checker, none from the second and one from the third.
    EXPECT_EQ(m_server.requestCount(), 2u);
}

} // namespace
} // namespace vorlix
