#include "Service/Session/Session.h"

#include "SessionTestsSupport.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace vorlix;
using namespace vorlix::test;

TEST(VorlixClientSupportEmail, SubjectIsOneQueryValueWhateverItHolds)
{
    VorlixClient client(VorlixClientEnvironment::local, AnalyticsProduct::vorlix);
    VorlixClient::Session session(client, "token", user("u1"));
    VorlixClient::Session subscriber(client, "token", user("u2"));
    subscriber.storage().setMessageUsageCache(MessageUsage { SubscriberMessageUsage {} });

    struct Case {
        const char* name;
        const VorlixClient::Session* session;
        std::string subject;
        std::string address;
        std::string decodedSubject;
    };
    const std::string support = VorlixClient::supportEmailAddress();
    const Case cases[] = {
        { "no session", nullptr, "Help", support, "Help" },
        { "the user's id appended", &session, "Help", support, "Help [ID: u1]" },
        { "a subscriber writes to the priority address", &subscriber, "Help", VorlixClient::prioritySupportEmailAddress(),
            "Help [ID: u2]" },
        { "\"&\" adds no field", nullptr, "Billing & refunds&cc=evil@example.com", support, "Billing & refunds&cc=evil@example.com" },
        { "\"#\" ends nothing", nullptr, "Crash #3", support, "Crash #3" },
        { "\"+\" and \"%\" stay themselves", nullptr, "a+b 100%", support, "a+b 100%" },
        { "non-ASCII", nullptr, "Grüße", support, "Grüße" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto url = VorlixClient::supportEmailURL(c.session, c.subject);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->scheme(), "mailto");
        EXPECT_EQ(url->path().toStdString(), c.address);
        EXPECT_TRUE(url->fragment().isEmpty());
        const QUrlQuery query(*url);
        const auto items = query.queryItems(QUrl::FullyDecoded);
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items[0].first, "subject");
        EXPECT_EQ(items[0].second.toStdString(), c.decodedSubject);
    }
    EXPECT_EQ(VorlixClient::supportEmailURL(nullptr, "Help")->toString().toStdString(), "mailto:" + support + "?subject=Help");
    EXPECT_EQ(VorlixClient::supportEmailURL(&session, "Help")->toString(QUrl::FullyEncoded).toStdString(),
        "mailto:" + support + "?subject=Help%20%5BID%3A%20u1%5D");
}
