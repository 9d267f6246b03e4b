#include "Transcript/Model/PhotoAttachment.h"

#include "Base/Core/UUID.h"
#include "Client/Records/ImageMediaType.h"

#include <QBuffer>
#include <QFile>
#include <QMimeData>
#include <QMimeDatabase>

namespace vorlix {

namespace {

QImage decoded(const QByteArray& bytes)
{
    QImage image;
    image.loadFromData(bytes);
    return image;
}

PhotoAttachment attachment(QImage image, const QByteArray& bytes, QMimeType type)
{
    return { UUID::random().uuidString(), std::move(image), Data(bytes.begin(), bytes.end()), std::move(type) };
}

} // namespace

std::optional<PhotoAttachment> PhotoAttachment::make(const QMimeData& pasteboardItem)
{
    for (const QMimeType& type : supportedContentTypes()) {
        if (!pasteboardItem.hasFormat(type.name()))
            continue;
        const QByteArray bytes = pasteboardItem.data(type.name());
        if (QImage image = decoded(bytes); !image.isNull())
            return attachment(std::move(image), bytes, type);
    }
    if (pasteboardItem.hasFormat("image/tiff")) {
        QImage image = decoded(pasteboardItem.data("image/tiff"));
        if (image.isNull())
            return std::nullopt;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            return std::nullopt;
        return attachment(std::move(image), png, QMimeDatabase().mimeTypeForName("image/png"));
    }
    return std::nullopt;
}

std::optional<PhotoAttachment> PhotoAttachment::make(const std::filesystem::path& file)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(file.string()), QMimeDatabase::MatchExtension);
    for (const QMimeType& supported : supportedContentTypes()) {
        if (!type.inherits(supported.name()))
            continue;
        QFile reader(QString::fromStdString(file.string()));
        if (!reader.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = reader.readAll();
        QImage image = decoded(bytes);
        if (image.isNull())
            return std::nullopt;
        return attachment(std::move(image), bytes, supported);
    }
    return std::nullopt;
}

} // namespace vorlix
