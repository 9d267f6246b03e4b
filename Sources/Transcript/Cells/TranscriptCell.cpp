/*
 * Gives transcript rows their widgets, heights and text selection. A cell is built for one kind
 * and then handed rows through setContent, while measure picks a layout function by the content's
 * kind, so a height needs no widget. A selection is one text index with two cursor positions, and
 * selectableTexts() is built afresh whenever it is needed, because the texts can change between
 * events. Mouse handlers set the selection, key handlers copy or extend it, and some losses of
 * focus drop it. A symbol button and helpers for looping and one-shot repaint animations complete
 * the set.
 */
#include "Transcript/Cells/TranscriptCell.h"

#include "Transcript/Cells/ASCSetupPromptItemCell.h"
#include "Transcript/Cells/AskToolItemCell.h"
#include "Transcript/Cells/AssistantTextItemCell.h"
#include "Transcript/Cells/ExpandableTranscriptItemCell.h"
#include "Transcript/Cells/LoadMoreHistoryItemCell.h"
#include "Transcript/Cells/NewConversationView.h"
#include "Transcript/Cells/QuestionPromptItemCell.h"
#include "Transcript/Cells/ToolStatusItemCell.h"
#include "Transcript/Cells/TranscriptStyle.h"
#include "Transcript/Cells/TranscriptSymbols.h"
#include "Transcript/Cells/UserEditCell.h"
#include "Transcript/Cells/UserImageItemCell.h"
#include "Transcript/Cells/UserTextItemCell.h"
#include "UIShared/Theme/FocusRing.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <utility>

namespace vorlix {

namespace {

// The row of an item whose kind has no cell: present, so the order holds, but empty.
class EmptyTranscriptCell final : public TranscriptCell {
public:
    // It draws nothing, and measure keeps its starting height of 1 for such a row.
    explicit EmptyTranscriptCell(QWidget* parent) : TranscriptCell(Kind::empty, parent) { }
};

} // namespace

TranscriptCell::TranscriptCell(Kind kind, QWidget* parent) : QWidget(parent), m_kind(kind)
{
    // The pointer over a text turns into the text caret, as over any selectable text.
    setMouseTracking(true);
    // Height follows from width, so a layout may stretch a cell sideways but asks heightForWidth
    // how tall it must be.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The caller owns the cell even when a parent is given. Destroying the cell first detaches it from
// the parent, so the pointer must be reset or released before the parent goes. The new cell holds
// Empty content until setContent is called, whatever its kind.
std::unique_ptr<TranscriptCell> TranscriptCell::make(Kind kind, QWidget* parent)
{
    switch (kind) {
    case Kind::statusLine:
        return std::make_unique<ToolStatusItemCell>(parent);
    case Kind::expandable:
        return std::make_unique<ExpandableTranscriptItemCell>(parent);
    case Kind::assistantText:
        return std::make_unique<AssistantTextItemCell>(parent);
    case Kind::userText:
        return std::make_unique<UserTextItemCell>(parent);
    case Kind::userImage:
        return std::make_unique<UserImageItemCell>(parent);
    case Kind::newConversation:
        return std::make_unique<NewConversationView>(parent);
    case Kind::loadMore:
        return std::make_unique<LoadMoreHistoryItemCell>(parent);
    case Kind::questionPrompt:
        return std::make_unique<QuestionPromptItemCell>(parent);
    case Kind::askRecord:
        return std::make_unique<AskToolItemCell>(parent);
    case Kind::ascSetupPrompt:
        return std::make_unique<ASCSetupPromptItemCell>(parent);
    case Kind::userEdit:
        return std::make_unique<UserEditCell>(parent);
    case Kind::responseFooter:
        return std::make_unique<ResponseFooterCell>(parent);
    case Kind::empty:
        break;
    }
    return std::make_unique<EmptyTranscriptCell>(parent);
}

qreal TranscriptCell::measure(const TranscriptCellContent& content, qreal width, const TranscriptCellEnvironment& environment)
{
    // Empty content matches no branch below and keeps this height.
    qreal height = 1;
    if (const auto* status = content.as<TranscriptCellContent::StatusLine>())
        height = ToolStatusItemCell::layout(*status, width, environment.font).height;
    else if (const auto* expandable = content.as<TranscriptCellContent::Expandable>())
        height = ExpandableTranscriptItemCell::layout(*expandable, width, environment).height;
    else if (const auto* assistant = content.as<TranscriptCellContent::AssistantText>())
        height = AssistantTextItemCell::layout(*assistant, width, environment.font, QPalette()).text.height();
    else if (const auto* user = content.as<TranscriptCellContent::UserText>())
        height = UserTextItemCell::layout(*user, width, environment.font).height;
    else if (content.as<TranscriptCellContent::UserImage>())
        height = TranscriptStyle::imageSide;
    else if (content.as<TranscriptCellContent::NewConversation>())
        height = NewConversationView::height(environment.font);
    else if (content.as<TranscriptCellContent::LoadMore>())
        height = LoadMoreHistoryItemCell::height(environment.font);
    else if (const auto* prompt = content.as<TranscriptCellContent::QuestionPrompt>())
        height = QuestionPromptItemCell::layout(*prompt, width, environment.font).height;
    else if (const auto* record = content.as<TranscriptCellContent::AskRecord>())
        height = AskToolItemCell::layout(*record, width, environment.font).height;
    else if (content.as<TranscriptCellContent::ASCSetupPrompt>())
        height = ASCSetupPromptItemCell::layout(environment.font).height;
    else if (const auto* edit = content.as<TranscriptCellContent::UserEdit>())
        height = UserEditCell::height(*edit, width, environment.font);
    else if (content.as<TranscriptCellContent::ResponseFooter>())
        height = ResponseFooterCell::height(environment.font);
    // Rounding up keeps the last fraction of a line from being cut off: 17.2 becomes 18, and 0
    // becomes 1.
    return std::max<qreal>(1, std::ceil(height));
}

// The order matters: the old content and environment are compared with the new ones before they
// are replaced, and contentChanged runs once all the fields hold the new row, so an override can
// read content(), environment() and previousContent() together.
void TranscriptCell::setContent(const TranscriptCellContent& content, const TranscriptCellEnvironment& environment)
{
    // Two absent contexts compare equal, so a cell outside a list counts as continuing its row
    // whenever the kind stays the same. The first call on a new cell does not continue a row
    // unless the content is Empty, the kind it starts with.
    const auto rowOf = [](const TranscriptCellEnvironment& shown) {
        return shown.cellContext ? std::optional(shown.cellContext->itemID) : std::nullopt;
    };
    // A cell outside a list shows one row all its life; one inside shows the row of its item.
    m_continuesRow = m_content.kind() == content.kind() && rowOf(m_environment) == rowOf(environment);
    m_previousContent = std::exchange(m_content, content);
    // Selection positions count into the old text and would mark other characters in a new one. A
    // change of environment alone, such as the font, keeps the selection.
    if (!m_continuesRow || !(m_previousContent == content))
        m_selection.reset();
    m_environment = environment;
    setFont(environment.font);
    // What a screen reader says of the row: its line, or its text (a cell with controls of its
    // own names them).
    std::string spoken;
    if (const auto* line = content.as<TranscriptCellContent::StatusLine>())
        spoken = line->title;
    else if (const auto* expandable = content.as<TranscriptCellContent::Expandable>())
        spoken = expandable->header;
    else if (const auto* assistant = content.as<TranscriptCellContent::AssistantText>())
        spoken = assistant->text;
    else if (const auto* user = content.as<TranscriptCellContent::UserText>())
        spoken = user->text;
    // Kinds without a branch above get an empty name here.
    setAccessibleName(QString::fromStdString(spoken));
    contentChanged();
    // The new content may need another height, so the layout is told; the repaint covers the case
    // where the size stays the same.
    updateGeometry();
    update();
}

int TranscriptCell::heightForWidth(int width) const
{
    // The measured height is already whole and at least 1, so the cast loses nothing.
    return int(measure(m_content, width, m_environment));
}

QSize TranscriptCell::sizeHint() const
{
    // A cell narrower than 200, such as one not laid out yet, is hinted at 200 so that its text is
    // not measured in a thin column.
    const int width = std::max(this->width(), 200);
    return { width, heightForWidth(width) };
}

std::optional<std::size_t> TranscriptCell::selectableTextAt(const QPointF& point, const std::vector<SelectableText>& texts) const
{
    // Where two frames overlap, the earlier text wins.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const QRectF frame(texts[i].at, QSizeF(texts[i].block.width(), texts[i].block.height()));
        if (frame.contains(point))
            return i;
    }
    return std::nullopt;
}

TextRange TranscriptCell::selectionIn(std::size_t index) const
{
    if (!m_selection || m_selection->text != index)
        return {};
    // A drag may run backwards: anchor 7 and position 3 give start 3 and length 4.
    const int start = std::min(m_selection->anchor, m_selection->position);
    return { start, std::abs(m_selection->position - m_selection->anchor) };
}

QString TranscriptCell::selectedText() const
{
    if (!m_selection)
        return {};
    const auto texts = selectableTexts();
    // The index may be left over from a layout with more texts; it then selects nothing.
    if (m_selection->text >= texts.size())
        return {};
    return texts[m_selection->text].block.text(selectionIn(m_selection->text));
}

void TranscriptCell::copySelection() const
{
    const QString text = selectedText();
    // Plain text only: what the agent wrote never reaches another program as markup.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void TranscriptCell::clearSelection()
{
    if (!m_selection)
        return;
    m_selection.reset();
    update();
}

bool TranscriptCell::event(QEvent* event)
{
    // The copy shortcut belongs to the selection while there is one, not to a window's menu.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // An accepted override makes Qt send the keys on as an ordinary key press, which
        // keyPressEvent handles under the same two conditions; the two places must stay in step.
        // Select all needs only a selection, even the empty one a plain click leaves, while copy
        // needs selected characters.
        if ((key->matches(QKeySequence::Copy) && !selectedText().isEmpty()) || (key->matches(QKeySequence::SelectAll) && m_selection)) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void TranscriptCell::mousePressEvent(QMouseEvent* event)
{
    const auto texts = selectableTexts();
    const auto text = event->button() == Qt::LeftButton ? selectableTextAt(event->position(), texts) : std::nullopt;
    // A press beside the texts, or with another button, drops the selection and goes on to the
    // base class, which lets the parent have it.
    if (!text) {
        clearSelection();
        QWidget::mousePressEvent(event);
        return;
    }
    // The block counts from its own corner, so the place where it is drawn is subtracted first.
    // Anchor and position start out equal, an empty selection that a drag then widens.
    const int at = texts[*text].block.cursorAt(event->position() - texts[*text].at);
    m_selection = Selection { *text, at, at };
    m_isSelecting = true;
    // Focus brings the keys to this cell and takes them from the cell that had them, whose
    // focusOutEvent then clears its own selection.
    setFocus(Qt::MouseFocusReason);
    update();
}

void TranscriptCell::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_isSelecting || !m_selection || !(event->buttons() & Qt::LeftButton)) {
        // The cursor shape is updated only while no button is held, which relies on the mouse
        // tracking set in the constructor.
        if (event->buttons() == Qt::NoButton) {
            const Qt::CursorShape shape = selectableTextAt(event->position(), selectableTexts()) ? Qt::IBeamCursor : Qt::ArrowCursor;
            if (cursor().shape() != shape)
                setCursor(shape);
        }
        QWidget::mouseMoveEvent(event);
        return;
    }
    const auto texts = selectableTexts();
    if (m_selection->text >= texts.size())
        return;
    const auto& text = texts[m_selection->text];
    // Only the position moves; the anchor stays where the press put it. The point goes to the
    // starting block even when it lies outside that block, so a drag never crosses into another
    // text.
    m_selection->position = text.block.cursorAt(event->position() - text.at);
    update();
}

void TranscriptCell::mouseReleaseEvent(QMouseEvent* event)
{
    // The selection outlives the drag; from here on moves only change the cursor shape.
    m_isSelecting = false;
    QWidget::mouseReleaseEvent(event);
}

// Qt sends a press and release before the double click, so an empty selection from that press is
// already there. Since m_isSelecting is not set again, moving the mouse during the second click
// leaves the word as selected.
void TranscriptCell::mouseDoubleClickEvent(QMouseEvent* event)
{
    const auto texts = selectableTexts();
    const auto text = event->button() == Qt::LeftButton ? selectableTextAt(event->position(), texts) : std::nullopt;
    if (!text) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    const auto& block = texts[*text].block;
    const TextRange word = block.wordAt(block.characterAt(event->position() - texts[*text].at));
    // With no word under the pointer, the selection made by the first press stays.
    if (word.isEmpty())
        return;
    m_selection = Selection { *text, word.start, word.end() };
    setFocus(Qt::MouseFocusReason);
    update();
}

void TranscriptCell::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy) && !selectedText().isEmpty()) {
        copySelection();
        return;
    }
    // Select all widens the selection within its own text, not over the whole cell.
    if (event->matches(QKeySequence::SelectAll) && m_selection) {
        const auto texts = selectableTexts();
        if (m_selection->text < texts.size()) {
            m_selection->anchor = 0;
            m_selection->position = texts[m_selection->text].block.length();
            update();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void TranscriptCell::focusOutEvent(QFocusEvent* event)
{
    // One selection in the window at a time: selecting elsewhere drops this one.
    if (event->reason() == Qt::MouseFocusReason || event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        clearSelection();
    QWidget::focusOutEvent(event);
}

SymbolButton::SymbolButton(std::string systemImage, const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent), m_systemImage(std::move(systemImage))
{
    setAccessibleName(accessibleName);
    setToolTip(accessibleName);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click does not give it focus.
    setFocusPolicy(Qt::TabFocus);
}

void SymbolButton::setTint(const QColor& color)
{
    if (m_tint == color)
        return;
    m_tint = color;
    update();
}

void SymbolButton::setSystemImage(std::string systemImage)
{
    if (m_systemImage == systemImage)
        return;
    m_systemImage = std::move(systemImage);
    update();
}

void SymbolButton::setDrawOpacity(qreal opacity)
{
    m_opacity = opacity;
    update();
}

void SymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The two factors multiply: a button at 0.5 is drawn at 0.3 while pressed.
    painter.setOpacity(m_opacity * (isDown() ? 0.6 : 1.0));
    // With no valid tint, the secondary colour is taken from the palette at each paint, so it
    // follows a palette change.
    TranscriptSymbols::draw(painter, m_systemImage, rect(), m_tint.isValid() ? m_tint : TranscriptStyle::secondary(palette()));
    // The focus ring is drawn at full strength, however faint the symbol is.
    painter.setOpacity(1);
    FocusRing::drawIfShown(painter, *this, rect(), std::min(width(), height()) / 2.0);
}

// The cell owns the animation as its parent. It is returned stopped; runWhile starts and stops it.
// The value falls from 1 to 0.3 at 500 ms and climbs back, so it is 0.65 at 250 ms.
QVariantAnimation* makePulseAnimation(QWidget* cell)
{
    auto* animation = new QVariantAnimation(cell);
    animation->setDuration(1000);
    animation->setStartValue(1.0);
    animation->setKeyValueAt(0.5, 0.3);
    animation->setEndValue(1.0);
    animation->setLoopCount(-1);
    QObject::connect(animation, &QVariantAnimation::valueChanged, cell, [cell] { cell->update(); });
    return animation;
}

QVariantAnimation* makeTransitionAnimation(QWidget* cell, int milliseconds, const QEasingCurve& curve)
{
    auto* animation = new QVariantAnimation(cell);
    animation->setDuration(milliseconds);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(curve);
    QObject::connect(animation, &QVariantAnimation::valueChanged, cell, [cell] { cell->update(); });
    // This last repaint happens once the animation has stopped, when transitionProgress answers 1
    // whatever value the curve ended on.
    QObject::connect(animation, &QAbstractAnimation::finished, cell, [cell] { cell->update(); });
    return animation;
}

qreal transitionProgress(const QVariantAnimation* animation)
{
    // An animation that was never started is also stopped, so a cell that has not animated draws
    // its final state.
    return animation->state() == QAbstractAnimation::Stopped ? 1.0 : animation->currentValue().toDouble();
}

void runWhile(QVariantAnimation* animation, bool active)
{
    // A start after a stop begins a new cycle from the first value.
    if (active && animation->state() != QAbstractAnimation::Running)
        animation->start();
    else if (!active)
        animation->stop();
}

} // namespace vorlix
