#include "AI/Agent/AgentEnvironment.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace vorlix::AgentEnvironment {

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

} // namespace

Process::Environment inherited()
{
    auto environment = Process::Environment::current();
    for (const auto name : providerCredentialVariables)
        environment.unset(std::string(name));
    return environment;
}

bool isLocalService(const std::optional<std::string>& baseURL)
{
    if (!baseURL)
        return false;
    const QUrl url(QString::fromStdString(*baseURL), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const auto host = url.host().toLower();
    return host == QLatin1String("localhost") || host == QLatin1String("::1") || isLoopbackIPv4(host);
}

} // namespace vorlix::AgentEnvironment
