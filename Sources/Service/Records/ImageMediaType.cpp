/*
 * Matches Qt's MIME types with the image formats listed by rawTexts, whose order both functions
 * follow.
 */
#include "Service/Records/ImageMediaType.h"

#include <QMimeDatabase>

namespace vorlix {

const std::vector<QMimeType>& supportedContentTypes()
{
    static const std::vector<QMimeType> types = [] {
        std::vector<QMimeType> found;
        const QMimeDatabase database;
        for (const auto& entry : rawTexts(ImageMediaType {})) {
            const QMimeType type
                = database.mimeTypeForName(QString::fromUtf8(entry.text.data(), static_cast<qsizetype>(entry.text.size())));
            // A format that the system's MIME database lacks gives an invalid type and is left
            // out, so the list can hold fewer types than there are formats.
            if (type.isValid())
                found.push_back(type);
        }
        return found;
    }();
    return types;
}

std::optional<ImageMediaType> imageMediaType(const QMimeType& contentType)
{
    for (const auto& entry : rawTexts(ImageMediaType {})) {
        // inherits also holds for the type itself, so exact matches need no separate test.
        if (contentType.inherits(QString::fromUtf8(entry.text.data(), static_cast<qsizetype>(entry.text.size()))))
            return entry.value;
    }
    return std::nullopt;
}

} // namespace vorlix
