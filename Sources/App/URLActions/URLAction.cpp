/*
 * Sorts an opened URL into one of three actions: open a file, open a share or verify a login
 * request. URLAction::make tests for a local file first, then web links, then the application's
 * own scheme by host, and returns none for whatever fits no case. The helpers only take the URL's
 * text apart.
 */
#include "App/URLActions/URLAction.h"

#include "Service/Environment/ServiceWebLinks.h"

namespace vorlix {

namespace {

// The value of the first query item named exactly `name`, percent-decoded; none when there is
// no such item or it carries no value ("id" and "id=" alike: an empty identifier names no
// share).
std::optional<std::string> firstQueryValue(const QUrl& url, const QByteArray& name)
{
    if (!url.hasQuery())
        return std::nullopt;
    // Split while still encoded and decoded part by part, so an escaped separator stays inside its
    // value: "id=a%26b" gives "a&b", not "a".
    const QByteArray query = url.query(QUrl::FullyEncoded).toUtf8();
    for (const QByteArray& part : query.split('&')) {
        const qsizetype equals = part.indexOf('=');
        if (QByteArray::fromPercentEncoding(equals < 0 ? part : part.left(equals)) != name)
            continue;
        // The first item of that name decides, even without a value: "id&id=5" gives none.
        if (equals < 0)
            return std::nullopt;
        const QByteArray value = QByteArray::fromPercentEncoding(part.mid(equals + 1));
        if (value.isEmpty())
            return std::nullopt;
        return value.toStdString();
    }
    return std::nullopt;
}

std::string lastPathComponent(const QUrl& url)
{
    // Empty parts are skipped, so "/a/b/" gives "b".
    const QStringList components = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return components.isEmpty() ? std::string() : components.last().toStdString();
}

} // namespace

std::optional<URLAction> URLAction::make(const QUrl& url)
{
    if (url.isLocalFile())
        return URLAction(OpenFile { url });
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (auto id = shareLinkIdentifier(url))
            return URLAction(OpenShare { std::move(*id) });
        return std::nullopt;
    }
    if (scheme != QLatin1String("vorlix") || url.host().isEmpty())
        return std::nullopt;
    const QString host = url.host();
    if (host == QLatin1String("share")) {
        if (!url.path().isEmpty())
            return std::nullopt;
        if (auto id = firstQueryValue(url, "id"))
            return URLAction(OpenShare { std::move(*id) });
        return std::nullopt;
    }
    if (host == QLatin1String("login-request"))
        return URLAction(VerifyLoginRequest { LoginRequestID(lastPathComponent(url)) });
    return std::nullopt;
}

} // namespace vorlix
