/*
 * Shows the console's text in a read-only view and marks error and warning keywords in it.
 * setContent() is the way in: it returns early when nothing changed, adds to the view when
 * unfiltered text merely grew, and otherwise rebuilds it through showAnew(). The shown text, its
 * filter and the flag for a cut last line describe what the view holds, and the next call relies
 * on them to choose its path. The marks are layout formats outside the text itself, so they have
 * to be set again whenever their blocks are replaced.
 */
#include "App/Console/ConsolePanelContentView.h"

#include "App/Console/ConsoleLogText.h"
#include "UIShared/Theme/Theme.h"

#include <QEvent>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

namespace vorlix {

namespace {

// The lines as shown (long ones cut), and where each one's keyword is marked.
struct ShownLines {
    QString text;
    // Each pair holds an index into the lines given, not a position in the text; the highlight's
    // offsets count from the start of that line.
    std::vector<std::pair<qsizetype, console_text::Highlight>> marks;
    // appendGrowth() reads this to choose between adding lines and replacing the last one.
    bool lastLineCut = false;
};

ShownLines shownLines(const QStringList& lines)
{
    ShownLines shown;
    for (qsizetype at = 0; at < lines.size(); ++at) {
        // The feed goes before each line but the first, so an empty last line is kept: "a" and ""
        // give "a\n".
        if (at > 0)
            shown.text.append(QLatin1Char('\n'));
        shown.lastLineCut = lines[at].size() > console_text::shownLineLimit;
        const QString line = shown.lastLineCut ? console_text::shownLine(lines[at]) : lines[at];
        // Searched in the line as shown, so the offsets fit the view; a keyword lying beyond the
        // cut gets no mark.
        if (const auto mark = console_text::highlight(line))
            shown.marks.emplace_back(at, *mark);
        shown.text.append(line);
    }
    return shown;
}

} // namespace

ConsolePanelContentView::ConsolePanelContentView(QWidget* parent) : QWidget(parent), m_view(new QPlainTextEdit(this))
{
    setAccessibleName(QStringLiteral("Console Log"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_view->setAccessibleName(QStringLiteral("Console Text"));
    m_view->setReadOnly(true);
    m_view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_view->setUndoRedoEnabled(false);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_view->document()->setDocumentMargin(contentMargin);
    m_view->hide();
    setMinimumHeight(0);
    applyTheme();
}

ConsolePanelContentView::~ConsolePanelContentView() = default;

bool ConsolePanelContentView::isShowingText() const
{
    // isVisibleTo() ignores whether this widget itself is on screen, so the answer holds while the
    // panel is collapsed, when isVisible() would be false.
    return m_view->isVisibleTo(this);
}

QString ConsolePanelContentView::shownText() const
{
    return isShowingText() ? m_view->toPlainText() : QString();
}

bool ConsolePanelContentView::isAtEnd() const
{
    const QScrollBar* bar = m_view->verticalScrollBar();
    // Text that fits the view has value and maximum both at 0 and counts as at the end.
    return bar->value() >= bar->maximum();
}

void ConsolePanelContentView::setContent(const std::optional<std::string>& text, const std::string& filter)
{
    // No text is different from empty text: an empty string keeps the view shown, while none hides
    // it and makes the next text count as newly opened.
    if (!text) {
        m_shownText.reset();
        m_lines.reset();
        m_view->clear();
        m_view->hide();
        return;
    }
    // Leaving early keeps the user's selection and scroll position through refreshes that bring
    // nothing new.
    if (m_shownText && *m_shownText == *text && m_shownFilter == filter)
        return;
    // A view that opens follows the end; one the user scrolled back stays where it is.
    const bool follows = !m_shownText || isAtEnd();
    // Equal text under an equal filter has returned above, so the growth has at least one byte
    // here, which appendGrowth() needs for its look at the first one.
    if (m_shownText && filter.empty() && m_shownFilter.empty() && !m_shownText->empty() && text->starts_with(*m_shownText))
        appendGrowth(*m_shownText, *text);
    else
        showAnew(*text, filter);
    // Replaced only now, because lines() compares its argument with the old text to tell whether
    // its cached split still fits.
    m_shownText = *text;
    m_shownFilter = filter;
    m_view->show();
    if (follows) {
        QScrollBar* bar = m_view->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
}

const QStringList& ConsolePanelContentView::lines(const std::string& text)
{
    // The split is reused when only the filter or the colours changed, which spares splitting a
    // long log at each letter typed.
    if (!m_lines || !m_shownText || *m_shownText != text)
        m_lines = console_text::lines(QString::fromStdString(text));
    return *m_lines;
}

void ConsolePanelContentView::showAnew(const std::string& text, const std::string& filter)
{
    const QStringList& all = lines(text);
    const ShownLines shown = shownLines(console_text::filtered(all, QString::fromStdString(filter)));
    m_view->setPlainText(shown.text);
    m_lastLineCut = shown.lastLineCut;
    mark(0, shown.marks);
}

// Only the lines with a keyword are touched, as backgrounds of their block's layout: the text
// itself stays plain.
void ConsolePanelContentView::mark(int firstBlock, const std::vector<std::pair<qsizetype, console_text::Highlight>>& marks)
{
    QTextDocument* document = m_view->document();
    for (const auto& [line, mark] : marks) {
        const QTextBlock block = document->findBlockByNumber(firstBlock + static_cast<int>(line));
        if (!block.isValid())
            continue;
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(mark.start);
        range.length = static_cast<int>(mark.length);
        range.format = mark.kind == console_text::Highlight::Kind::error ? m_errorFormat : m_warningFormat;
        // setFormats() replaces the block's whole list, so a block carries one mark at most.
        block.layout()->setFormats({ range });
        // Changing a layout's formats does not make the document redraw, so the block is reported
        // as changed.
        document->markContentsDirty(block.position(), block.length());
    }
}

void ConsolePanelContentView::appendGrowth(const std::string& shown, const std::string& text)
{
    // The cached split belongs to the shorter text; the next showAnew() makes a new one.
    m_lines.reset();
    const std::string_view growth = std::string_view(text).substr(shown.size());
    // From "a\nb" to "a\nb\nc" the growth is "\nc", and "c" is added as a line. The leading feed
    // is dropped because appendPlainText() starts a new block by itself.
    if (growth.front() == '\n' && !m_lastLineCut) {
        // The common case: whole new lines after the last one.
        const QStringList added
            = console_text::lines(QString::fromUtf8(growth.substr(1).data(), static_cast<qsizetype>(growth.size() - 1)));
        const ShownLines shownAdded = shownLines(added);
        // Taken before the append: blocks count from 0, so the old count is the number of the
        // first added block.
        const int firstBlock = m_view->document()->blockCount();
        m_view->appendPlainText(shownAdded.text);
        m_lastLineCut = shownAdded.lastLineCut;
        mark(firstBlock, shownAdded.marks);
        return;
    }
    // The last line grew: it is shown anew with what follows it.
    const std::size_t newline = shown.rfind('\n');
    // From "a\nb" to "a\nbc\nd" this is 2, and the tail "bc\nd" replaces "b". Decoding from the
    // line's start also keeps a UTF-8 character whole when its bytes came in two pieces.
    const std::size_t lastLineStart = newline == std::string::npos ? 0 : newline + 1;
    const std::string_view tail = std::string_view(text).substr(lastLineStart);
    const QStringList tailLines = console_text::lines(QString::fromUtf8(tail.data(), static_cast<qsizetype>(tail.size())));
    const ShownLines shownTail = shownLines(tailLines);
    QTextBlock last = m_view->document()->lastBlock();
    const int firstBlock = last.blockNumber();
    // The block is reused, and mark() touches only lines with a keyword, so an old mark would
    // otherwise stay on the new text.
    last.layout()->clearFormats();
    QTextCursor cursor(m_view->document());
    cursor.movePosition(QTextCursor::End);
    // Selects the whole last block, which insertText() then replaces.
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(shownTail.text);
    m_lastLineCut = shownTail.lastLineCut;
    mark(firstBlock, shownTail.marks);
}

void ConsolePanelContentView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // applyTheme() sets the palette of the child view only, which does not send this event back
    // here.
    if (event->type() == QEvent::PaletteChange)
        applyTheme();
}

void ConsolePanelContentView::applyTheme()
{
    const Theme theme(palette());
    QColor error = theme.color(Theme::Role::Failure);
    error.setAlphaF(0.25F);
    QColor warning = theme.color(Theme::Role::Warning);
    warning.setAlphaF(0.35F);
    // Marks already set hold copies of the earlier formats, so changing these members alone does
    // not recolour them.
    m_errorFormat.setBackground(error);
    m_warningFormat.setBackground(warning);
    QPalette colors = m_view->palette();
    colors.setColor(QPalette::Base, theme.color(Theme::Role::Background));
    m_view->setPalette(colors);
    // The marks take the new colours with the text shown anew.
    if (m_shownText && isShowingText())
        showAnew(*m_shownText, m_shownFilter);
}

} // namespace vorlix
