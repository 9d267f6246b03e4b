#include "Service/Streams/ServiceSocketURL.h"

#include <string>

namespace vorlix {

QUrl serviceSocketURL(const VorlixClientEnvironment& environment, std::string_view path)
{
    const QUrl base = environment.apiBaseURL();
    std::string text = environment.isLocal() ? "ws://" : "wss://";
    const QString host = base.host(QUrl::FullyEncoded);
    text += host.isEmpty() ? std::string("localhost") : host.toStdString();
    // Appended piece by piece: g++ 12 at -O3 takes ":" + number for a copy past the largest
    // object and fails the Release build (-Wstringop-overflow).
    if (base.port() != -1) {
        text += ':';
        text += std::to_string(base.port());
    }
    text += path;
    return QUrl(QString::fromStdString(text), QUrl::StrictMode);
}

} // namespace vorlix
