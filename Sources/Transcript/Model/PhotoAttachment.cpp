/*
 * Makes picture attachments from pasteboard data or a file, and shrinks their bytes to a
 * recommended size. Both make functions read bytes within a size limit, decode them, and give an
 * attachment only if the decoding succeeds, so an attachment carries the decoded image beside its
 * encoded bytes and type. downscaledCopy passes those bytes to reencodedData, which takes its
 * bounds from recommendedMaximumSize and hands back the input unchanged whenever it cannot or need
 * not shrink it.
 */
#include "Transcript/Model/PhotoAttachment.h"

#include "Base/Core/UUID.h"
#include "Service/Records/ImageMediaType.h"
#include "Graphics/Images/ImageData.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QMimeDatabase>

#include <algorithm>
#include <cmath>

namespace vorlix {

namespace {

Data bytesOf(const QByteArray& bytes)
{
    return Data(bytes.begin(), bytes.end());
}

// The allocation limit is the one reencodedData checks before it decodes again.
std::optional<QImage> decoded(const Data& bytes)
{
    return imageFromData(bytes, attachmentAllocationLimitMegabytes);
}

// The identifier is random, so attaching the same picture twice gives two distinct attachments.
PhotoAttachment attachment(QImage image, Data bytes, QMimeType type)
{
    return { UUID::random().uuidString(), std::move(image), std::move(bytes), std::move(type) };
}

// The tolerance is half a percent of the larger value: 1366 × 768 gives 1.7786, within 0.0089 of
// 16/9.
bool matches(double ratio, double row)
{
    if (ratio == row)
        return true;
    const double difference = std::abs(ratio - row);
    // A zero side makes the ratio infinite, and infinity <= infinity would hold; the isfinite
    // check keeps such a ratio from matching the first row.
    return std::isfinite(difference) && difference <= 0.005 * std::max(ratio, row);
}

// The writer's format name for a content type, or none for a type Qt is not asked to write.
std::optional<QByteArray> writerFormat(const QMimeType& contentType)
{
    for (const auto& [mime, format] :
        { std::pair { "image/jpeg", "jpeg" }, { "image/png", "png" }, { "image/gif", "gif" }, { "image/webp", "webp" } }) {
        // inherits also accepts a type derived from the listed one, not just the exact name.
        if (contentType.inherits(QString::fromLatin1(mime)))
            return QByteArray(format);
    }
    return std::nullopt;
}

} // namespace

std::optional<PhotoAttachment> PhotoAttachment::make(const QMimeData& pasteboardItem)
{
    auto dataFor = [&](const QString& type) -> std::optional<Data> {
        const QByteArray bytes = pasteboardItem.data(type);
        if (bytes.isEmpty() || bytes.size() > attachmentReadLimitBytes)
            return std::nullopt;
        return bytesOf(bytes);
    };
    // The order of the supported types decides which format is taken when several are offered. One
    // that is empty, too large or undecodable is passed over for the next.
    for (const QMimeType& type : supportedContentTypes()) {
        if (!pasteboardItem.hasFormat(type.name()))
            continue;
        const auto bytes = dataFor(type.name());
        if (!bytes)
            continue;
        if (auto image = decoded(*bytes))
            return attachment(std::move(*image), *bytes, type);
    }
    // Reached when no supported type gave a picture. The TIFF is converted, and the attachment
    // carries PNG bytes with the PNG type, so that the two agree.
    if (pasteboardItem.hasFormat(QStringLiteral("image/tiff"))) {
        const auto bytes = dataFor(QStringLiteral("image/tiff"));
        auto image = bytes ? decoded(*bytes) : std::nullopt;
        if (!image)
            return std::nullopt;
        auto png = pngData(*image);
        if (!png)
            return std::nullopt;
        return attachment(std::move(*image), std::move(*png), QMimeDatabase().mimeTypeForName(QStringLiteral("image/png")));
    }
    return std::nullopt;
}

std::optional<PhotoAttachment> PhotoAttachment::make(const std::filesystem::path& file)
{
    // The type comes from the file name's extension alone; the content is not looked at until
    // decoding.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(file.string()), QMimeDatabase::MatchExtension);
    for (const QMimeType& supported : supportedContentTypes()) {
        if (!type.inherits(supported.name()))
            continue;
        // Only the first matching type is tried: the extension names one format.
        const auto bytes = readFileWithin(file, attachmentReadLimitBytes);
        if (!bytes)
            return std::nullopt;
        auto image = decoded(*bytes);
        if (!image)
            return std::nullopt;
        // Carries the supported type that matched, which may be a parent of the type the extension
        // named.
        return attachment(std::move(*image), *bytes, supported);
    }
    return std::nullopt;
}

// Gives a box, not a size in the picture's proportions. 4000 × 3000 matches 4/3 and gives 1268 ×
// 951; 3000 × 4000 gives 951 × 1268.
PhotoAttachment::MaximumSize PhotoAttachment::recommendedMaximumSize(double width, double height)
{
    const double ratio = width / height;
    // Folds portrait onto landscape, so that one table serves both; the sides are swapped back
    // below.
    const double normalised = ratio >= 1 ? ratio : 1 / ratio;
    struct Row {
        double ratio;
        double longSide;
        double shortSide;
    };
    static constexpr Row rows[] = {
        { 1.0, 1092, 1092 },
        { 4.0 / 3.0, 1268, 951 },
        { 3.0 / 2.0, 1344, 896 },
        { 16.0 / 9.0, 1456, 819 },
        { 2.0, 1568, 784 },
    };
    double longSide = 1568;
    double shortSide = 1568;
    bool listed = false;
    for (const Row& row : rows) {
        if (matches(normalised, row.ratio)) {
            longSide = row.longSide;
            shortSide = row.shortSide;
            listed = true;
            break;
        }
    }
    MaximumSize size;
    // The minimum with the picture's own side keeps the box from exceeding the picture, so nothing
    // is enlarged.
    if (ratio < 1) {
        size.width = std::min(shortSide, width);
        size.height = std::min(height, longSide);
    } else {
        size.width = std::min(longSide, width);
        size.height = std::min(height, shortSide);
    }
    // Listed sizes skip this cap because each exceeds it: 1092 × 1092 is about 1.19 megapixels.
    // For 5000 × 1000, unlisted, the box is 1568 × 1000 or 1.568 megapixels, and the scale of
    // about 0.856 makes it 1343 × 856.
    if (!listed) {
        const double megapixels = size.width * size.height / 1'000'000;
        if (megapixels > 1.15) {
            const double scale = std::sqrt(1.15 / megapixels);
            size.width *= scale;
            size.height *= scale;
        }
    }
    return size;
}

Data PhotoAttachment::reencodedData(const Data& data, const QMimeType& contentType)
{
    // The buffer reads from this array and the reader from the buffer, so both must outlive the
    // reader.
    QByteArray raw(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    QBuffer input(&raw);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    // The size as stored, before the picture's orientation turns it.
    const QSize stored = reader.size();
    if (!reader.canRead() || !stored.isValid() || stored.isEmpty())
        return data;
    const double width = stored.width();
    const double height = stored.height();
    const MaximumSize bounds = recommendedMaximumSize(width, height);
    if (bounds.width >= width && bounds.height >= height)
        return data;
    const auto format = writerFormat(contentType);
    // Asked before decoding, so a picture over the limit is returned as it is without its pixels
    // being allocated.
    if (!format || !fitsAllocationLimit(reader, attachmentAllocationLimitMegabytes))
        return data;
    // A thumbnail whose longer side is the larger bound, of the whole picture, turned upright.
    const double scale = std::max(bounds.width, bounds.height) / std::max(width, height);
    // At least one pixel a side: 10000 × 2 scales by 0.1568, and its height would otherwise round
    // to 0.
    QSize target(std::max(1, static_cast<int>(std::lround(width * scale))), std::max(1, static_cast<int>(std::lround(height * scale))));
    // A JPEG decodes at a half, quarter or eighth of its size almost for free: the largest
    // reduction that still covers the target is read, and only the rest is scaled.
    if (reader.format() == "jpeg") {
        // For 4032 × 3024 and a target of 1268 × 951, halving gives 2016 × 1512, which covers it,
        // but a quarter is 1008 wide and does not, so the reduction is 2.
        int reduction = 1;
        while (reduction < 8 && stored.width() / (reduction * 2) >= target.width() && stored.height() / (reduction * 2) >= target.height())
            reduction *= 2;
        if (reduction > 1)
            reader.setScaledSize(QSize((stored.width() + reduction - 1) / reduction, (stored.height() + reduction - 1) / reduction));
    }
    // Has to be set before read. The target was computed from the stored sides, so if a quarter
    // turn makes a stored landscape come out upright, 1268 × 951 has to become 951 × 1268 or the
    // picture would be squashed.
    reader.setAutoTransform(true);
    QImage decoded = reader.read();
    if (decoded.isNull())
        return data;
    // The orientation may have turned the picture a quarter.
    if ((decoded.width() > decoded.height()) != (stored.width() > stored.height()))
        target.transpose();
    // The target already has the picture's proportions up to rounding, so ignoring the aspect
    // ratio here yields exactly that size.
    const QImage thumbnail = decoded.size() == target ? decoded : decoded.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (thumbnail.isNull())
        return data;
    QByteArray encoded;
    QBuffer output(&encoded);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, *format);
    if (*format == "jpeg")
        writer.setQuality(80);
    // A format that the installed Qt image plugins cannot write fails here, and the original bytes
    // are kept.
    if (!writer.write(thumbnail))
        return data;
    return bytesOf(encoded);
}

PhotoAttachment PhotoAttachment::downscaledCopy() const
{
    // Only the encoded bytes are replaced. The copy keeps the identifier and the full-size decoded
    // image, and the content type still holds because the bytes are written in the format chosen
    // from it.
    PhotoAttachment copy = *this;
    copy.data = reencodedData(data, contentType);
    return copy;
}

} // namespace vorlix
