/*
 * Renders named SVG resources as single-colour images and paints them into a box. A draw works out
 * the pixel size for the device and looks for a finished image; on a miss the SVG is rendered and
 * flooded with the colour. Parsed renderers and tinted images are held in two static caches
 * without a lock, so calls must not run at the same time on several threads.
 */
#include "Transcript/Cells/TranscriptSymbols.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>

// Stands outside the namespace because Q_INIT_RESOURCE declares a function and does not work
// inside one.
static void initTranscriptSymbolResources()
{
    // A static library's resources register only once something of it asks.
    Q_INIT_RESOURCE(TranscriptSymbols);
}

namespace vorlix {

namespace {

QString resourcePath(std::string_view name)
{
    return QStringLiteral(":/transcript/symbols/%1.svg").arg(QString::fromUtf8(name.data(), qsizetype(name.size())));
}

QSvgRenderer* renderer(std::string_view name)
{
    static bool initialised = (initTranscriptSymbolResources(), true);
    Q_UNUSED(initialised);
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    const QString path = resourcePath(name);
    auto found = renderers.find(path);
    if (found == renderers.end()) {
        auto made = QFile::exists(path) ? std::make_shared<QSvgRenderer>(path) : nullptr;
        // A missing or invalid file is stored as null too, so an unknown name is tried only once.
        found = renderers.insert(path, made && made->isValid() ? made : nullptr);
    }
    return found->get();
}

// Tinted images keyed by name, size and colour: a scrolling list draws the same few over and over.
const QImage& tinted(std::string_view name, QSize size, const QColor& color)
{
    static QHash<QString, QImage> images;
    const QString key = QStringLiteral("%1|%2x%3|%4").arg(resourcePath(name)).arg(size.width()).arg(size.height()).arg(color.rgba());
    auto found = images.find(key);
    if (found != images.end())
        return *found;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (QSvgRenderer* svg = renderer(name)) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg->render(&painter, QRectF(QPointF(0, 0), size));
        // SourceIn keeps the alpha the SVG left behind and replaces its colours with the tint.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    // Clearing has to come before the insert: the returned reference points into the hash and
    // holds only until the hash next changes.
    if (images.size() > 512)
        images.clear();
    return *images.insert(key, image);
}

} // namespace

bool TranscriptSymbols::contains(std::string_view name)
{
    return renderer(name) != nullptr;
}

void TranscriptSymbols::draw(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color)
{
    // A 20 by 16 box gives a side of 13 (13.6 rounded down); at a pixel ratio of 2 the image is 26
    // pixels square.
    const qreal side = std::floor(std::min(box.width(), box.height()) * 0.85);
    if (side <= 0)
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels(int(side * ratio), int(side * ratio));
    const QRectF target(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    painter.drawImage(target, tinted(name, pixels, color));
}

} // namespace vorlix
