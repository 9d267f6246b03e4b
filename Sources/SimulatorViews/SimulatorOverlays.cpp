/*
 * Builds two centred columns of widgets, one for an error and one for loading, from labels that
 * share a muted, plain-text style. The error message is kept whole and shown through a cut copy:
 * the constructor and each resize measure it at the current width, and a binary search finds how
 * much of both ends fits. The loading column is fixed once built, and a missing description is
 * made transparent rather than removed.
 */
#include "SimulatorViews/SimulatorOverlays.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>

namespace vorlix {

namespace {

constexpr int iconSpacing = 24;
constexpr int textSpacing = 8;
constexpr int contentMargin = 12;
constexpr int loadingSpacing = 16;
constexpr int loadingTextSpacing = 4;
// A single character, so a cut text is one longer than the characters kept.
constexpr QChar ellipsis(0x2026);

// Counts the lines the text takes when wrapped at the width, each newline starting a paragraph of
// its own. An empty paragraph still counts as one: "a\n\nb" in a wide space gives 3.
int lineCount(const QString& text, const QFont& font, int width)
{
    int lines = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option(Qt::AlignHCenter);
        // A word wider than the line is broken inside, so a long path without spaces also counts
        // as several lines.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int here = 0;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // The width decides how much text the line takes, so it must be set before the next
            // createLine(), which goes on from there and returns an invalid line when the text is
            // used up.
            line.setLineWidth(width);
            ++here;
        }
        layout.endLayout();
        lines += std::max(here, 1);
    }
    return lines;
}

QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignHCenter);
    // Markup in a message is shown as typed and not interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// With a 10 point base, the factors 2.2, 1.4 and 0.85 used below give 22, 14 and 8.5 points.
QFont scaledFont(const QFont& base, double factor, bool bold)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

} // namespace

SimulatorErrorOverlay::SimulatorErrorOverlay(std::string message, QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_message(std::move(message))
    , m_content(content)
{
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(iconSpacing);
    outer->addStretch();

    auto* icon = new QLabel(this);
    icon->setAlignment(Qt::AlignHCenter);
    const int iconSize = QFontMetrics(scaledFont(font(), 2.2, true)).height();
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(iconSize, iconSize));
    outer->addWidget(icon);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(textSpacing);
    auto* title = secondaryLabel(tr("An error occurred"), this);
    title->setFont(scaledFont(font(), 1.4, true));
    texts->addWidget(title);
    m_messageLabel = secondaryLabel({}, this);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setAccessibleName(QStringLiteral("Error message"));
    const int margin = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    m_messageLabel->setContentsMargins(margin, 0, margin, 0);
    texts->addWidget(m_messageLabel);
    if (m_content) {
        // The overlay becomes the parent and so deletes the content with itself. The content may
        // be null, and then nothing is added.
        m_content->setParent(this);
        texts->addSpacing(contentMargin);
        texts->addWidget(m_content, 0, Qt::AlignHCenter);
    }
    outer->addLayout(texts);
    outer->addStretch();
    // Comes last because it needs the label and the layout; resizeEvent repeats it when the width
    // changes.
    updateMessage();
}

QString SimulatorErrorOverlay::shownMessage() const
{
    return m_messageLabel->text();
}

QString SimulatorErrorOverlay::middleTruncated(const QString& text, const QFont& font, int width, int lines)
{
    width = std::max(width, 1);
    if (lineCount(text, font, width) <= lines)
        return text;
    // The longest cut of the middle that fits: keep `kept` characters, half from each end.
    qsizetype low = 0;
    qsizetype high = text.size();
    while (low < high) {
        // Rounded up so that the search ends: with low 4 and high 5 this tries 5, while rounding
        // down would try 4 again and again. When an odd number is kept, the left end gets the
        // extra character: 5 keeps 3 and 2.
        const qsizetype kept = (low + high + 1) / 2;
        const QString candidate = text.left(kept - kept / 2) + ellipsis + text.right(kept / 2);
        if (lineCount(candidate, font, width) <= lines)
            low = kept;
        else
            high = kept - 1;
    }
    // If no cut fitted, low is still 0 and the ellipsis stands alone.
    return text.left(low - low / 2) + ellipsis + text.right(low / 2);
}

void SimulatorErrorOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateMessage();
}

// Cuts from the full m_message each time, never from the shown text, so a wider overlay brings
// back what a narrow one dropped.
void SimulatorErrorOverlay::updateMessage()
{
    const QMargins margins = m_messageLabel->contentsMargins() + contentsMargins() + layout()->contentsMargins();
    const int width = std::max(1, this->width() - margins.left() - margins.right());
    m_messageLabel->setText(middleTruncated(QString::fromStdString(m_message), m_messageLabel->font(), width, maximumMessageLines));
}

SimulatorLoadingOverlay::SimulatorLoadingOverlay(SimulatorLoadingInfo loadingInfo, QWidget* parent)
    : QWidget(parent)
    , m_loadingInfo(std::move(loadingInfo))
{
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(loadingSpacing);
    outer->addStretch();
    auto* busy = new QProgressBar(this);
    // An empty range turns the bar into a busy indicator without a value.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    // The bar scales with the font: a height of 16 gives a width of 64 and, below, a height of at
    // most 10.
    busy->setFixedWidth(QFontMetrics(font()).height() * 4);
    busy->setMaximumHeight(QFontMetrics(font()).height() / 2 + 2);
    outer->addWidget(busy, 0, Qt::AlignHCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(loadingTextSpacing);
    m_title = secondaryLabel(QString::fromStdString(m_loadingInfo.title), this);
    texts->addWidget(m_title);
    // A single space keeps the caption's line when there is no description.
    m_description = secondaryLabel(QString::fromStdString(m_loadingInfo.description.value_or(" ")), this);
    m_description->setFont(scaledFont(font(), 0.85, false));
    m_description->setForegroundRole(QPalette::Mid);
    // A hidden label would lose its place in the layout; a transparent one keeps it.
    auto* visibility = new QGraphicsOpacityEffect(m_description);
    visibility->setOpacity(m_loadingInfo.description ? 1.0 : 0.0);
    m_description->setGraphicsEffect(visibility);
    texts->addWidget(m_description);
    outer->addLayout(texts);
    outer->addStretch();
}

bool SimulatorLoadingOverlay::isDescriptionVisible() const
{
    const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_description->graphicsEffect());
    return !effect || effect->opacity() > 0;
}

} // namespace vorlix
