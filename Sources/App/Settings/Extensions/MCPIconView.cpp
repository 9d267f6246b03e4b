/*
 * Draws a server's rounded icon, with a letter tile until image bytes arrive and decode. Showing
 * the view starts a load that ends in setData(), which decodes once and asks for a repaint;
 * paintEvent() then chooses between image and letter by m_image. Hiding cancels the load and
 * clears m_loadingKey, so that the next show can start a new one.
 */
#include "App/Settings/Extensions/MCPIconView.h"

#include "Service/MCP/MCPIconLoader.h"
#include "UIShared/Theme/Theme.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

namespace vorlix {

void MonogramTile::paint(QPainter& painter, const QRectF& square, const QPalette& palette) const
{
    const Theme theme(palette);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.color(Theme::Role::Quaternary));
    painter.drawRoundedRect(square, MCPIconView::cornerRadius, MCPIconView::cornerRadius);
    QFont headline = theme.font(Theme::TypeSize::Body);
    headline.setBold(true);
    painter.setFont(headline);
    painter.setPen(theme.color(Theme::Role::SecondaryText));
    painter.drawText(square, Qt::AlignCenter, m_letter);
    painter.restore();
}

MCPIconView::MCPIconView(Source source, int size, MCPIconLoader& loader, QWidget* parent)
    : QWidget(parent)
    , m_source(std::move(source))
    , m_side(size)
    , m_loader(loader)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

MCPIconView::~MCPIconView() = default;

std::string MCPIconView::key(const Source& source)
{
    if (const auto* entry = std::get_if<MCPRegistryEntry>(&source))
        return entry->registryName;
    return std::get<UserMCPServer>(source).slug;
}

std::string MCPIconView::displayName(const Source& source)
{
    if (const auto* entry = std::get_if<MCPRegistryEntry>(&source))
        return entry->displayName();
    return std::get<UserMCPServer>(source).displayName;
}

QString MCPIconView::letterFor(const std::string& displayName)
{
    const QString name = QString::fromStdString(displayName);
    if (name.isEmpty())
        return QStringLiteral("?");
    // One user-perceived character: a flag or an accented letter stays whole.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    // The boundary counts UTF-16 units: a flag is one grapheme of four units, so left(4) keeps it
    // whole. Without a positive boundary the whole name is used.
    const qsizetype end = graphemes.toNextBoundary();
    return name.left(end > 0 ? end : name.size()).toUpper();
}

std::optional<QImage> MCPIconView::decodedImage(const Data& bytes)
{
    if (bytes.empty())
        return std::nullopt;
    QByteArray array(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&array);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size the file declares is checked before a single pixel is allocated.
    const QSize declared = reader.size();
    // Reckons four bytes a pixel: 2048 x 2048 gives 16777216, exactly the limit, and passes; one
    // more column is refused. A format that declares no size goes on to the check after decoding.
    if (declared.isValid() && std::size_t(declared.width()) * std::size_t(declared.height()) * 4 > maximumDecodedSize)
        return std::nullopt;
    QImage image = reader.read();
    // Checks the real size too, as the reader may have declared none or the pixels may take more
    // than four bytes.
    if (image.isNull() || image.sizeInBytes() > qsizetype(maximumDecodedSize))
        return std::nullopt;
    return image;
}

// Scales up as well as down. A 64 x 32 image in a 32 x 32 square at the origin becomes 32 x 16
// with its top at 8. An empty size has no shape to keep and gets the square itself.
QRectF MCPIconView::fittedRect(const QSizeF& imageSize, const QRectF& square)
{
    if (imageSize.isEmpty())
        return square;
    const QSizeF fitted = imageSize.scaled(square.size(), Qt::KeepAspectRatio);
    QRectF rect(QPointF(), fitted);
    rect.moveCenter(square.center());
    return rect;
}

void MCPIconView::setData(std::optional<Data> data)
{
    m_data = std::move(data);
    // No data, or data that does not decode, clears the image and brings the monogram back; m_data
    // keeps the bytes in the second case.
    m_image = m_data ? decodedImage(*m_data) : std::nullopt;
    update();
}

void MCPIconView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_load.isFinished() || m_loadingKey != key(m_source))
        startLoading();
}

void MCPIconView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_load.cancel();
    // A cancelled load may not have finished when the view is shown again. The cleared key no
    // longer matches a non-empty one, so showEvent() starts over.
    m_loadingKey.clear();
}

void MCPIconView::startLoading()
{
    m_loadingKey = key(m_source);
    // The task has its own copy of the source and a guarded pointer to the view, which is tested
    // after the wait. The loader is held by address and must outlive the load.
    m_load = TaskHandle(this, [self = QPointer<MCPIconView>(this), loader = &m_loader, source = m_source](std::stop_token stop) -> Task<> {
        std::optional<Data> data;
        if (const auto* entry = std::get_if<MCPRegistryEntry>(&source))
            data = co_await loader->icon(*entry, stop);
        else
            data = co_await loader->icon(std::get<UserMCPServer>(source), stop);
        if (self)
            self->setData(std::move(data));
    });
}

void MCPIconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, m_side, m_side);
    QPainterPath clip;
    clip.addRoundedRect(square, cornerRadius, cornerRadius);
    // The clip rounds the corners of the image as well, which drawImage() would leave square.
    painter.setClipPath(clip);
    if (m_image) {
        painter.drawImage(fittedRect(m_image->size(), square), *m_image);
        return;
    }
    MonogramTile(monogramLetter()).paint(painter, square, palette());
}

} // namespace vorlix
