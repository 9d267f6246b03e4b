#include "UIShared/Views/PlatformBadge.h"

#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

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
    return { "", "" };
}

} // namespace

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
    while (auto* item = m_row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_parts.clear();
    const Theme theme = Theme::current();
    const QFont font = theme.font(Theme::TypeSize::Footnote);
    const QColor color = theme.color(Theme::Role::SecondaryText);
    const auto platforms = m_platforms.platforms();
    for (auto platform : platforms) {
        const auto [symbol, label] = look(platform);
        auto* image = new QLabel(this);
        // A symbol a little taller than the text, as the symbol font draws them.
        image->setPixmap(symbolPixmap(symbol, QFontMetrics(font).height() + Theme::tight, color, devicePixelRatioF()));
        image->setAccessibleName(label);
        m_row->addWidget(image);
        m_parts << symbol;
        if (platforms.size() == 1) {
            m_row->addWidget(new BadgeText(label, font, color, this));
            m_parts << QString("text:") + label;
        }
    }
    m_row->addStretch(1);
}

void PlatformBadge::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        rebuild();
    QWidget::changeEvent(event);
}

} // namespace vorlix
