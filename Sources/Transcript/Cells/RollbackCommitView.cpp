/*
 * Draws small symbol-and-title buttons and, on top of them, the control that sends a rollback or
 * asks for its options. setContent() derives symbol, title, enabled state and visibility from one
 * content value, and the actions later read their commit from that same stored value. A left press
 * starts a timer. If it fires, the options are requested and the release is swallowed; if it is
 * stopped first, the base class may turn the release into a click, which reaches sendRollback().
 */
#include "Transcript/Cells/RollbackCommitView.h"

#include "Transcript/Cells/TextBlock.h"
#include "Transcript/Cells/TranscriptStyle.h"
#include "Transcript/Cells/TranscriptSymbols.h"
#include "UIShared/Geometry/Geometry.h"
#include "UIShared/Theme/FocusRing.h"
#include "UIShared/Theme/Theme.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace vorlix {

FeedbackStyleButton::FeedbackStyleButton(std::string systemImage, const QString& title, bool showsTitle, QWidget* parent)
    : QAbstractButton(parent), m_systemImage(std::move(systemImage)), m_showsTitle(showsTitle)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // drawOpacity() depends on isDown(), so both edges of a press need a repaint.
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

void FeedbackStyleButton::setSymbol(std::string systemImage, const QString& title)
{
    m_systemImage = std::move(systemImage);
    setText(title);
    setAccessibleName(title);
    updateGeometry();
    update();
}

// Being hidden wins over being pressed.
qreal FeedbackStyleButton::drawOpacity() const
{
    if (m_hiddenInPlace)
        return 0;
    return isDown() ? pressedOpacity : 1;
}

// Changes only opacity and cursor: the size stays, so neighbours don't move. It doesn't block
// input; setContent() disables the button for that.
void FeedbackStyleButton::setHiddenInPlace(bool hidden)
{
    m_hiddenInPlace = hidden;
    setCursor(hidden ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

QSizeF FeedbackStyleButton::sizeFor(const QString& title, bool showsTitle, const QFont& font)
{
    // The slot is the invisible "brain"'s: every icon of these rows is as wide as the column
    // the transcript's status symbols stand in.
    const QSizeF slot = TranscriptStyle::symbolSlot(font);
    QSizeF label = slot;
    if (showsTitle) {
        // Built with the same arguments as in paintEvent(), so the measured title is the one
        // drawn.
        const TextBlock text(title, font, 10000, {}, TextBlock::Wrap::never);
        label = QSizeF(slot.width() + TranscriptStyle::symbolSpacing + text.width(), std::max(slot.height(), text.height()));
    }
    // Rounded up because sizeHint() converts with toSize(), which rounds to nearest: a label 40.3
    // wide needs 56.3 with its padding, and would get 56 instead of 57.
    return { std::ceil(label.width() + 2 * horizontalPadding), std::ceil(label.height() + 2 * verticalPadding) };
}

QSize FeedbackStyleButton::sizeHint() const
{
    return sizeFor(text(), m_showsTitle, font()).toSize();
}

void FeedbackStyleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(drawOpacity());
    const QColor color = TranscriptStyle::secondary(palette());
    const QSizeF slot = TranscriptStyle::symbolSlot(font());
    const qreal top = verticalPadding;
    TranscriptSymbols::draw(painter, m_systemImage, QRectF(QPointF(horizontalPadding, top), slot), color);
    if (m_showsTitle) {
        const TextBlock title(text(), font(), 10000, {}, TextBlock::Wrap::never);
        title.draw(painter, QPointF(horizontalPadding + slot.width() + TranscriptStyle::symbolSpacing, top), color);
    }
    if (!m_hiddenInPlace) {
        // The focus ring stays at full strength while the pressed button is dimmed.
        painter.setOpacity(1);
        FocusRing::drawIfShown(painter, *this, rect(), Theme::cornerRadius);
    }
}

RollbackCommitView::RollbackCommitView(QWidget* parent) : FeedbackStyleButton("arrow.uturn.backward", QStringLiteral("Restore"), true, parent)
{
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(longPressMilliseconds);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        // Set even when nothing is sent, so that a long hold never ends as a click. The content is
        // read as the timer fires, not as the press began, hence the check for the current commit.
        m_longPressed = true;
        if (!m_content.isCurrentCommit && m_context.actionHandler)
            m_context.actionHandler(TranscriptAction { TranscriptAction::ShowRollbackOptions { m_content.commitID } });
    });
    connect(this, &QAbstractButton::clicked, this, &RollbackCommitView::sendRollback);
}

// Tests the current commit before the obsolete flag, in the same order as symbol(), so the two
// agree when both flags are set.
QString RollbackCommitView::title(const TranscriptRollbackControlContent& content)
{
    if (content.isCurrentCommit)
        return QStringLiteral("Current version");
    return content.isObsolete ? QStringLiteral("Reapply") : QStringLiteral("Restore");
}

std::string RollbackCommitView::symbol(const TranscriptRollbackControlContent& content)
{
    if (content.isCurrentCommit)
        return "arrow.forward.circle";
    return content.isObsolete ? "arrow.uturn.forward" : "arrow.uturn.backward";
}

QSizeF RollbackCommitView::sizeFor(const TranscriptRollbackControlContent& content, const QFont& font)
{
    return FeedbackStyleButton::sizeFor(title(content), true, font);
}

void RollbackCommitView::setContent(const TranscriptRollbackControlContent& content, const TranscriptContext& context)
{
    // Compared before m_content is overwritten: setting equal content again keeps m_sent, so a
    // mere refresh can't allow a second rollback.
    if (!(content == m_content))
        m_sent = false;
    m_content = content;
    m_context = context;
    setSymbol(symbol(content), title(content));
    // The current version keeps its place but shows nothing and takes no clicks.
    setEnabled(!content.isCurrentCommit);
    setHiddenInPlace(content.isCurrentCommit);
}

void RollbackCommitView::sendRollback()
{
    // Only the rollback itself is held to once: the options can be asked for again.
    if (m_sent || m_content.isCurrentCommit || !m_context.actionHandler)
        return;
    // Set before the handler runs, so a click arriving from within that call is already refused.
    m_sent = true;
    m_context.actionHandler(TranscriptAction { TranscriptAction::Rollback { m_content.commitID } });
}

void RollbackCommitView::mousePressEvent(QMouseEvent* event)
{
    // Drops a flag left by a long press whose release never arrived; otherwise this press's
    // release would be swallowed.
    m_longPressed = false;
    if (event->button() == Qt::LeftButton && isEnabled()) {
        m_pressedAt = event->position();
        m_longPress.start();
    }
    FeedbackStyleButton::mousePressEvent(event);
}

void RollbackCommitView::mouseMoveEvent(QMouseEvent* event)
{
    // Measured from where the press began: 10 points still count as holding, 11 end it. Moving
    // back doesn't restart the timer, but the press can still become a click.
    if (m_longPress.isActive() && distance(m_pressedAt, event->position()) > longPressSlop)
        m_longPress.stop();
    FeedbackStyleButton::mouseMoveEvent(event);
}

void RollbackCommitView::mouseReleaseEvent(QMouseEvent* event)
{
    m_longPress.stop();
    if (m_longPressed) {
        // The long press was the gesture: its release is no click.
        m_longPressed = false;
        // The base handler is skipped because it would emit clicked, so the down state must be
        // cleared here or the button would stay dimmed.
        setDown(false);
        event->accept();
        return;
    }
    FeedbackStyleButton::mouseReleaseEvent(event);
}

} // namespace vorlix
