/*
 * Turns a file into a FilePreview by trying loaders picked from its MIME type. load() fills in the
 * name and type first, then tries picture, PDF page and text in turn. A loader fills its own
 * fields and returns whether it succeeded, and kind is set on success alone. Otherwise kind keeps
 * its default, Other, and the caller still has a name and type to show.
 */
#include "UIShared/Views/FilePreview.h"

#include "Graphics/Images/ImageData.h"
#include "Graphics/Images/PDFLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>

namespace vorlix {

namespace {

// Shrinks but does not enlarge: 4000x2000 in a 1000x1000 box gives 1000x500, while 300x200 stays
// as it is. An empty natural size gives the box itself.
QSize bounded(QSize natural, QSize box)
{
    if (natural.isEmpty())
        return box;
    if (natural.width() <= box.width() && natural.height() <= box.height())
        return natural;
    return natural.scaled(box, Qt::KeepAspectRatio);
}

bool loadImage(FilePreview& preview, const QString& file, QSize size)
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    // Both checks come before read(), so a refused picture is not decoded.
    if (!reader.canRead() || !fitsAllocationLimit(reader))
        return false;
    // Decoding straight to the preview's size keeps the pixels held to what is shown.
    if (reader.supportsOption(QImageIOHandler::ScaledSize) && reader.size().isValid())
        reader.setScaledSize(bounded(reader.size(), size));
    preview.image = reader.read();
    return !preview.image.isNull();
}

bool loadFirstPage(FilePreview& preview, const QString& file, QSize size)
{
    const PDFFunctions* library = loadPDF();
    const std::shared_ptr<PDFDocument> document = library ? library->openFile(file) : nullptr;
    if (!document)
        return false;
    // Only the first page is drawn, however many there are.
    const QSizeF points = document->firstPageSize();
    // Points count as pixels here: a 612x792 page stays 612x792 in a larger box.
    QSize target = bounded(points.toSize(), size.boundedTo(QSize(FilePreview::pdfRenderLimit, FilePreview::pdfRenderLimit)));
    if (target.isEmpty())
        target = size;
    preview.image = document->renderFirstPage(target);
    return !preview.image.isNull();
}

bool loadText(FilePreview& preview, const QString& file)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return false;
    // The one byte past the limit tells a file of exactly 1048576 bytes, shown whole, from a
    // longer one, without reading the rest.
    QByteArray bytes = input.read(static_cast<qint64>(FilePreview::textLimit) + 1);
    preview.isTruncated = bytes.size() > static_cast<qsizetype>(FilePreview::textLimit);
    bytes.truncate(static_cast<qsizetype>(FilePreview::textLimit));
    preview.text = QString::fromUtf8(bytes);
    return true;
}

} // namespace

FilePreview FilePreview::load(const std::filesystem::path& path, QSize size)
{
    const QString file = QString::fromStdString(path.string());
    FilePreview preview;
    preview.name = QFileInfo(file).fileName();
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(file);
    preview.mimeType = mime.name();
    if (!QFileInfo(file).isFile())
        return preview;
    // A failed loader falls through to the tests below, so an image type that also inherits
    // text/plain can still show as text.
    if (mime.name().startsWith("image/") && loadImage(preview, file, size))
        preview.kind = Kind::Image;
    else if (mime.inherits("application/pdf") && loadFirstPage(preview, file, size))
        preview.kind = Kind::PDF;
    else if (mime.inherits("text/plain") && loadText(preview, file))
        preview.kind = Kind::Text;
    return preview;
}

} // namespace vorlix
