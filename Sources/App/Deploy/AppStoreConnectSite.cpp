#include "App/Deploy/AppStoreConnectSite.h"

#include "Net/HTTP/LoopbackHost.h"

#ifndef VORLIX_APP_STORE_CONNECT_BASE
#define VORLIX_APP_STORE_CONNECT_BASE "https://appstoreconnect.apple.com"
#endif
#ifndef VORLIX_APPLE_DEVELOPER_BASE
#define VORLIX_APPLE_DEVELOPER_BASE "https://developer.apple.com"
#endif

namespace vorlix {

QUrl AppStoreConnectSite::base()
{
    if (auto url = Override::current())
        return *url;
    static const QUrl url(QStringLiteral(VORLIX_APP_STORE_CONNECT_BASE));
    return url;
}

QUrl AppStoreConnectSite::page(const QString& path)
{
    QUrl url = base();
    url.setPath(path);
    return url;
}

QUrl AppStoreConnectSite::developerPage(const QString& path)
{
    QUrl url(QStringLiteral(VORLIX_APPLE_DEVELOPER_BASE));
    url.setPath(path);
    return url;
}

bool AppStoreConnectSite::isSitePage(const QUrl& url)
{
    const QUrl site = base();
    if (!url.isValid() || url.host().isEmpty() || url.host() != site.host())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return site.scheme() == QLatin1String("https") || isLoopbackHost(site.host());
    return url.scheme() == QLatin1String("http") && site.scheme() == QLatin1String("http") && isLoopbackHost(site.host());
}

} // namespace vorlix
