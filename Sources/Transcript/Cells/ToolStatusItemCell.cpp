#include "Transcript/Cells/ToolStatusItemCell.h"

#include "Transcript/Cells/TaggedTitle.h"
#include "Transcript/Cells/TranscriptStyle.h"
#include "Transcript/Cells/TranscriptSymbols.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace vorlix {

void drawSymbol(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color, qreal degrees)
{
    if (degrees == 0) {
        TranscriptSymbols::draw(painter, name, box, color);
        return;
    }
    painter.save();
    painter.translate(box.center());
    painter.rotate(degrees);
    TranscriptSymbols::draw(painter, name, box.translated(-box.center()), color);
    painter.restore();
}

QColor tintColor(SymbolTint tint, const QPalette& palette)
{
    switch (tint) {
    case SymbolTint::green:
        return TranscriptStyle::green();
    case SymbolTint::red:
        return TranscriptStyle::red();
    case SymbolTint::secondary:
        break;
    }
    return TranscriptStyle::secondary(palette);
}

ToolStatusItemCell::ToolStatusItemCell(QWidget* parent)
    : TranscriptCell(Kind::statusLine, parent), m_pulse(makePulseAnimation(this)), m_rotation(new QVariantAnimation(this)),
      m_feedback(new SymbolButton("exclamationmark.bubble", QStringLiteral("Send Feedback"), this))
{
    m_rotation->setStartValue(0.0);
    m_rotation->setEndValue(360.0);
    m_rotation->setDuration(2000);
    m_rotation->setLoopCount(-1);
    connect(m_rotation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_feedback->hide();
    connect(m_feedback, &QAbstractButton::clicked, this, [this] {
        const auto& feedback = line().errorFeedback;
        if (feedback && environment().context.actionHandler)
            environment().context.actionHandler(TranscriptAction { TranscriptAction::ShowResponseFeedback { ResponseFeedbackSentiment::negative, *feedback } });
    });
}

const TranscriptCellContent::StatusLine& ToolStatusItemCell::line() const
{
    static const TranscriptCellContent::StatusLine none;
    const auto* line = content().as<TranscriptCellContent::StatusLine>();
    return line ? *line : none;
}

ToolStatusItemCell::Layout ToolStatusItemCell::layout(const TranscriptCellContent::StatusLine& line, qreal width, const QFont& font)
{
    Layout layout;
    const ParsedTitle title = line.readsTags ? ParsedTitle::parse(line.title) : ParsedTitle { line.title, std::nullopt };
    layout.isErrorTagged = title.isErrorTagged();
    const QSizeF slot = TranscriptStyle::symbolSlot(font);
    const QFontMetricsF metrics(font);
    const qreal textX = slot.width() + TranscriptStyle::symbolSpacing;
    qreal trailing = 0;
    if (layout.isErrorTagged && line.errorFeedback)
        trailing = slot.width() + TranscriptStyle::symbolSpacing;
    const qreal available = std::max<qreal>(1, width - textX - trailing);

    // Everything sits on the first line's baseline; `baseline` is that line's y.
    qreal baseline = metrics.ascent();
    qreal messageX = textX;
    if (title.tag) {
        const QFont caption = TranscriptStyle::captionFont(font);
        layout.badgeText = TextBlock(QString::fromStdString(tagDisplayName(title.tag->name)), caption, available, {}, TextBlock::Wrap::never);
        const QSizeF badge(layout.badgeText.width() + 2 * TranscriptStyle::badgeHorizontalPadding,
            layout.badgeText.height() + 2 * TranscriptStyle::badgeVerticalPadding);
        baseline = std::max(baseline, layout.badgeText.firstBaseline() + TranscriptStyle::badgeVerticalPadding);
        messageX = textX + badge.width() + TranscriptStyle::badgeSpacing;
        layout.message = TextBlock(QString::fromStdString(tagMessage(*title.tag)), font, std::max<qreal>(1, width - messageX - trailing));
        const qreal badgeTop = baseline - layout.badgeText.firstBaseline() - TranscriptStyle::badgeVerticalPadding;
        layout.badge = QRectF(QPointF(textX, badgeTop), badge);
        layout.badgeTextAt = QPointF(textX + TranscriptStyle::badgeHorizontalPadding, badgeTop + TranscriptStyle::badgeVerticalPadding);
    } else {
        layout.message = TextBlock(QString::fromStdString(title.original), font, available);
    }
    // An error tag's symbol sits 3 points higher; keep it inside the row.
    const qreal raise = layout.isErrorTagged ? TranscriptStyle::errorSymbolRaise : 0;
    if (baseline - metrics.ascent() - raise < 0)
        baseline += raise - (baseline - metrics.ascent());
    layout.messageAt = QPointF(messageX, baseline - layout.message.firstBaseline());
    if (layout.badge) {
        const qreal shift = baseline - (layout.badge->top() + TranscriptStyle::badgeVerticalPadding + layout.badgeText.firstBaseline());
        layout.badge->translate(0, shift);
        layout.badgeTextAt += QPointF(0, shift);
    }
    layout.symbol = QRectF(QPointF(0, baseline - metrics.ascent() - raise), slot);
    qreal bottom = std::max(layout.symbol.bottom() + raise, layout.messageAt.y() + layout.message.height());
    if (layout.badge)
        bottom = std::max(bottom, layout.badge->bottom());
    if (trailing > 0)
        layout.feedbackButton = QRectF(QPointF(width - slot.width(), baseline - metrics.ascent()), slot);
    layout.height = std::ceil(bottom);
    return layout;
}

void ToolStatusItemCell::contentChanged()
{
    const auto& line = this->line();
    runWhile(m_pulse, line.isPending);
    runWhile(m_rotation, line.rotates);
    placeButton();
}

void ToolStatusItemCell::resizeEvent(QResizeEvent*)
{
    placeButton();
}

void ToolStatusItemCell::placeButton()
{
    const Layout layout = ToolStatusItemCell::layout(line(), width(), environment().font);
    m_feedback->setVisible(layout.feedbackButton.has_value());
    if (layout.feedbackButton) {
        m_feedback->setGeometry(layout.feedbackButton->toAlignedRect());
        m_feedback->setDrawOpacity(opacity());
    }
}

void ToolStatusItemCell::paintEvent(QPaintEvent*)
{
    const auto& line = this->line();
    const Layout layout = ToolStatusItemCell::layout(line, width(), environment().font);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity());
    const QColor secondary = TranscriptStyle::secondary(palette());
    const QColor symbolColor = layout.isErrorTagged ? TranscriptStyle::red() : tintColor(line.symbolColor, palette());

    painter.save();
    if (line.isPending)
        painter.setOpacity(opacity() * m_pulse->currentValue().toDouble());
    drawSymbol(painter, line.systemImage, layout.symbol, symbolColor, line.rotates ? m_rotation->currentValue().toDouble() : 0);
    painter.restore();

    if (layout.badge) {
        QColor fill = TranscriptStyle::red();
        fill.setAlphaF(0.15f);
        QPainterPath capsule;
        capsule.addRoundedRect(*layout.badge, layout.badge->height() / 2, layout.badge->height() / 2);
        painter.fillPath(capsule, layout.isErrorTagged ? fill : TranscriptStyle::quaternaryFill(palette()));
        layout.badgeText.draw(painter, layout.badgeTextAt, layout.isErrorTagged ? TranscriptStyle::red() : secondary);
    }
    layout.message.draw(painter, layout.messageAt, secondary);
}

} // namespace vorlix
