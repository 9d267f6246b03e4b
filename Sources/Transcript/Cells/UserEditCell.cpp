/*
 * Lays out and paints two kinds of row that share a rollback control: a user's edit with its
 * summary, and the buttons under a response. New content is pushed into the child widgets, and
 * then resizeEvent() is called directly, because the content can move them while the cell keeps
 * its size. The static height functions repeat the sums of the layout, so the two must change
 * together. Clicks on the thumbs leave through the action handler in the environment's context.
 */
#include "Transcript/Cells/UserEditCell.h"

#include "Transcript/Cells/RollbackCommitView.h"
#include "Transcript/Cells/TranscriptStyle.h"
#include "Transcript/Cells/TranscriptSymbols.h"

#include <QPainter>

namespace vorlix {

namespace {

TextBlock summaryText(const TranscriptCellContent::UserEdit& content, qreal width, const QFont& font)
{
    // The width left beside the symbol, held to at least 1 so that a very narrow cell does not ask
    // for a zero or negative text width.
    const qreal textWidth = std::max<qreal>(1, width - TranscriptStyle::symbolSlot(font).width() - TranscriptStyle::symbolSpacing);
    return TextBlock(QString::fromStdString(content.summary), font, textWidth);
}

qreal summaryHeight(const TranscriptCellContent::UserEdit& content, qreal width, const QFont& font)
{
    // A short summary can be lower than the symbol and a wrapped one taller; the larger of the two
    // sets the row.
    return std::max(TranscriptStyle::symbolSlot(font).height(), summaryText(content, width, font).height());
}

// The rows' buttons stand 8 points toward the leading edge, so their icons line up with the
// symbol column above although the button's padding comes first.
constexpr qreal buttonShift = -FeedbackStyleButton::horizontalPadding;

} // namespace

UserEditCell::UserEditCell(QWidget* parent) : TranscriptCell(Kind::userEdit, parent), m_rollback(new RollbackCommitView(this)) { }

qreal UserEditCell::height(const TranscriptCellContent::UserEdit& content, qreal width, const QFont& font)
{
    // The same sum that resizeEvent() places the control by: a 16 high summary, the gap of 8 and a
    // 24 high control make 48.
    return summaryHeight(content, width, font) + rowSpacing + RollbackCommitView::sizeFor(content.rollback, font).height();
}

qreal UserEditCell::summaryOpacity() const
{
    const auto* edit = content().as<TranscriptCellContent::UserEdit>();
    return edit && edit->rollback.isObsolete ? TranscriptStyle::obsoleteOpacity : 1.0;
}

void UserEditCell::contentChanged()
{
    if (const auto* edit = content().as<TranscriptCellContent::UserEdit>()) {
        m_rollback->setFont(environment().font);
        m_rollback->setContent(edit->rollback, environment().context);
    }
    // The handler ignores its event, so null can be passed.
    resizeEvent(nullptr);
}

void UserEditCell::resizeEvent(QResizeEvent*)
{
    const auto* edit = content().as<TranscriptCellContent::UserEdit>();
    if (!edit)
        return;
    const QSizeF size = RollbackCommitView::sizeFor(edit->rollback, environment().font);
    const qreal top = summaryHeight(*edit, width(), environment().font) + rowSpacing;
    // toAlignedRect() rounds outward, so a fractional position or size does not cut off the
    // control's edge.
    m_rollback->setGeometry(QRectF(QPointF(buttonShift, top), size).toAlignedRect());
}

std::vector<SelectableText> UserEditCell::selectableTexts() const
{
    const auto* edit = content().as<TranscriptCellContent::UserEdit>();
    if (!edit)
        return {};
    const QSizeF slot = TranscriptStyle::symbolSlot(environment().font);
    // paintEvent() draws from this same list, which keeps the selectable text and the painted text
    // in one place.
    return { SelectableText { summaryText(*edit, width(), environment().font), QPointF(slot.width() + TranscriptStyle::symbolSpacing, 0) } };
}

void UserEditCell::paintEvent(QPaintEvent*)
{
    const auto* edit = content().as<TranscriptCellContent::UserEdit>();
    if (!edit)
        return;
    QPainter painter(this);
    // Reaches the symbol and the summary only; the rollback control is a child widget and paints
    // itself.
    painter.setOpacity(summaryOpacity());
    const QColor color = TranscriptStyle::secondary(palette());
    const QSizeF slot = TranscriptStyle::symbolSlot(environment().font);
    TranscriptSymbols::draw(painter, "person", QRectF(QPointF(0, 0), slot), color);
    const auto texts = selectableTexts();
    // The list has an entry here, since the content was found to be a user edit above.
    texts.front().block.draw(painter, texts.front().at, color, selectionIn(0));
}

ResponseFooterCell::ResponseFooterCell(QWidget* parent)
    : TranscriptCell(Kind::responseFooter, parent),
      m_thumbsUp(new FeedbackStyleButton("hand.thumbsup", QStringLiteral("Thumbs Up"), false, this)),
      m_thumbsDown(new FeedbackStyleButton("hand.thumbsdown", QStringLiteral("Thumbs Down"), false, this)),
      m_rollback(new RollbackCommitView(this))
{
    // The content is read at the click, not captured when connecting, so after a change of content
    // the buttons report the message shown now. Without a footer or a handler the click does
    // nothing.
    const auto sendFeedback = [this](ResponseFeedbackSentiment sentiment) {
        const auto* footer = content().as<TranscriptCellContent::ResponseFooter>();
        if (footer && environment().context.actionHandler)
            environment().context.actionHandler(TranscriptAction { TranscriptAction::ShowResponseFeedback { sentiment, footer->messageID } });
    };
    connect(m_thumbsUp, &QAbstractButton::clicked, this, [sendFeedback] { sendFeedback(ResponseFeedbackSentiment::positive); });
    connect(m_thumbsDown, &QAbstractButton::clicked, this, [sendFeedback] { sendFeedback(ResponseFeedbackSentiment::negative); });
}

// Takes no content, so a footer has the same height whichever of its buttons show.
qreal ResponseFooterCell::height(const QFont& font)
{
    // The rollback control's title is never taller than the symbol slot's line.
    return FeedbackStyleButton::sizeFor(QStringLiteral("Restore"), true, font).height();
}

std::vector<QAbstractButton*> ResponseFooterCell::buttons() const
{
    std::vector<QAbstractButton*> shown;
    for (auto* button : { m_thumbsUp, m_thumbsDown, static_cast<QAbstractButton*>(m_rollback) }) {
        // isHidden() looks at the button's own state, while isVisible() would be false for every
        // button until the cell itself is on screen, and the layout would then place none.
        if (!button->isHidden())
            shown.push_back(button);
    }
    return shown;
}

RollbackCommitView* ResponseFooterCell::rollbackControl() const
{
    return m_rollback->isHidden() ? nullptr : m_rollback;
}

void ResponseFooterCell::contentChanged()
{
    const auto* footer = content().as<TranscriptCellContent::ResponseFooter>();
    bool hasFeedback = false;
    // Points into the cell's content, so it is used only within this call.
    const ResponseFooterTranscriptItem::Item::Rollback* rollback = nullptr;
    if (footer) {
        for (const auto& item : footer->items) {
            // Whatever is not feedback is taken for a rollback, and std::get throws if it is
            // neither, so a further alternative needs its own branch. If there are several
            // rollbacks, the last one counts.
            if (std::holds_alternative<ResponseFooterTranscriptItem::Item::Feedback>(item.value))
                hasFeedback = true;
            else
                rollback = &std::get<ResponseFooterTranscriptItem::Item::Rollback>(item.value);
        }
    }
    // Visibility has to be settled before the layout at the end, because buttons() leaves out
    // hidden ones.
    m_thumbsUp->setVisible(hasFeedback);
    m_thumbsDown->setVisible(hasFeedback);
    m_rollback->setVisible(rollback != nullptr);
    if (rollback)
        m_rollback->setContent({ rollback->commitID, rollback->isCurrentSnapshot, footer->isObsolete }, environment().context);
    // Fonts are set before resizeEvent(), which asks the buttons for their size hints.
    for (auto* button : { m_thumbsUp, m_thumbsDown, static_cast<QAbstractButton*>(m_rollback) })
        button->setFont(environment().font);
    resizeEvent(nullptr);
}

void ResponseFooterCell::resizeEvent(QResizeEvent*)
{
    // Laid out in the footer's own order: the feedback pair first, then the rollback control.
    qreal x = buttonShift;
    for (auto* button : buttons()) {
        const QSize size = button->sizeHint();
        // With a shift of -8 and three buttons 30 wide, they start at -8, 30 and 68. A hidden
        // button leaves no gap, so a rollback control on its own starts at -8.
        button->setGeometry(QRectF(QPointF(x, 0), QSizeF(size)).toAlignedRect());
        x += size.width() + buttonSpacing;
    }
}

} // namespace vorlix
