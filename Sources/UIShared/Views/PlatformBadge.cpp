/*
 * Shows a set of platforms in two ways that share their symbols, labels, font and symbol size
 * through the helpers below. As a widget, rebuild() fills a row with child widgets and records
 * what it put there in m_parts. For views that paint their own rows, paint() draws the same
 * content straight to a painter, placed by the width that paintedSize() works out. In both, the
 * name appears only when there is a single platform, so a change to the spacing or to that rule
 * has to be made in rebuild(), paintedSize() and paint() alike.
 */
#include "UIShared/Views/PlatformBadge.h"

#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace vorlix {

namespace {

// The family's name beside its only symbol. Painted rather than a label, so assistive
// technology, which already hears the name from the symbol, is not told it twice.
class BadgeText : public QWidget {
public:
    BadgeText(QString text, QFont font, QColor color, QWidget* parent) : QWidget(parent), m_text(std::move(text)), m_color(std::move(color))
    {
        setFont(font);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    const QString& text() const { return m_text; }
    // Measured with the widget's own font, which the constructor must therefore have set; the
    // fixed size policy then holds the text to this size.
    QSize sizeHint() const override { return fontMetrics().size(Qt::TextSingleLine, m_text); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(m_color);
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeading, m_text);
    }

private:
    QString m_text;
    QColor m_color;
};

// Both pointers refer to string literals, so a look can be copied and kept freely.
struct PlatformLook {
    const char* symbol;
    const char* label;
};

PlatformLook look(SupportedPlatform platform)
{
    switch (platform) {
    case SupportedPlatform::iPhone:
        return { "iphone", "iPhone" };
    case SupportedPlatform::iPad:
        return { "ipad.landscape", "iPad" };
    case SupportedPlatform::macOS:
        return { "macbook", "Mac" };
    case SupportedPlatform::watchOS:
        return { "applewatch", "Apple Watch" };
    }
    // Reached only by a value outside the enum.
    return { "", "" };
}

QFont badgeFont(const Theme& theme)
{
    return theme.font(Theme::TypeSize::Footnote);
}

// A symbol a little taller than the text, as the symbol font draws them.
int badgeSymbolSide(const QFont& font)
{
    return QFontMetrics(font).height() + Theme::tight;
}

} // namespace

QSize PlatformBadge::paintedSize(SupportedPlatforms platforms)
{
    const QFont font = badgeFont(Theme::current());
    const QFontMetrics metrics(font);
    const auto shown = platforms.platforms();
    const int side = badgeSymbolSide(font);
    int width = 0;
    for (auto platform : shown) {
        // The gap goes in front of each symbol but the first. With a side of 20 and a gap of 4,
        // three platforms take 20 + 24 + 24 = 68; a single one takes 20 + 4 and the width of its
        // label.
        width += (width > 0 ? Theme::tight : 0) + side;
        if (shown.size() == 1)
            width += Theme::tight + metrics.size(Qt::TextSingleLine, QString::fromLatin1(look(platform).label)).width();
    }
    // No platforms give a size of 0 by 0.
    return { width, shown.empty() ? 0 : std::max(side, metrics.height()) };
}

void PlatformBadge::paint(QPainter& painter, const QRect& area, SupportedPlatforms platforms, const QPalette& palette, Qt::Alignment alignment)
{
    const auto shown = platforms.platforms();
    if (shown.empty())
        return;
    const Theme theme(palette);
    const QFont font = badgeFont(theme);
    const QColor color = theme.color(Theme::Role::SecondaryText);
    const QSize size = paintedSize(platforms);
    // Turns leading and trailing into left and right for the painter's layout direction, so that a
    // leading badge sits at the right edge in a right-to-left layout.
    const Qt::Alignment horizontal = QStyle::visualAlignment(painter.layoutDirection(), alignment & Qt::AlignHorizontal_Mask);
    int x = area.left();
    if (horizontal & Qt::AlignHCenter)
        x += (area.width() - size.width()) / 2;
    else if (horizontal & Qt::AlignRight)
        x = area.right() + 1 - size.width();
    // QRect::right() is left + width - 1, hence the + 1 above: in an area from 0 and 100 wide, a
    // badge of 68 starts at 99 + 1 - 68 = 32.
    const int side = badgeSymbolSide(font);
    const int middle = area.top() + area.height() / 2;
    // The caller goes on using this painter for its own row, so its font and pen are put back at
    // the end.
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    for (auto platform : shown) {
        const auto [symbol, label] = look(platform);
        paintSymbol(painter, QString::fromLatin1(symbol), QRectF(x, middle - side / 2.0, side, side), color);
        // Leaves x where a label would start or, with several platforms, where the next symbol
        // goes.
        x += side + Theme::tight;
        if (shown.size() == 1) {
            const QString text = QString::fromLatin1(label);
            const int textWidth = QFontMetrics(font).size(Qt::TextSingleLine, text).width();
            painter.drawText(QRect(x, area.top(), textWidth, area.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
        }
    }
    painter.restore();
}

PlatformBadge::PlatformBadge(SupportedPlatforms platforms, QWidget* parent) : QWidget(parent), m_platforms(platforms), m_row(new QHBoxLayout(this))
{
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(Theme::tight);
    setAccessibleName("Platforms");
    rebuild();
}

void PlatformBadge::setPlatforms(SupportedPlatforms platforms)
{
    m_platforms = platforms;
    rebuild();
}

QStringList PlatformBadge::shownParts() const
{
    return m_parts;
}

void PlatformBadge::rebuild()
{
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted
    // here. The stretch at the end has no widget, and deleting null does nothing.
    while (auto* item = m_row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_parts.clear();
    const Theme theme = Theme::current();
    const QFont font = badgeFont(theme);
    const QColor color = theme.color(Theme::Role::SecondaryText);
    const auto platforms = m_platforms.platforms();
    for (auto platform : platforms) {
        const auto [symbol, label] = look(platform);
        auto* image = new QLabel(this);
        image->setPixmap(symbolPixmap(symbol, badgeSymbolSide(font), color, devicePixelRatioF()));
        image->setAccessibleName(label);
        m_row->addWidget(image);
        // Kept in step with the row: iPhone alone records "iphone" and "text:iPhone", while iPhone
        // and Mac together record "iphone" and "macbook".
        m_parts << symbol;
        if (platforms.size() == 1) {
            m_row->addWidget(new BadgeText(label, font, color, this));
            m_parts << QString("text:") + label;
        }
    }
    // Takes up the spare width, so the symbols stay together at the leading edge.
    m_row->addStretch(1);
}

void PlatformBadge::changeEvent(QEvent* event)
{
    // The pixmaps and the text colour were fixed when the row was built, so new palette colours
    // need a new row.
    if (event->type() == QEvent::PaletteChange)
        rebuild();
    QWidget::changeEvent(event);
}

} // namespace vorlix
