/*
 * Measures, paints and centres a capsule-shaped button inside its cell. One size function serves
 * both the static row height and the button's geometry, so the two agree for the same font. The
 * button paints itself from its current state, and its click is handled by the cell.
 */
#include "Transcript/Cells/LoadMoreHistoryItemCell.h"

#include "Transcript/Cells/TextBlock.h"
#include "Transcript/Cells/TranscriptStyle.h"
#include "UIShared/Theme/FocusRing.h"
#include "Transcript/Cells/TranscriptSymbols.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace vorlix {

namespace {

const QString title = QStringLiteral("Load More");

// Both the symbol and the words are measured as `paintEvent` draws them; a change to one needs the
// same change in the other. The width is rounded up so the words are not cut.
QSizeF buttonSize(const QFont& font)
{
    const TextBlock text(title, font, 10000, {}, TextBlock::Wrap::never);
    const QSizeF slot = TranscriptStyle::symbolSlot(font);
    return { std::ceil(slot.width() + TranscriptStyle::symbolSpacing + text.width()) + 2 * TranscriptStyle::loadMoreHorizontalPadding,
        std::max(slot.height(), text.height()) + 2 * TranscriptStyle::loadMoreVerticalPadding };
}

class LoadMoreButton final : public QAbstractButton {
public:
    explicit LoadMoreButton(QWidget* parent) : QAbstractButton(parent)
    {
        setAccessibleName(title);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    bool event(QEvent* event) override
    {
        // The fill depends on `underMouse()`, so entering and leaving both ask for a repaint.
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
            update();
        return QAbstractButton::event(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        // Pressed wins over hovered.
        const QColor fill = isDown() ? TranscriptStyle::primaryAt(palette(), 0.14, 0.22)
            : underMouse()           ? TranscriptStyle::primaryAt(palette(), 0.09, 0.17)
                                     : TranscriptStyle::primaryAt(palette(), 0.04, 0.12);
        QPainterPath capsule;
        capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(capsule, fill);
        const TextBlock text(title, font(), 10000, {}, TextBlock::Wrap::never);
        const QSizeF slot = TranscriptStyle::symbolSlot(font());
        const qreal x = TranscriptStyle::loadMoreHorizontalPadding;
        const qreal top = (box.height() - std::max(slot.height(), text.height())) / 2;
        TranscriptSymbols::draw(painter, "arrow.up", QRectF(QPointF(x, top), slot), TranscriptStyle::primary(palette()));
        text.draw(painter, QPointF(x + slot.width() + TranscriptStyle::symbolSpacing, top), TranscriptStyle::primary(palette()));
        FocusRing::drawIfShown(painter, *this, box, box.height() / 2);
    }
};

} // namespace

LoadMoreHistoryItemCell::LoadMoreHistoryItemCell(QWidget* parent) : TranscriptCell(Kind::loadMore, parent), m_button(new LoadMoreButton(this))
{
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        // Either callback may be unset, and calling an empty std::function would throw.
        if (environment().context.actionHandler)
            environment().context.actionHandler(TranscriptAction { TranscriptAction::LoadMoreHistory {} });
        if (m_action)
            m_action();
    });
}

qreal LoadMoreHistoryItemCell::height(const QFont& font)
{
    return buttonSize(font).height();
}

void LoadMoreHistoryItemCell::contentChanged()
{
    m_button->setFont(environment().font);
    // A new font changes the button's size without a resize of the cell. The handler ignores its
    // event, so null will do.
    resizeEvent(nullptr);
}

void LoadMoreHistoryItemCell::resizeEvent(QResizeEvent*)
{
    const QSizeF size = buttonSize(environment().font);
    // Rounds outwards: a button 101 wide in a cell of 300 starts at 99.5 and becomes 102 wide from
    // 99.
    m_button->setGeometry(QRectF(QPointF((width() - size.width()) / 2, 0), size).toAlignedRect());
}

} // namespace vorlix
