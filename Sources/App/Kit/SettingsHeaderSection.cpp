/*
 * Builds a fixed row from the given texts and tint: a painted icon tile on the left, the title
 * above the subtitle on the right. The tile is drawn once, during construction, at the widget's
 * pixel ratio of that moment. Colours and the subtitle's font come from a theme made from the
 * widget's own palette.
 */
#include "App/Kit/SettingsHeaderSection.h"

#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vorlix {

namespace {

// The tint as a gradient from a lighter shade at the top, the white symbol over it.
QPixmap tile(const QString& symbol, const QColor& tint, double ratio)
{
    const int side = SettingsHeaderSection::tileSide;
    // Sized in device pixels, while the painting below uses logical ones: at ratio 2 the picture
    // is 52 pixels wide, yet is still drawn as 26.
    QPixmap picture(int(side * ratio), int(side * ratio));
    picture.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined, and the corners outside the rounded shape are never
    // painted.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, side);
    gradient.setColorAt(0, tint.lighter(125));
    gradient.setColorAt(1, tint);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, side, side), 6, 6);
    painter.fillPath(shape, gradient);
    constexpr int inset = 4;
    // The inset on both sides leaves 26 - 2 * 4 = 18 logical pixels for the symbol.
    painter.drawPixmap(inset, inset, symbolPixmap(symbol, side - 2 * inset, Qt::white, ratio));
    return picture;
}

} // namespace

SettingsHeaderSection::SettingsHeaderSection(const QString& title, const QString& subtitle, const QString& symbol, const QColor& tint, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
    , m_subtitle(subtitle)
{
    setObjectName(QStringLiteral("settings-header"));
    setAccessibleName(title);
    const Theme theme(palette());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(1, 2, 1, 2);
    row->setSpacing(11);
    auto* icon = new QLabel(this);
    icon->setPixmap(tile(symbol, tint, devicePixelRatioF()));
    icon->setFixedSize(tileSide, tileSide);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(Theme::tight / 2);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("settings-header-title"));
    texts->addWidget(titleLabel);
    auto* subtitleLabel = new QLabel(subtitle, this);
    subtitleLabel->setObjectName(QStringLiteral("settings-header-subtitle"));
    subtitleLabel->setFont(theme.font(Theme::TypeSize::Callout));
    QPalette secondary = subtitleLabel->palette();
    secondary.setColor(QPalette::WindowText, theme.color(Theme::Role::SecondaryText));
    subtitleLabel->setPalette(secondary);
    texts->addWidget(subtitleLabel);
    // The stretch gives the texts all the width the tile leaves.
    row->addLayout(texts, 1);
}

} // namespace vorlix
