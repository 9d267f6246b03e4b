/*
 * Paints the tiles of the project grid and reports one fixed size for them. The view's paint call
 * takes the entry from the model and hands it to paintTile, which draws the icon, then the name,
 * then one secondary line placed below the name's real height. Laid out names and decoded icons
 * sit in two caches that survive between paints, so a repaint mostly positions and colours what is
 * ready. A name is laid out again when its text or its GitHub mark differs from what the cache
 * holds. Colours are chosen at paint time and play no part in the cached layout.
 */
#include "App/Home/ProjectGridOption.h"

#include "App/Home/ProjectItemsModel.h"
#include "App/State/ProjectStateManager.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "ProjectClient/Controller/SessionRelativeDateStyle.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"
#include "UIShared/Views/PlatformBadge.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionViewItem>

#include <cmath>

namespace vorlix {

namespace {

// Shared by the layout and by tileHeight, which must agree. The elision in layOut builds one full
// line plus one elided line, so it is written for the value 2.
constexpr int maximumNameLines = 2;
constexpr double highlightGrowth = 2;
constexpr double highlightCorner = 4;
// The mark stands on a stand-in letter that is laid out like any other but never drawn.
const QString githubStandIn = QStringLiteral(" M");

// Packs the platforms into one bit each: iPhone with macOS gives 1 | 4 = 5. Zero means no platform
// at all, which is what paintTile tests for.
int platformKey(const SupportedPlatforms& p)
{
    return (p.iPhone ? 1 : 0) | (p.iPad ? 2 : 0) | (p.macOS ? 4 : 0) | (p.watchOS ? 8 : 0);
}

QFont footnoteFont(const QPalette& palette)
{
    return Theme(palette).font(Theme::TypeSize::Footnote);
}

} // namespace

// MARK: Name

NameRenderer::NameRenderer(QString name, bool githubMark, const QFont& font, double width)
    : m_text(std::move(name))
    , m_githubMark(githubMark)
    , m_font(font)
{
    layOut(width);
}

// Works in up to two passes. The first lays out the whole text; if that takes more than two lines,
// the second lays out the first line as it was, followed by the remainder cut to a single line
// with an ellipsis.
void NameRenderer::layOut(double width)
{
    QString shown = m_text + (m_githubMark ? githubStandIn : QString());
    const auto run = [&](const QString& text) {
        m_layout.clearLayout();
        m_layout.setText(text);
        m_layout.setFont(m_font);
        QTextOption option(Qt::AlignHCenter);
        // A name without spaces still breaks, inside the word if need be, instead of running past
        // the tile.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_layout.setTextOption(option);
        if (m_githubMark) {
            QTextLayout::FormatRange hidden;
            hidden.start = static_cast<int>(text.size()) - 1;
            hidden.length = 1;
            hidden.format.setForeground(Qt::transparent);
            m_layout.setFormats({ hidden });
        }
        m_layout.beginLayout();
        double y = 0;
        for (QTextLine line = m_layout.createLine(); line.isValid(); line = m_layout.createLine()) {
            line.setLineWidth(width);
            // Lines do not stack by themselves, so each is placed below the heights summed so far.
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        m_layout.endLayout();
    };
    run(shown);
    if (m_layout.lineCount() <= maximumNameLines)
        return;
    // The rest after the first line, elided to one line, keeping the mark.
    const QTextLine first = m_layout.lineAt(0);
    const QString rest = shown.mid(first.textStart() + first.textLength());
    const QFontMetricsF metrics(m_font);
    // The mark's room is taken off before eliding: if it needs 14 of a width of 96, the name gets
    // 82.
    const double markWidth = m_githubMark ? metrics.horizontalAdvance(githubStandIn) : 0;
    const QString restName = m_githubMark ? rest.left(rest.size() - githubStandIn.size()) : rest;
    const QString elided = metrics.elidedText(restName, Qt::ElideRight, width - markWidth);
    // The line separator forces the break where the first pass had it, so the second pass cannot
    // wrap the text differently.
    run(shown.left(first.textStart() + first.textLength()) + QChar(QChar::LineSeparator) + elided + (m_githubMark ? githubStandIn : QString()));
}

double NameRenderer::height() const
{
    double total = 0;
    for (int i = 0; i < m_layout.lineCount(); ++i)
        total += m_layout.lineAt(i).height();
    return total;
}

std::vector<QRectF> NameRenderer::highlightRects() const
{
    std::vector<QRectF> rects;
    for (int i = 0; i < m_layout.lineCount(); ++i) {
        const QTextLine line = m_layout.lineAt(i);
        const QRectF text = line.naturalTextRect();
        const double baseline = line.y() + line.ascent();
        const QRectF bounds(text.x(), baseline - line.ascent(), line.naturalTextWidth(), line.ascent() + line.descent());
        rects.push_back(bounds.adjusted(-highlightGrowth, -highlightGrowth, highlightGrowth, highlightGrowth));
    }
    return rects;
}

void NameRenderer::paint(QPainter& painter, QPointF origin, bool isSelected, const QPalette& palette) const
{
    const Theme theme(palette);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (isSelected) {
        // Line by line, so a two-line name is two highlights hugging their lines.
        const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
        for (const QRectF& rect : highlightRects()) {
            QPainterPath path;
            path.addRoundedRect(rect.translated(origin), highlightCorner, highlightCorner);
            painter.fillPath(path, highlight);
        }
    }
    painter.setPen(isSelected ? palette.color(QPalette::Active, QPalette::HighlightedText) : theme.color(Theme::Role::Text));
    m_layout.draw(&painter, origin);
    if (m_githubMark && m_layout.lineCount() > 0) {
        const QTextLine last = m_layout.lineAt(m_layout.lineCount() - 1);
        const int markPosition = static_cast<int>(m_layout.text().size()) - 1;
        const double x = last.cursorToX(markPosition);
        // The mark is a square as tall as the ascent, centred in the line: with height 18 and
        // ascent 14 it sits 2 below the line's top.
        const double side = last.ascent();
        const QPixmap mark = symbolPixmap("github", static_cast<int>(side), theme.color(Theme::Role::SecondaryText), painter.device()->devicePixelRatioF());
        painter.drawPixmap(QPointF(origin.x() + x, origin.y() + last.y() + (last.height() - side) / 2), mark);
    }
    painter.restore();
}

// MARK: Tile

ProjectGridOption::ProjectGridOption(QObject* parent) : QAbstractItemDelegate(parent) { }

ProjectGridOption::~ProjectGridOption() = default;

void ProjectGridOption::forgetAll()
{
    m_icons.clear();
    m_names.clear();
}

// Takes the taller of the date line and the badge, so classic and agent tiles reserve the same
// room.
double ProjectGridOption::secondaryHeight() const
{
    const double date = QFontMetricsF(footnoteFont(QPalette())).height();
    const double platforms = PlatformBadge::paintedSize(SupportedPlatforms(true, true, true, true)).height();
    return std::max(date, platforms);
}

// With a text line of 16 and a secondary line of 14 this gives 96 + 16 + 2 * 16 + 4 + 14 = 162,
// whether or not the name fills both lines.
double ProjectGridOption::tileHeight() const
{
    const double line = QFontMetricsF(Theme(QPalette()).font(Theme::TypeSize::Body)).height();
    return iconSide + iconSpacing + maximumNameLines * line + textSpacing + secondaryHeight();
}

// The returned reference holds until forgetAll or until a later call finds the entry's name or
// mark changed, since either destroys the renderer.
const NameRenderer& ProjectGridOption::nameRenderer(const ProjectListItem& item)
{
    const auto id = item.id();
    std::string name = item.name(m_controller.get());
    const bool githubMark = item.isGitHubImported(m_controller.get());
    auto& cached = m_names[id];
    if (!cached.renderer || cached.name != name || cached.githubMark != githubMark) {
        cached.renderer = std::make_unique<NameRenderer>(QString::fromStdString(name), githubMark, Theme(QPalette()).font(Theme::TypeSize::Body), tileWidth);
        cached.name = std::move(name);
        cached.githubMark = githubMark;
    }
    return *cached.renderer;
}

void ProjectGridOption::paintTile(QPainter& painter, QPointF origin, const ProjectListItem& item, bool isSelected, const QPalette& palette)
{
    const double pixelRatio = painter.device()->devicePixelRatioF();
    const auto& cachedIcon = m_icons.entry(item, m_controller.get(), pixelRatio);
    bool recovery = false;
    if (m_projectStateManager)
        recovery = m_projectStateManager->state(OpenProject::existing(item.id().project))->isRecoveryModeEnabled.value();
    Icon::paint(painter, QRectF(origin, QSizeF(iconSide, iconSide)), cachedIcon.image, cachedIcon.picture.opacity,
        Icon::Look { true, isSelected, recovery }, palette);

    const NameRenderer& name = nameRenderer(item);
    const QPointF nameOrigin(origin.x(), origin.y() + iconSide + iconSpacing);
    name.paint(painter, nameOrigin, isSelected, palette);

    // A one-line name pulls the secondary line up to it; the spare room stays at the tile's
    // bottom.
    const double secondaryTop = nameOrigin.y() + name.height() + textSpacing;
    const Theme theme(palette);
    if (const auto* classic = item.classicProject()) {
        const auto now = Date::fromUnix(static_cast<double>(QDateTime::currentSecsSinceEpoch()));
        const QString text = QString::fromStdString(SessionRelativeDateStyle::sessionRelativeNoSeconds(now).format(classic->updatedAt));
        painter.save();
        painter.setFont(footnoteFont(palette));
        painter.setPen(theme.color(Theme::Role::SecondaryText));
        // The date may reach 16 beyond the tile on either side, 128 in total, before it runs out
        // of room.
        painter.drawText(QRectF(origin.x() - iconSpacing, secondaryTop, tileWidth + 2 * iconSpacing, secondaryHeight()), Qt::AlignHCenter | Qt::AlignTop, text);
        painter.restore();
        return;
    }
    const auto platforms = item.supportedPlatforms(m_controller.get());
    if (!platforms || platformKey(*platforms) == 0)
        return;
    // Painted into the tile itself: a widget rendered into another's painting lands where the
    // painter's window, not this view, has its origin.
    const QRect line(QPointF(origin.x(), secondaryTop).toPoint(), QSizeF(tileWidth, secondaryHeight()).toSize());
    PlatformBadge::paint(painter, line, *platforms, palette, Qt::AlignHCenter);
}

// The view calls this as const, but painting fills the caches, hence the cast. An index from
// another kind of model, such as a proxy, draws nothing.
void ProjectGridOption::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = dynamic_cast<const ProjectItemsModel*>(index.model());
    if (!model)
        return;
    const_cast<ProjectGridOption*>(this)->paintTile(*painter, option.rect.topLeft(), model->item(index.row()),
        option.state.testFlag(QStyle::State_Selected), option.palette);
}

QSize ProjectGridOption::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The height is rounded up, so 161.2 becomes 162 and the last line is not cut.
    return QSize(static_cast<int>(tileWidth), static_cast<int>(std::ceil(tileHeight())));
}

} // namespace vorlix
