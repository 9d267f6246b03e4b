/*
 * Tells whether a URL's host is this machine's loopback, and adds the loopback names to both
 * spellings of the proxy bypass variable. The two jobs are independent; neither resolves names.
 */
#include "Base/Process/LoopbackHosts.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace vorlix::LoopbackHosts {

namespace {

bool isLoopbackIPv4(const QString& host)
{
    const auto parts = host.split(u'.');
    if (parts.size() != 4 || parts.front() != QLatin1String("127"))
        return false;
    return std::all_of(parts.begin(), parts.end(), [](const QString& part) {
        bool number = false;
        const auto value = part.toInt(&number);
        return number && value >= 0 && value <= 255;
    });
}

std::string withDirectNames(std::string list)
{
    if (list == "*")
        return list;
    QStringList entries;
    for (const auto& entry : QString::fromStdString(list).split(u',', Qt::SkipEmptyParts)) {
        if (const auto name = entry.trimmed(); !name.isEmpty())
            entries.append(name);
    }
    for (const auto name : directNames) {
        const auto direct = QString::fromLatin1(name.data(), qsizetype(name.size()));
        if (!entries.contains(direct, Qt::CaseInsensitive))
            entries.append(direct);
    }
    return entries.join(u',').toStdString();
}

} // namespace

bool isLoopbackURL(std::string_view url)
{
    const QUrl parsed(QString::fromUtf8(url.data(), qsizetype(url.size())), QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    const auto host = parsed.host().toLower();
    return host == QLatin1String("localhost") || host == QLatin1String("::1") || isLoopbackIPv4(host);
}

void bypassProxies(Process::Environment& environment)
{
    // Both are read before either is set, so each fallback sees the other's original value.
    const auto upper = environment.value("NO_PROXY");
    const auto lower = environment.value("no_proxy");
    environment.set("NO_PROXY", withDirectNames(upper.value_or(lower.value_or(""))));
    environment.set("no_proxy", withDirectNames(lower.value_or(upper.value_or(""))));
}

} // namespace vorlix::LoopbackHosts
