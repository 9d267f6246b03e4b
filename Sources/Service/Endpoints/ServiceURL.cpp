/*
 * Turns link text from the service into a QUrl, or throws.
 */
#include "Service/Endpoints/ServiceURL.h"

#include "Service/Transport/VorlixClientError.h"

namespace vorlix {

QUrl serviceURL(const std::string& text)
{
    // StrictMode refuses malformed text that the default TolerantMode would try to repair.
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (text.empty() || !url.isValid())
        throw VorlixClientError::serverError("Invalid URL returned from server");
    return url;
}

} // namespace vorlix
