/*
 * Instantiates the icon's JSON code and maps a file's MIME type to an icon media type.
 */
#include "Service/Records/AppIcon.h"

namespace vorlix {

VORLIX_JSON_RECORD_INSTANTIATE(AppIcon);

std::optional<AppIcon::MediaType> AppIcon::mediaTypeFor(const QMimeType& contentType)
{
    // inherits() also accepts types derived from JPEG.
    if (contentType.inherits(QStringLiteral("image/jpeg")))
        return MediaType::jpeg;
    if (contentType.inherits(QStringLiteral("image/png")))
        return MediaType::png;
    return std::nullopt;
}

} // namespace vorlix
