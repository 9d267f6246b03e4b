/*
 * Extends a plain-text editor with a line-number gutter and typing aids for brackets, quotes and
 * indentation. The gutter is a child widget that stands in the viewport's left margin and hands
 * its painting back to the view, which knows the blocks; signals for line count, scrolling and
 * cursor moves keep its width and contents current. Key presses pass through a chain of checks in
 * a fixed order, and what no helper handles goes to the base class. The helpers edit through a
 * copy of the text cursor, which must be set back on the view to take effect.
 */
#include "SourceEditor/Editor/SourceTextView.h"

#include "SourceEditor/Editor/SourceDocumentLayout.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>

namespace vorlix {

namespace {

// Holds no text state of its own: width and painting both come from the view, which is also its
// parent and so outlives it.
class Gutter final : public QWidget {
public:
    explicit Gutter(SourceTextView* view) : QWidget(view), m_view(view)
    {
        setAccessibleName(QStringLiteral("Line Numbers"));
        // It fills every rectangle it paints, so the view's frame behind it is never drawn again.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    QSize sizeHint() const override { return { m_view->gutterWidth(), 0 }; }

protected:
    void paintEvent(QPaintEvent* event) override { m_view->paintGutter(event); }

private:
    SourceTextView* m_view;
};

// Gives a null character for anything that opens no pair, which callers test for. The quote closes
// itself, so it counts as both halves.
QChar closingOf(QChar open)
{
    switch (open.unicode()) {
    case '(': return QLatin1Char(')');
    case '[': return QLatin1Char(']');
    case '{': return QLatin1Char('}');
    case '"': return QLatin1Char('"');
    default: return {};
    }
}

QString leadingWhitespace(const QString& line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t')))
        ++i;
    return line.left(i);
}

} // namespace

SourceTextView::SourceTextView(QWidget* parent) : QPlainTextEdit(parent), m_gutter(new Gutter(this))
{
    setAccessibleName(QStringLiteral("Source"));
    // A document of its own, laid out so that recolouring a line repaints only that line.
    auto* document = new QTextDocument(this);
    // Must come before setDocument(), because QPlainTextEdit accepts only a document whose layout
    // is a QPlainTextDocumentLayout. The document takes ownership of the layout.
    document->setDocumentLayout(new SourceDocumentLayout(document));
    setDocument(document);
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { updateGutterWidth(); });
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) { updateGutter(rect, dy); });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        // The cursor's line is numbered in bold.
        if (const int line = textCursor().blockNumber(); line != m_gutterCurrentLine) {
            m_gutterCurrentLine = line;
            m_gutter->update();
        }
    });
    // Sets the first margin by hand, as no line count has changed yet.
    updateGutterWidth();
}

// Counts digits by dividing by ten: 1200 lines go 1200, 120, 12, 1 and give 4 digits. At least two
// are reserved, so the text does not shift when the tenth line is added. The 12 pixels are shared
// by both sides: painting ends 6 short of the right edge.
int SourceTextView::gutterWidth() const
{
    int digits = 1;
    for (int count = std::max(1, blockCount()); count >= 10; count /= 10)
        ++digits;
    return 12 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 2);
}

void SourceTextView::updateGutterWidth()
{
    setViewportMargins(gutterWidth(), 0, 0, 0);
}

void SourceTextView::updateGutter(const QRect& rect, int dy)
{
    // Scrolling moves the pixels already drawn, and only the strip that comes into view is
    // painted.
    if (dy) {
        m_gutter->scroll(0, dy);
        return;
    }
    // Lines are numbered anew, moved or resized only with the whole view repainted; repainting
    // part of it (a line typed in, the cursor blinking) leaves every number as it is.
    if (rect.contains(viewport()->rect()))
        m_gutter->update();
}

// The gutter is a child of the view and not of the viewport, so no layout places it. It takes the
// left strip inside the frame, which the viewport margin keeps free of text.
void SourceTextView::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect contents = contentsRect();
    m_gutter->setGeometry(QRect(contents.left(), contents.top(), gutterWidth(), contents.height()));
}

void SourceTextView::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    // Digits change width with the font, and so does the margin.
    if (event->type() == QEvent::FontChange) {
        m_gutter->setFont(font());
        updateGutterWidth();
    }
}

// Walks the blocks from the first visible one and draws numbers only for those that touch the
// rectangle to be painted.
void SourceTextView::paintGutter(QPaintEvent* event)
{
    QPainter painter(m_gutter);
    const QPalette& colours = palette();
    painter.fillRect(event->rect(), colours.color(QPalette::Base));
    painter.setPen(colours.color(QPalette::PlaceholderText));
    // Numbers are drawn right-aligned on the line's baseline, digits being of one width (as the
    // gutter's own width assumes); laying each out in a rectangle would cost more than the line
    // it stands beside.
    QFont plain = font();
    QFont bold = plain;
    bold.setBold(true);
    const QFontMetrics plainMetrics(plain);
    const QFontMetrics boldMetrics(bold);
    const int plainDigit = plainMetrics.horizontalAdvance(QLatin1Char('9'));
    const int boldDigit = boldMetrics.horizontalAdvance(QLatin1Char('9'));
    const int right = m_gutter->width() - 6;
    const int current = textCursor().blockNumber();
    // Remembers which line is drawn in bold, so the cursor handler asks for a repaint only when
    // the cursor reaches another line.
    m_gutterCurrentLine = current;
    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + qRound(blockBoundingRect(block).height());
    while (block.isValid() && top <= event->rect().bottom()) {
        if (block.isVisible() && bottom >= event->rect().top()) {
            const bool isCurrent = block.blockNumber() == current;
            const QString number = QString::number(block.blockNumber() + 1);
            // Right alignment by arithmetic: with digits 8 pixels wide, "128" takes 24 and starts
            // 24 left of the right edge.
            const int width = static_cast<int>(number.size()) * (isCurrent ? boldDigit : plainDigit);
            painter.setFont(isCurrent ? bold : plain);
            painter.drawText(right - width, top + (isCurrent ? boldMetrics : plainMetrics).ascent(), number);
        }
        block = block.next();
        // Each block begins where the one before ended, so only heights are needed after the
        // first.
        top = bottom;
        bottom = top + qRound(blockBoundingRect(block).height());
    }
}

void SourceTextView::keyPressEvent(QKeyEvent* event)
{
    // Stands before the read-only check, so searching works in a read-only view too. Without an
    // onFind handler the key goes on to the checks below.
    if (event->matches(QKeySequence::Find) && onFind) {
        onFind();
        return;
    }
    // Shift is left out of the test, since it may be needed to type a bracket or a quote.
    if (isReadOnly() || event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    const QString text = event->text();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        insertNewLine();
        return;
    }
    if (event->key() == Qt::Key_Backspace && deletePair())
        return;
    // With a selection, Tab is left to the base class.
    if (event->key() == Qt::Key_Tab && !textCursor().hasSelection()) {
        insertPlainText(QString(indentWidth, QLatin1Char(' ')));
        return;
    }
    if (text.size() == 1) {
        const QChar typed = text[0];
        // Closing is tried before opening because a quote is both. The first quote typed inserts
        // two with the cursor between them; the second steps over the closing one instead of
        // adding another pair.
        if ((typed == QLatin1Char(')') || typed == QLatin1Char(']') || typed == QLatin1Char('}') || typed == QLatin1Char('"'))
            && skipClosing(typed))
            return;
        if (!closingOf(typed).isNull() && insertPair(typed))
            return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Returns false when there is a selection, and the base class then replaces it with the typed
// character. Otherwise both halves go in as one undo step, with the cursor left between them.
bool SourceTextView::insertPair(QChar open)
{
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
        return false;
    cursor.beginEditBlock();
    cursor.insertText(QString(open) + closingOf(open));
    cursor.movePosition(QTextCursor::PreviousCharacter);
    cursor.endEditBlock();
    setTextCursor(cursor);
    return true;
}

bool SourceTextView::skipClosing(QChar close)
{
    // Typing the closing half of a pair just completed steps over it.
    QTextCursor cursor = textCursor();
    // Only the character after the cursor is compared, not how it came there, so a closing
    // character typed earlier is stepped over as well.
    if (cursor.hasSelection() || document()->characterAt(cursor.position()) != close)
        return false;
    cursor.movePosition(QTextCursor::NextCharacter);
    setTextCursor(cursor);
    return true;
}

// Removes both halves when the cursor stands directly between them. With the cursor at 5,
// characters 4 and 5 are compared, the cursor steps back to 4 and selects up to 6. Otherwise it
// returns false and Backspace acts as usual.
bool SourceTextView::deletePair()
{
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection() || cursor.position() == 0)
        return false;
    const QChar before = document()->characterAt(cursor.position() - 1);
    const QChar after = document()->characterAt(cursor.position());
    // The null test comes first: an ordinary character has no closing half, and a null must not be
    // matched against what follows.
    if (closingOf(before).isNull() || closingOf(before) != after)
        return false;
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::PreviousCharacter);
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 2);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    setTextCursor(cursor);
    return true;
}

// The new line repeats the current line's leading spaces and tabs, and goes one indentWidth deeper
// when the text before the cursor ends in an opening brace, trailing blanks ignored. A brace after
// the cursor does not count. Any selection is replaced by the inserted text.
void SourceTextView::insertNewLine()
{
    QTextCursor cursor = textCursor();
    const QString line = cursor.block().text();
    const QString beforeCursor = line.left(cursor.positionInBlock());
    QString indent = leadingWhitespace(line);
    if (beforeCursor.trimmed().endsWith(QLatin1Char('{')))
        indent += QString(indentWidth, QLatin1Char(' '));
    cursor.beginEditBlock();
    cursor.insertText(QStringLiteral("\n") + indent);
    cursor.endEditBlock();
    setTextCursor(cursor);
    // The base class does not see this key press, so the view is scrolled to the cursor here.
    ensureCursorVisible();
}

} // namespace vorlix
