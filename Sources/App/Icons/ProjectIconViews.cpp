/*
 * Draws project icons in two widgets, one for AgentAppIcon values and one for AppIcon records,
 * through shared painting helpers. Plain pictures are decoded while painting; Icon Composer icons
 * need a preview that IconComposerRenderer makes asynchronously. A view first takes whatever
 * preview the disk cache holds, asks the shared renderer for the image when it is shown or its
 * icon changes while visible, and repaints when the result arrives. Hiding cancels the wait, not
 * the render. The static paintIcon methods serve both the paint events and the snapshots, and the
 * snapshots wait for the render instead of drawing a placeholder.
 */
#include "App/Icons/ProjectIconViews.h"

#include "App/Icons/IconComposerRenderer.h"
#include "Graphics/Geometry/AppIconShape.h"
#include "Graphics/Images/ImageData.h"
#include "UIShared/Theme/Theme.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <functional>

namespace vorlix {

namespace {

std::optional<QImage> decodedImage(const Data& bytes)
{
    auto image = imageFromData(bytes);
    // A null image counts as undecodable, so callers have a single failure case to handle.
    if (!image || image->isNull())
        return std::nullopt;
    return image;
}

// The renderer's key of an icon, for the preview that the disk may already hold.
std::optional<QImage> initialPreview(const std::optional<AgentAppIcon>& appIcon)
{
    // Reads the disk while the view is being constructed, so that its first paint can already show
    // a preview rendered earlier.
    if (!appIcon)
        return std::nullopt;
    // The key must be the one renderedImage derives for the same kind of icon, or the lookup
    // misses. For a file it covers path and modification time, so a document edited since its last
    // render is not found here.
    if (const auto* file = std::get_if<AgentAppIcon::IconComposer>(&appIcon->value))
        return IconComposerRenderer::cachedPreview(IconComposerRenderer::fileCacheKey(file->url));
    if (const auto* archive = std::get_if<AgentAppIcon::IconComposerArchive>(&appIcon->value))
        return IconComposerRenderer::cachedPreview(IconComposerRenderer::digestKey(archive->data));
    return std::nullopt;
}

std::optional<QImage> initialPreview(const std::optional<AppIcon>& appIcon)
{
    if (!appIcon || !appIcon->isIconComposer())
        return std::nullopt;
    // The key is the digest of the record's text, not of the archive bytes decoded from it, just
    // as renderedImage computes it for a record.
    return IconComposerRenderer::cachedPreview(IconComposerRenderer::digestKey(appIcon->data));
}

} // namespace

void IconPresentation::paintImage(QPainter& painter, const QRectF& square, const QImage& image)
{
    // The brush transform below divides by the image's width and height, which are zero for a null
    // image.
    if (image.isNull())
        return;
    // Fitted, its aspect kept, centred in the square.
    const QSizeF fitted = QSizeF(image.size() / image.devicePixelRatio()).scaled(square.size(), Qt::KeepAspectRatio);
    // A 200 × 100 image in a 100 × 100 square at the origin is fitted to 100 × 50, so the target
    // starts at (0, 25).
    const QRectF target(square.center().x() - fitted.width() / 2, square.center().y() - fitted.height() / 2, fitted.width(), fitted.height());
    QPainterPath outline = AppIconShape {}.path(square);
    // A texture brush repeats beyond its image. When the picture does not fill the square, the
    // outline is cut down to the target, or copies of the picture would show in the bands beside
    // it.
    if (target != square) {
        QPainterPath fit;
        fit.addRect(target);
        outline = outline.intersected(fit);
    }
    // The picture fills the outline as a brush: one antialiased fill, cheaper than a clip.
    QBrush brush(image);
    // Maps image pixels to the target: scaled first, then moved. With 1024 pixels on a 64-unit
    // target at (10, 10) the factor is 0.0625, so pixel 512 lands at 32 + 10 = 42, the middle of
    // the target.
    brush.setTransform(QTransform::fromTranslate(target.x(), target.y())
            .scale(target.width() / image.width(), target.height() / image.height()));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillPath(outline, brush);
    painter.restore();
}

void IconPresentation::paintPlaceholder(QPainter& painter, const QRectF& square, const QPalette& palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(AppIconShape {}.path(square), Theme(palette).color(Theme::Role::Quaternary));
    painter.restore();
}

ComposedIcon IconPresentation::composed(const SymbolAppIconConfiguration& configuration, double size)
{
    return ComposedIcon { size, true, configuration.iconSymbol, false, configuration.accentColor, configuration.foregroundColor,
        configuration.backgroundColor };
}

double IconPresentation::snapshotScale()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 2.0;
}

QImage IconPresentation::snapshot(double side, const std::function<void(QPainter&, const QRectF&)>& paint)
{
    const double scale = snapshotScale();
    // Rounded to whole pixels: a side of 33 at scale 1.25 is 41.25, which gives 41.
    const int pixels = static_cast<int>(std::lround(side * scale));
    // A side of zero or less gives a null image, and `paint` is not called.
    if (pixels <= 0)
        return {};
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents; whatever lies outside the icon's shape has to be
    // transparent.
    image.fill(Qt::transparent);
    // Set before the painter begins, so `paint` works in logical units from 0 to `side` whatever
    // the pixel count is.
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    paint(painter, QRectF(0, 0, side, side));
    // Ended first, so that the image is not returned with a painter still active on it.
    painter.end();
    return image;
}

// MARK: AgentProjectIconView

AgentProjectIconView::AgentProjectIconView(std::optional<AgentAppIcon> appIcon, double size, QWidget* parent)
    : QWidget(parent)
    , m_appIcon(std::move(appIcon))
    , m_size(size)
    , m_iconComposerPreview(initialPreview(m_appIcon))
    , m_taskID(previewTaskID(m_appIcon))
{
    setAccessibleName("App Icon");
    setFixedSize(sizeHint());
}

AgentProjectIconView::~AgentProjectIconView() = default;

QSize AgentProjectIconView::sizeHint() const
{
    // Rounded up so that a fractional size is not cut off: 20.5 makes a widget of 21.
    const int side = static_cast<int>(std::ceil(m_size));
    return QSize(side, side);
}

std::optional<std::string> AgentProjectIconView::previewTaskID(const std::optional<AgentAppIcon>& appIcon)
{
    if (!appIcon)
        return std::nullopt;
    // This ID only decides whether setAppIcon asks for a new render. A file is told by its path
    // alone; its modification time counts in the renderer's cache key.
    if (const auto* file = std::get_if<AgentAppIcon::IconComposer>(&appIcon->value))
        return QUrl::fromLocalFile(QString::fromStdString(file->url.string())).toString().toStdString();
    if (const auto* archive = std::get_if<AgentAppIcon::IconComposerArchive>(&appIcon->value)) {
        // An archive shorter than 32 bytes contributes all it has, so the view never reaches past
        // the data.
        const std::size_t head = std::min<std::size_t>(32, archive->data.size());
        const std::string_view first(reinterpret_cast<const char*>(archive->data.data()), head);
        return "archive:" + std::to_string(archive->data.size()) + ":" + std::to_string(std::hash<std::string_view>()(first));
    }
    // No icon and a plain picture share the empty ID, since neither needs a render.
    return std::nullopt;
}

void AgentProjectIconView::setAppIcon(std::optional<AgentAppIcon> appIcon)
{
    if (appIcon == m_appIcon)
        return;
    m_appIcon = std::move(appIcon);
    auto id = previewTaskID(m_appIcon);
    if (id != m_taskID) {
        m_taskID = std::move(id);
        // A hidden view only records the new ID; showEvent starts the render later.
        if (isVisible())
            startRender();
    }
    update();
}

void AgentProjectIconView::paintIcon(QPainter& painter, const QRectF& square, const std::optional<AgentAppIcon>& appIcon,
    const std::optional<QImage>& preview, const QPalette& palette)
{
    if (!appIcon) {
        IconPresentation::composed(SymbolAppIconConfiguration::defaultConfiguration(), square.width())
            .paint(painter, square.topLeft(), Theme(palette).isDark() ? ColorScheme::dark : ColorScheme::light);
        return;
    }
    if (const auto* image = std::get_if<AgentAppIcon::Image>(&appIcon->value)) {
        // Decoded anew at each paint. Bytes that do not decode leave the square unpainted.
        if (auto decoded = decodedImage(image->data))
            IconPresentation::paintImage(painter, square, *decoded);
        return;
    }
    if (preview)
        IconPresentation::paintImage(painter, square, *preview);
    else
        IconPresentation::paintPlaceholder(painter, square, palette);
}

void AgentProjectIconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The icon stays square and centred in any widget shape: 40 × 30 gives a side of 30 at (5, 0).
    const double side = std::min(width(), height());
    paintIcon(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), m_appIcon, m_iconComposerPreview, palette());
}

void AgentProjectIconView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs at each show, since hiding cancelled any wait. An image the renderer holds in memory
    // comes back without a new render.
    startRender();
}

void AgentProjectIconView::hideEvent(QHideEvent* event)
{
    // The render itself goes on in the renderer and fills its caches.
    m_render.cancel();
    // Reset here because a cancelled task returns before it reaches its own reset.
    m_isRendering = false;
    QWidget::hideEvent(event);
}

void AgentProjectIconView::startRender()
{
    // The earlier wait is cancelled before anything else, so a late result for the old icon cannot
    // replace the new one's.
    m_render.cancel();
    m_isRendering = false;
    const auto icon = m_appIcon;
    if (!icon || std::holds_alternative<AgentAppIcon::Image>(icon->value)) {
        // These icons are painted without a preview, so one left from an earlier icon is dropped.
        m_iconComposerPreview.reset();
        return;
    }
    m_isRendering = true;
    // The task holds a guarded pointer and its own copy of the icon, because the view may be
    // deleted or given another icon during the await. Until the result arrives, the previous
    // preview stays on screen.
    m_render = TaskHandle(this, [view = QPointer(this), icon = *icon](std::stop_token stop) -> Task<> {
        std::optional<QImage> image;
        if (const auto* file = std::get_if<AgentAppIcon::IconComposer>(&icon.value))
            image = co_await IconComposerRenderer::shared().renderedImage(file->url, stop);
        else
            image = co_await IconComposerRenderer::shared().renderedImage(std::get<AgentAppIcon::IconComposerArchive>(icon.value).data, stop);
        // A cancelled task must leave the flag alone too: a newer startRender may already have set
        // it for its own render.
        if (!view || stop.stop_requested())
            co_return;
        // A failed render stores no image, which brings back the placeholder.
        view->m_iconComposerPreview = std::move(image);
        view->m_isRendering = false;
        view->update();
    });
}

Task<std::optional<QImage>> AgentProjectIconView::snapshotImage(std::optional<AgentAppIcon> appIcon, double size, std::stop_token stop)
{
    if (appIcon && !std::holds_alternative<AgentAppIcon::Image>(appIcon->value)) {
        std::optional<QImage> rendered;
        if (const auto* file = std::get_if<AgentAppIcon::IconComposer>(&appIcon->value))
            rendered = co_await IconComposerRenderer::shared().renderedImage(file->url, stop);
        else
            rendered = co_await IconComposerRenderer::shared().renderedImage(std::get<AgentAppIcon::IconComposerArchive>(appIcon->value).data, stop);
        // A failed render gives no snapshot at all, so a placeholder is never passed off as the
        // icon.
        if (!rendered)
            co_return std::nullopt;
        co_return IconPresentation::snapshot(size, [&](QPainter& painter, const QRectF& square) { IconPresentation::paintImage(painter, square, *rendered); });
    }
    // Icon Composer icons have returned above, so the absent preview is never looked at. Capturing
    // by reference works because snapshot calls the closure before it returns.
    co_return IconPresentation::snapshot(
        size, [&](QPainter& painter, const QRectF& square) { paintIcon(painter, square, appIcon, std::nullopt, QGuiApplication::palette()); });
}

// MARK: AppIconView

AppIconView::AppIconView(std::optional<AppIcon> appIcon, double size, SymbolAppIconConfiguration iconConfiguration, QWidget* parent)
    : QWidget(parent)
    , m_appIcon(std::move(appIcon))
    , m_size(size)
    , m_iconConfiguration(std::move(iconConfiguration))
    , m_iconComposerPreview(initialPreview(m_appIcon))
    , m_taskID(m_appIcon ? std::optional(m_appIcon->data) : std::nullopt)
{
    setAccessibleName("App Icon");
    setFixedSize(sizeHint());
}

AppIconView::~AppIconView() = default;

QSize AppIconView::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(m_size));
    return QSize(side, side);
}

void AppIconView::setAppIcon(std::optional<AppIcon> appIcon)
{
    if (appIcon == m_appIcon)
        return;
    m_appIcon = std::move(appIcon);
    // The record's text itself is the ID, so an equal text starts no second render.
    auto id = m_appIcon ? std::optional(m_appIcon->data) : std::nullopt;
    if (id != m_taskID) {
        m_taskID = std::move(id);
        if (isVisible())
            startRender();
    }
    update();
}

void AppIconView::setIconConfiguration(SymbolAppIconConfiguration iconConfiguration)
{
    // The configuration matters only to the composed icon, which is drawn directly; a repaint is
    // enough.
    m_iconConfiguration = std::move(iconConfiguration);
    update();
}

void AppIconView::paintIcon(QPainter& painter, const QRectF& square, const std::optional<AppIcon>& appIcon,
    const SymbolAppIconConfiguration& iconConfiguration, const std::optional<QImage>& preview, const QPalette& palette)
{
    // Used in two cases: when there is no record, and when a picture record cannot be decoded.
    const auto composed = [&] {
        IconPresentation::composed(iconConfiguration, square.width())
            .paint(painter, square.topLeft(), Theme(palette).isDark() ? ColorScheme::dark : ColorScheme::light);
    };
    if (!appIcon)
        return composed();
    if (appIcon->isIconComposer()) {
        if (preview)
            IconPresentation::paintImage(painter, square, *preview);
        else
            IconPresentation::paintPlaceholder(painter, square, palette);
        return;
    }
    // Both steps can fail, the record's data giving no bytes or the bytes no picture; either way
    // control falls through to the composed icon.
    if (auto bytes = appIcon->imageData())
        if (auto image = decodedImage(*bytes))
            return IconPresentation::paintImage(painter, square, *image);
    composed();
}

void AppIconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double side = std::min(width(), height());
    paintIcon(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), m_appIcon, m_iconConfiguration,
        m_iconComposerPreview, palette());
}

void AppIconView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startRender();
}

void AppIconView::hideEvent(QHideEvent* event)
{
    // The preview is kept, so the next show can paint it at once while the render is requested
    // again.
    m_render.cancel();
    QWidget::hideEvent(event);
}

void AppIconView::startRender()
{
    // Cancelled even if the new record needs no render, or a result still on its way would be
    // stored for an icon no longer shown.
    m_render.cancel();
    // Other records leave the preview as it is.
    if (!m_appIcon || !m_appIcon->isIconComposer())
        return;
    m_render = TaskHandle(this, [view = QPointer(this), icon = AppIcon { AppIcon::MediaType::iconComposer, m_appIcon->data }](std::stop_token stop) -> Task<> {
        auto image = co_await IconComposerRenderer::shared().renderedImage(icon, stop);
        // The result is dropped only for this view; the renderer's caches still keep it for the
        // next request.
        if (!view || stop.stop_requested())
            co_return;
        view->m_iconComposerPreview = std::move(image);
        view->update();
    });
}

Task<std::optional<QImage>> AppIconView::snapshotImage(
    std::optional<AppIcon> appIcon, double size, SymbolAppIconConfiguration iconConfiguration, std::stop_token stop)
{
    if (appIcon && appIcon->isIconComposer()) {
        auto rendered = co_await IconComposerRenderer::shared().renderedImage(*appIcon, stop);
        // As in the other view, the caller gets either the finished icon or nothing.
        if (!rendered)
            co_return std::nullopt;
        co_return IconPresentation::snapshot(size, [&](QPainter& painter, const QRectF& square) { IconPresentation::paintImage(painter, square, *rendered); });
    }
    co_return IconPresentation::snapshot(size, [&](QPainter& painter, const QRectF& square) {
        paintIcon(painter, square, appIcon, iconConfiguration, std::nullopt, QGuiApplication::palette());
    });
}

} // namespace vorlix
