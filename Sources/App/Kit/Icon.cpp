/*
 * Turns a project list item into a drawn icon in three steps: picture() decides what to show
 * without decoding it, decoded() makes an image for the device's pixels, and paint() lays down
 * tint, shadow, image and badge. The cache keeps the results of the first two per project, so a
 * repaint only has to draw. An Icon Composer icon that is not rendered yet gives a null image,
 * painted as the placeholder while entry() starts the render. forgetRendered() then drops the
 * entry, and the next entry() reads the finished picture.
 */
#include "App/Kit/Icon.h"

#include "App/Icons/IconComposerRenderer.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Base/Async/Detach.h"
#include "Graphics/Geometry/AppIconShape.h"
#include "Graphics/Icons/ComposedIcon.h"
#include "Graphics/Images/ImageData.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QHash>
#include <QPainter>

#include <cmath>

namespace vorlix {

namespace {

constexpr double shadowOpacity = 0.18;
constexpr double shadowRadius = 6;
constexpr double shadowOffset = 2;

// The soft shadow of an icon shape of one side, drawn once per side: the shape shrunk to a
// quarter and smoothly scaled back blurs it at a fraction of a real blur's cost.
const QImage& shadowImage(int side)
{
    // Entries stay for the life of the process, one per side. The returned reference should be
    // used at once, because a later insert may move the stored images.
    static QHash<int, QImage> made;
    if (auto found = made.find(side); found != made.end())
        return *found;
    // The margin is 12 on each edge, so a side of 40 gives a full image of 64 and a reduced one of
    // 16.
    const int margin = static_cast<int>(std::ceil(shadowRadius * 2));
    const int full = side + margin * 2;
    const int small = std::max(4, full / 4);
    QImage reduced(small, small, QImage::Format_ARGB32_Premultiplied);
    reduced.fill(Qt::transparent);
    {
        // The inner block ends the painter before the reduced image is read for scaling.
        QPainter painter(&reduced);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(double(small) / full, double(small) / full);
        painter.fillPath(AppIconShape {}.path(QRectF(margin, margin, side, side)), QColor(0, 0, 0, static_cast<int>(255 * shadowOpacity)));
    }
    return *made.insert(side, reduced.scaled(full, full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void paintPlaceholder(QPainter& painter, const QRectF& square, const QPalette& palette)
{
    const Theme theme(palette);
    const QPainterPath outline = AppIconShape {}.path(square);
    painter.fillPath(outline, theme.color(Theme::Role::Quaternary));
    const int glyph = static_cast<int>(square.width() / 2);
    const QPixmap mark = symbolPixmap("questionmark", glyph, theme.color(Theme::Role::SecondaryText), painter.device()->devicePixelRatioF());
    painter.drawPixmap(QPointF(square.center().x() - glyph / 2.0, square.center().y() - glyph / 2.0), mark);
}

void paintBadge(QPainter& painter, const QRectF& square)
{
    // Half the icon across, centred on the corner, so it never enlarges the icon's frame.
    const double diameter = square.width() / 2;
    // For a 40 wide square at the origin the circle runs from 30 to 50, so the badge is painted up
    // to 10 beyond the square.
    const QRectF circle(square.right() - diameter / 2, square.bottom() - diameter / 2, diameter, diameter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(Qt::red));
    painter.drawEllipse(circle);
    const int glyph = static_cast<int>(diameter / 2);
    const QPixmap mark = symbolPixmap("shield.lefthalf.filled", glyph, Qt::white, painter.device()->devicePixelRatioF());
    painter.drawPixmap(QPointF(circle.center().x() - glyph / 2.0, circle.center().y() - glyph / 2.0), mark);
}

} // namespace

// The cases run from the most specific to the least: a classic project's own record, then the icon
// the controller holds, then what its subscription knows. A result with neither bytes, composed
// symbol nor composer key ends as the placeholder.
Icon::Picture Icon::picture(const ProjectListItem& item, const AgentProjectController* controller)
{
    if (const auto* classic = item.classicProject()) {
        if (!classic->appIcon)
            return { std::nullopt, 0.5,
                SymbolAppIconConfiguration { classic->iconSymbol, classic->accentColor, classic->foregroundColor, classic->backgroundColor } };
        if (classic->appIcon->isIconComposer())
            return { std::nullopt, 1.0, std::nullopt, IconComposerRenderer::digestKey(classic->appIcon->data), std::nullopt, *classic->appIcon };
        return { classic->appIcon->imageData(), 1.0 };
    }
    if (!controller)
        return { std::nullopt, 1.0 };
    // Dereferenced without a test: an item that is not a classic project must carry an agent
    // project ID.
    const auto projectID = *item.agentProjectID();
    if (auto icon = controller->fileEditing().appIcon(projectID)) {
        if (const auto* image = std::get_if<AgentAppIcon::Image>(&icon->value))
            return { image->data, 1.0 };
        if (const auto* file = std::get_if<AgentAppIcon::IconComposer>(&icon->value))
            return { std::nullopt, 1.0, std::nullopt, IconComposerRenderer::fileCacheKey(file->url), *icon };
        // Image and file were handled above, so the archive is the alternative left. Another
        // alternative would make std::get throw here.
        const auto& archive = std::get<AgentAppIcon::IconComposerArchive>(icon->value);
        return { std::nullopt, 1.0, std::nullopt, IconComposerRenderer::digestKey(archive.data), *icon };
    }
    const auto subscription = controller->fileEditing().iconSubscription(projectID);
    const bool hasNoIcon = subscription && std::holds_alternative<ProjectIconSubscription::State::NoIcon>(subscription->state().value);
    // Known to have none: the star on blue every icon view shows then. Not come yet: the placeholder.
    if (hasNoIcon)
        return { std::nullopt, 0.5, SymbolAppIconConfiguration::defaultConfiguration() };
    return { std::nullopt, 1.0 };
}

// A null image means there is nothing to draw yet or the bytes did not decode; paint() then shows
// the placeholder.
QImage Icon::decoded(const Picture& picture, double side, double pixelRatio)
{
    if (picture.composed) {
        const ComposedIcon icon { side, true, picture.composed->iconSymbol, false, picture.composed->accentColor,
            picture.composed->foregroundColor, picture.composed->backgroundColor };
        return icon.image(pixelRatio, currentColorScheme());
    }
    std::optional<QImage> image;
    // Looks only at what is already there, memory before the cached preview. A miss is the cue for
    // entry() to start a render.
    if (picture.composerKey) {
        image = IconComposerRenderer::shared().memoryImage(*picture.composerKey);
        if (!image)
            image = IconComposerRenderer::cachedPreview(*picture.composerKey);
    } else if (picture.imageBytes) {
        image = imageFromData(*picture.imageBytes);
    }
    if (!image || image->isNull())
        return {};
    // A side of 40 at a ratio of 1.5 gives 60 pixels. A picture that is not square is stretched to
    // fit.
    const int pixels = static_cast<int>(std::lround(side * pixelRatio));
    const QImage scaled = image->scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Clipped to the outline once, here, so that every paint of a cached icon is a plain draw.
    QImage clipped(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    clipped.fill(Qt::transparent);
    {
        QPainter painter(&clipped);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(AppIconShape {}.path(QRectF(0, 0, pixels, pixels)), QBrush(scaled));
    }
    // Set only after painting, because the painter above works in raw pixels and would otherwise
    // scale its coordinates by the ratio. From here on 60 pixels at 1.5 count as 40 points.
    clipped.setDevicePixelRatio(pixelRatio);
    return clipped;
}

// Entries are found by project ID alone. The controller and pixel ratio matter only when an entry
// is made, so it must be dropped before a changed icon or ratio can show.
const Icon::Cache::Entry& Icon::Cache::entry(const ProjectListItem& item, const AgentProjectController* controller, double pixelRatio)
{
    const auto id = item.id();
    auto found = m_entries.find(id);
    if (found == m_entries.end()) {
        auto read = picture(item, controller);
        QImage image = decoded(read, m_side, pixelRatio);
        // The render fills the renderer's caches and says so; the view then forgets the entry.
        if (image.isNull() && read.composerKey) {
            static const Logger logger("com.vorlix", "ProjectList");
            auto& renderer = IconComposerRenderer::shared();
            // A composer key always comes with either a record or an icon from picture(), which is
            // why composerIcon is dereferenced without a test once there is no record.
            if (read.composerRecord)
                detach(renderer.prerender({ *read.composerRecord }), logger);
            else if (const auto* file = std::get_if<AgentAppIcon::IconComposer>(&read.composerIcon->value))
                detach(renderer.renderedImage(file->url), logger);
            else
                detach(renderer.renderedImage(std::get<AgentAppIcon::IconComposerArchive>(read.composerIcon->value).data), logger);
        }
        // Stored even with a null image, so that repaints find the entry and do not start the
        // render again. The picture is moved from here, so its last use must come before.
        found = m_entries.emplace(id, Entry { std::move(read), std::move(image) }).first;
    }
    return found->second;
}

void Icon::Cache::forgetRendered(const std::string& key)
{
    // An entry without a composer key never equals the key and stays. All entries sharing the key
    // go together.
    std::erase_if(m_entries, [&](const auto& entry) { return entry.second.picture.composerKey == key; });
}

// Decodes on each call and starts no render, so an Icon Composer icon missing from the caches
// shows as the placeholder.
void Icon::paintPicture(QPainter& painter, const QRectF& square, const Picture& picture)
{
    const QImage image = decoded(picture, square.width(), painter.device()->devicePixelRatioF());
    paint(painter, square, image, picture.opacity, Look { false, false, false }, QPalette());
}

void Icon::paint(QPainter& painter, const QRectF& square, const QImage& image, double opacity, const Look& look, const QPalette& palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Painted first and at its own alpha, so the tint lies under the shadow and is not dimmed by
    // the picture's opacity.
    if (look.isSelected) {
        QColor tint = Theme(palette).color(Theme::Role::Text);
        tint.setAlphaF(0.2);
        painter.fillPath(AppIconShape { -4 }.path(square), tint);
    }
    painter.save();
    painter.setOpacity(opacity);
    const int side = static_cast<int>(std::lround(square.width()));
    const QImage& shadow = shadowImage(side);
    // Recovers the margin from the image: 64 wide for a side of 40 gives 12. The shape in the
    // shadow then lines up with the square, 2 lower.
    const double margin = (shadow.width() - side) / 2.0;
    painter.drawImage(QPointF(square.left() - margin, square.top() - margin + shadowOffset), shadow);
    // The picture comes clipped to the outline (decoded()).
    if (image.isNull())
        paintPlaceholder(painter, square, palette);
    else
        painter.drawImage(square, image);
    // Ends the picture's opacity before the badge, which stays fully opaque even on an icon drawn
    // at 0.5.
    painter.restore();
    if (look.showBadges && look.isRecoveryModeEnabled)
        paintBadge(painter, square);
    painter.restore();
}

} // namespace vorlix
