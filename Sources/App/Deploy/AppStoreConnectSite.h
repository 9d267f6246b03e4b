#pragma once

#include "Base/Core/ScopedOverride.h"

#include <QUrl>

namespace vorlix {

// Where the App Store Connect and Apple developer web sites are: build settings, https only.
// Tests put their own loopback server in place of the App Store Connect site.
struct AppStoreConnectSite {
    using Override = ScopedOverride<QUrl, AppStoreConnectSite>;

    // The site's root, with no path.
    static QUrl base();
    static QString host() { return base().host(); }
    // The root with the path appended ("/apps", "/access/integrations/api").
    static QUrl page(const QString& path);
    // The Apple developer web site's page at `path` ("/programs/", "/enroll/").
    static QUrl developerPage(const QString& path);
    // Whether a page is one of the configured site's own: its host exactly, over https (or over
    // http when the configured site itself is a loopback one, as in tests).
    static bool isSitePage(const QUrl& url);
};

} // namespace vorlix
