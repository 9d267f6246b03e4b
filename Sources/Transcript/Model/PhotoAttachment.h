#pragma once

#include "Base/Core/Data.h"

#include <QImage>
#include <QMimeType>

#include <filesystem>
#include <optional>
#include <string>

class QMimeData;

namespace vorlix {

// An image attached to the next message or to a feedback report: the decoded picture, and the
// encoded bytes that are sent with their content type.
struct PhotoAttachment {
    // The largest picture worth sending for an aspect ratio, in pixels.
    struct MaximumSize {
        double width = 0;
        double height = 0;
        bool operator==(const MaximumSize&) const = default;
    };

    std::string id;
    QImage nsImage;
    Data data;
    QMimeType contentType;

    // A pasted or dropped item: its first supported image format that decodes, else its TIFF
    // data re-encoded as PNG; none when neither decodes. A new upper-case UUID as id. Data past
    // the attachment read limit is not looked at.
    static std::optional<PhotoAttachment> make(const QMimeData& pasteboardItem);
    // A file whose extension names a supported image type and whose bytes decode; none
    // otherwise, and when the file cannot be read or is past the read limit.
    static std::optional<PhotoAttachment> make(const std::filesystem::path& file);

    // The bounds for a picture of this many pixels: by its aspect ratio, matched within half a
    // percent to square, 4:3, 3:2, 16:9 or 2:1, and otherwise at most 1.15 megapixels.
    static MaximumSize recommendedMaximumSize(double width, double height);
    // The bytes written again as a smaller picture of the same type when they are larger than
    // the bounds (JPEG at quality 0.8); the bytes themselves when they fit or any step fails.
    static Data reencodedData(const Data& data, const QMimeType& contentType);
    // This attachment with its data fitted to the bounds; the rest unchanged.
    PhotoAttachment downscaledCopy() const;

    bool operator==(const PhotoAttachment& other) const
    {
        return id == other.id && nsImage == other.nsImage && data == other.data && contentType == other.contentType;
    }
};

} // namespace vorlix
