/*
 * Shows one status line as a symbol, an optional badge, a message and an optional feedback button.
 * The static layout function works out every position from the line, the width and the font;
 * painting, text selection and button placement each call it anew, so they agree without a cached
 * layout. contentChanged compares the new line with the previous one and starts the animations,
 * keeping the old title and symbol in m_fromTitle and m_fromSymbol. paintEvent then blends old and
 * new by the animations' current values.
 */
#include "Transcript/Cells/ToolStatusItemCell.h"

#include "Transcript/Cells/TaggedTitle.h"
#include "Transcript/Cells/TranscriptStyle.h"
#include "Transcript/Cells/TranscriptSymbols.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace vorlix {

void drawSymbol(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color, qreal degrees, qreal scale)
{
    if (degrees == 0 && scale == 1) {
        TranscriptSymbols::draw(painter, name, box, color);
        return;
    }
    painter.save();
    // With the origin moved to the box's centre, turning and scaling pivot there; the box is
    // shifted back by the same amount, so it stays centred on the origin.
    painter.translate(box.center());
    painter.rotate(degrees);
    painter.scale(scale, scale);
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
    // Secondary leaves the switch to land here, as would a value that is none of the enumerators.
    return TranscriptStyle::secondary(palette);
}

ToolStatusItemCell::ToolStatusItemCell(QWidget* parent)
    : TranscriptCell(Kind::statusLine, parent), m_pulse(makePulseAnimation(this)), m_rotation(new QVariantAnimation(this)),
      m_feedback(new SymbolButton("exclamationmark.bubble", QStringLiteral("Send Feedback"), this))
{
    m_rotation->setStartValue(0.0);
    // One turn takes two seconds and repeats without end; 0 and 360 degrees look the same, so the
    // restart doesn't show.
    m_rotation->setEndValue(360.0);
    m_rotation->setDuration(2000);
    m_rotation->setLoopCount(-1);
    connect(m_rotation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_titleTransition = makeTransitionAnimation(this, TranscriptStyle::defaultAnimationMilliseconds, TranscriptStyle::defaultAnimationCurve());
    m_symbolSwap = makeTransitionAnimation(this, TranscriptStyle::defaultAnimationMilliseconds, TranscriptStyle::defaultAnimationCurve());
    m_rotateOnce = makeTransitionAnimation(this, TranscriptStyle::rotateOnceMilliseconds, TranscriptStyle::defaultAnimationCurve());
    m_feedback->hide();
    connect(m_feedback, &QAbstractButton::clicked, this, [this] {
        // The line is read at the click, not captured when the cell is built, so a cell that has
        // since taken another row reports on the row it shows now. Without feedback or a handler
        // the click does nothing.
        const auto& feedback = line().errorFeedback;
        if (feedback && environment().context.actionHandler)
            environment().context.actionHandler(TranscriptAction { TranscriptAction::ShowResponseFeedback { ResponseFeedbackSentiment::negative, *feedback } });
    });
}

const TranscriptCellContent::StatusLine& ToolStatusItemCell::line() const
{
    // Content of another kind, or none yet, reads as this empty line, so callers can hold a
    // reference without checking. It is static so that the reference outlives the call.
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
    // Room for the button is taken off the text's width only when the button will be there; a
    // trailing value above 0 later serves as the sign to place it.
    if (layout.isErrorTagged && line.errorFeedback)
        trailing = slot.width() + TranscriptStyle::symbolSpacing;
    const qreal available = std::max<qreal>(1, width - textX - trailing);

    // Everything sits on the first line's baseline; `baseline` is that line's y.
    qreal baseline = metrics.ascent();
    qreal messageX = textX;
    if (title.tag) {
        const QFont caption = TranscriptStyle::captionFont(font);
        // A badge never wraps, so the width passed here has no effect and a long name makes the
        // badge as wide as its text.
        layout.badgeText = TextBlock(QString::fromStdString(tagDisplayName(title.tag->name)), caption, available, {}, TextBlock::Wrap::never);
        const QSizeF badge(layout.badgeText.width() + 2 * TranscriptStyle::badgeHorizontalPadding,
            layout.badgeText.height() + 2 * TranscriptStyle::badgeVerticalPadding);
        // The deeper of the two first baselines wins. With a text ascent of 12, a badge ascent of
        // 10 and a padding of 3, the baseline is max(12, 13) = 13.
        baseline = std::max(baseline, layout.badgeText.firstBaseline() + TranscriptStyle::badgeVerticalPadding);
        messageX = textX + badge.width() + TranscriptStyle::badgeSpacing;
        // The message wraps in the column right of the badge, so its later lines start under its
        // first one and not under the badge.
        layout.message = TextBlock(QString::fromStdString(tagMessage(*title.tag)), font, std::max<qreal>(1, width - messageX - trailing));
        const qreal badgeTop = baseline - layout.badgeText.firstBaseline() - TranscriptStyle::badgeVerticalPadding;
        layout.badge = QRectF(QPointF(textX, badgeTop), badge);
        layout.badgeTextAt = QPointF(textX + TranscriptStyle::badgeHorizontalPadding, badgeTop + TranscriptStyle::badgeVerticalPadding);
    } else {
        layout.message = TextBlock(QString::fromStdString(title.original), font, available);
    }
    // An error tag's symbol sits 3 points higher; keep it inside the row.
    const qreal raise = layout.isErrorTagged ? TranscriptStyle::errorSymbolRaise : 0;
    // This makes the baseline the ascent plus the raise, which puts the symbol's top at 0. With an
    // ascent of 12, a baseline of 13 and a raise of 3, 13 - 12 - 3 = -2 is negative, so the
    // baseline grows by 2 to 15.
    if (baseline - metrics.ascent() - raise < 0)
        baseline += raise - (baseline - metrics.ascent());
    layout.messageAt = QPointF(messageX, baseline - layout.message.firstBaseline());
    if (layout.badge) {
        // The badge was placed before the baseline could move, so it follows by the difference:
        // from 13 to 15 the shift is 2. Its text moves by the same amount to stay inside it.
        const qreal shift = baseline - (layout.badge->top() + TranscriptStyle::badgeVerticalPadding + layout.badgeText.firstBaseline());
        layout.badge->translate(0, shift);
        layout.badgeTextAt += QPointF(0, shift);
    }
    layout.symbol = QRectF(QPointF(0, baseline - metrics.ascent() - raise), slot);
    // Adding the raise back measures the symbol from its unraised place, so lifting it doesn't
    // make the row shorter.
    qreal bottom = std::max(layout.symbol.bottom() + raise, layout.messageAt.y() + layout.message.height());
    if (layout.badge)
        bottom = std::max(bottom, layout.badge->bottom());
    if (trailing > 0)
        layout.feedbackButton = QRectF(QPointF(width - slot.width(), baseline - metrics.ascent()), slot);
    layout.height = std::ceil(bottom);
    return layout;
}

std::string ToolStatusItemCell::animationKey(const TranscriptCellContent::StatusLine& line)
{
    // A given key and a title never compare equal, as two erased values of different types.
    return line.textAnimationKey ? "k" + *line.textAnimationKey : "t" + line.title;
}

void ToolStatusItemCell::contentChanged()
{
    const auto& line = this->line();
    runWhile(m_pulse, line.isPending);
    runWhile(m_rotation, line.rotates);
    const auto* before = continuesRow() ? previousContent().as<TranscriptCellContent::StatusLine>() : nullptr;
    if (!before) {
        // A recycled cell taking another row shows it as it is.
        m_titleTransition->stop();
        m_symbolSwap->stop();
        m_rotateOnce->stop();
    } else {
        if (line.textContentTransition != TextTransition::none && animationKey(*before) != animationKey(line)) {
            // The whole old line is kept, not its layout, so that paintEvent can lay it out again
            // at whatever width the cell has by then.
            m_fromTitle = *before;
            // Starting a running animation does nothing in Qt, so it is stopped first to begin
            // again from 0. The same goes for the two below.
            m_titleTransition->stop();
            m_titleTransition->start();
        }
        // The symbol's replacement rides on the animation tied to the pending flag.
        if (before->systemImage != line.systemImage && before->isPending != line.isPending) {
            m_fromSymbol = before->systemImage;
            m_symbolSwap->stop();
            m_symbolSwap->start();
        }
        // Only a new trigger value turns the symbol; a trigger being cleared doesn't.
        if (line.rotationTrigger && before->rotationTrigger != line.rotationTrigger) {
            m_rotateOnce->stop();
            m_rotateOnce->start();
        }
    }
    // New content can bring or remove the button without any resize, so it is placed here as well
    // as in resizeEvent.
    placeButton();
}

std::vector<SelectableText> ToolStatusItemCell::selectableTexts() const
{
    const Layout layout = ToolStatusItemCell::layout(line(), width(), environment().font);
    // The order is a contract with paintTitle, which asks selectionIn(0) for the message and
    // selectionIn(1) for the badge. The message comes first because it is always there.
    std::vector<SelectableText> texts { { layout.message, layout.messageAt } };
    if (layout.badge)
        texts.push_back({ layout.badgeText, layout.badgeTextAt });
    return texts;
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
        // The rectangle is widened to whole pixels, since widget geometry takes integers.
        m_feedback->setGeometry(layout.feedbackButton->toAlignedRect());
        m_feedback->setDrawOpacity(opacity());
    }
}

void ToolStatusItemCell::paintTitle(QPainter& painter, const Layout& layout, bool withSelection) const
{
    const QColor secondary = TranscriptStyle::secondary(palette());
    if (layout.badge) {
        QColor fill = TranscriptStyle::red();
        fill.setAlphaF(0.15f);
        QPainterPath capsule;
        // A corner radius of half the height rounds the ends into half circles.
        capsule.addRoundedRect(*layout.badge, layout.badge->height() / 2, layout.badge->height() / 2);
        painter.fillPath(capsule, layout.isErrorTagged ? fill : TranscriptStyle::quaternaryFill(palette()));
        layout.badgeText.draw(painter, layout.badgeTextAt, layout.isErrorTagged ? TranscriptStyle::red() : secondary,
            withSelection ? selectionIn(1) : TextRange {}, palette());
    }
    layout.message.draw(painter, layout.messageAt, secondary, withSelection ? selectionIn(0) : TextRange {}, palette());
}

void ToolStatusItemCell::paintTitleTransition(QPainter& painter, const Layout& from, const Layout& to) const
{
    const qreal progress = transitionProgress(m_titleTransition);
    const qreal base = painter.opacity();
    // Rolling needs two plain, single-line titles that start at the same point; otherwise the
    // shared beginning would not lie in the same place in both.
    if (line().textContentTransition != TextTransition::numericCountingUp || from.badge || to.badge || from.message.lineCount() > 1
        || to.message.lineCount() > 1 || from.messageAt != to.messageAt) {
        // A cross-fade of the whole title.
        painter.setOpacity(base * (1 - progress));
        paintTitle(painter, from, false);
        painter.setOpacity(base * progress);
        paintTitle(painter, to, false);
        painter.setOpacity(base);
        return;
    }
    // Counting up: what both titles share from the start stays; the rest rolls upwards, the old
    // characters leaving at the top as the new ones come in from below.
    const QString before = from.message.text({ 0, from.message.length() });
    const QString after = to.message.text({ 0, to.message.length() });
    // From "Read 9 files" to "Read 10 files" the first five characters match, so the split falls
    // just before the number and everything after it rolls.
    int shared = 0;
    while (shared < before.size() && shared < after.size() && before[shared] == after[shared])
        ++shared;
    const qreal split = to.messageAt.x() + to.message.cursorPoint(shared).value_or(QPointF()).x();
    // With a height of 20 the travel is 12: at progress 0.25 the old text has risen by 3 and the
    // new one is still 9 below its place.
    const qreal travel = to.message.height() * 0.6;
    const QRectF row(0, 0, width(), height());
    const QColor secondary = TranscriptStyle::secondary(palette());
    painter.save();
    // Whole titles are drawn each time and the clip picks the part that shows. This one keeps the
    // shared beginning still, at full strength; the next replaces it and confines both moving
    // texts to the right of the split.
    painter.setClipRect(QRectF(row.left(), row.top(), split - row.left(), row.height()));
    to.message.draw(painter, to.messageAt, secondary);
    painter.setClipRect(QRectF(split, row.top(), row.right() - split, row.height()));
    painter.setOpacity(base * (1 - progress));
    from.message.draw(painter, from.messageAt - QPointF(0, travel * progress), secondary);
    painter.setOpacity(base * progress);
    to.message.draw(painter, to.messageAt + QPointF(0, travel * (1 - progress)), secondary);
    painter.restore();
}

void ToolStatusItemCell::paintEvent(QPaintEvent*)
{
    const auto& line = this->line();
    const Layout layout = ToolStatusItemCell::layout(line, width(), environment().font);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity());
    const QColor symbolColor = layout.isErrorTagged ? TranscriptStyle::red() : tintColor(line.symbolColor, palette());

    painter.save();
    if (line.isPending)
        painter.setOpacity(opacity() * m_pulse->currentValue().toDouble());
    qreal degrees = line.rotates ? m_rotation->currentValue().toDouble() : 0;
    // The single turn adds to the steady rotation, so both can run at once.
    if (m_rotateOnce->state() == QAbstractAnimation::Running)
        degrees += 360 * m_rotateOnce->currentValue().toDouble();
    if (m_symbolSwap->state() == QAbstractAnimation::Running) {
        // The old symbol shrinks and fades as the new one grows in its place.
        const qreal progress = m_symbolSwap->currentValue().toDouble();
        // Read after the pulse was applied, so the new symbol carries the pulse of a pending line
        // while the old one fades from the cell's plain opacity.
        const qreal shown = painter.opacity();
        painter.setOpacity(opacity() * (1 - progress));
        drawSymbol(painter, m_fromSymbol, layout.symbol, symbolColor, degrees, 1 - 0.5 * progress);
        painter.setOpacity(shown * progress);
        // Both sizes meet halfway: at progress 0.5 the old symbol has shrunk to 0.75 and the new
        // one has grown to 0.75.
        drawSymbol(painter, line.systemImage, layout.symbol, symbolColor, degrees, 0.5 + 0.5 * progress);
    } else {
        drawSymbol(painter, line.systemImage, layout.symbol, symbolColor, degrees);
    }
    // Ends the pulse's opacity here, so that the title is drawn at the cell's own.
    painter.restore();

    if (m_titleTransition->state() == QAbstractAnimation::Running)
        paintTitleTransition(painter, ToolStatusItemCell::layout(m_fromTitle, width(), environment().font), layout);
    else
        paintTitle(painter, layout, true);
}

} // namespace vorlix
