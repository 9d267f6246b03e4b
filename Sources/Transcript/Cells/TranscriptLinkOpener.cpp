/*
 * Screens a URL by its scheme and by the part that scheme needs, then passes it to one
 * process-wide opener function or, while that is empty, to QDesktopServices; local files skip the
 * screening.
 */
#include "Transcript/Cells/TranscriptLinkOpener.h"

#include <QDesktopServices>

namespace vorlix {

namespace {

std::function<void(const QUrl&)>& opener()
{
    static std::function<void(const QUrl&)> opener;
    return opener;
}

} // namespace

bool TranscriptLinkOpener::isAllowed(const QUrl& url)
{
    if (!url.isValid())
        return false;
    // QUrl lowercases the scheme, so "HTTPS" matches as well.
    const QString scheme = url.scheme();
    // A mailto link has no host; its recipient is the path, so a bare "mailto:" is refused.
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool TranscriptLinkOpener::open(const QUrl& url)
{
    if (!isAllowed(url))
        return false;
    if (opener())
        opener()(url);
    else
        QDesktopServices::openUrl(url);
    return true;
}

void TranscriptLinkOpener::openLocalFile(const std::filesystem::path& file)
{
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
    if (opener())
        opener()(url);
    else
        QDesktopServices::openUrl(url);
}

void TranscriptLinkOpener::setOpener(std::function<void(const QUrl&)> newOpener)
{
    opener() = std::move(newOpener);
}

} // namespace vorlix
