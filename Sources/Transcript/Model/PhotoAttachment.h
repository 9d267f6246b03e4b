#pragma once

#include "Base/Core/Data.h"

#include <QImage>
#include <QMimeType>

#include <filesystem>
#include <optional>
#include <string>

class QMimeData;

namespace vorlix {

// An image attached to the next message: the decoded picture, and the encoded bytes that are
// sent with their content type.
struct PhotoAttachment {
    std::string id;
    QImage nsImage;
    Data data;
    QMimeType contentType;

    // A pasted or dropped item: its first supported image format that decodes, else its TIFF
    // data re-encoded as PNG; none when neither decodes. A new upper-case UUID as id.
    static std::optional<PhotoAttachment> make(const QMimeData& pasteboardItem);
    // A file whose extension names a supported image type and whose bytes decode; none
    // otherwise, and when the file cannot be read.
    static std::optional<PhotoAttachment> make(const std::filesystem::path& file);

    bool operator==(const PhotoAttachment& other) const
    {
        return id == other.id && nsImage == other.nsImage && data == other.data && contentType == other.contentType;
    }
};

} // namespace vorlix
