#include "Service/Environment/ServiceWebLinks.h"

#include <gtest/gtest.h>

using namespace vorlix;

TEST(ServiceWebLinks, ShareLinksAreRecognisedOnlyOnTheServiceWebHosts)
{
    struct Case {
        const char* url;
        bool serviceHost;
        std::optional<std::string> identifier;
    };
    const Case cases[] = {
        { "https://vorlix.app/share/abc", true, "abc" },
        { "https://www.vorlix.app/share/abc", true, "abc" },
        { "https://a.b.VORLIX.app/x/share/abc", true, "abc" },
        { "http://localhost:3001/share/abc", true, "abc" },
        { "https://xvorlix.app/share/abc", false, std::nullopt },
        { "https://vorlix.app.evil.example/share/abc", false, std::nullopt },
        { "https://elsewhere.example/share/abc", false, std::nullopt },
        { "https://vorlix.app/share", true, std::nullopt },
        { "https://vorlix.app/share/", true, std::nullopt },
        { "https://vorlix.app/Share/abc", true, std::nullopt },
        { "https://vorlix.app/shares/abc", true, std::nullopt },
        { "https://vorlix.app/share/abc/more", true, std::nullopt },
        { "https://vorlix.app/", true, std::nullopt },
        { "file:///share/abc", false, std::nullopt },
        { "share/abc", false, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const QUrl url(QString::fromUtf8(c.url));
        EXPECT_EQ(isServiceWebHost(url), c.serviceHost);
        EXPECT_EQ(shareLinkIdentifier(url), c.identifier);
    }
}
