#include "App/Console/ConsolePanelContentView.h"

#include "App/Console/ConsoleLogText.h"
#include "UIShared/Theme/Theme.h"

#include <QEvent>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QVBoxLayout>

namespace vorlix {

// Marks one keyword per line, as a background, which leaves the text itself plain.
class ConsoleHighlighter final : public QSyntaxHighlighter {
public:
    explicit ConsoleHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) { }

    void setColors(const QColor& error, const QColor& warning)
    {
        m_error.setBackground(error);
        m_warning.setBackground(warning);
    }

protected:
    void highlightBlock(const QString& text) override
    {
        if (const auto mark = console_text::highlight(text))
            setFormat(static_cast<int>(mark->start), static_cast<int>(mark->length),
                mark->kind == console_text::Highlight::Kind::error ? m_error : m_warning);
    }

private:
    QTextCharFormat m_error;
    QTextCharFormat m_warning;
};

namespace {

QString shownLines(const QStringList& lines, bool& lastLineCut)
{
    QString joined;
    lastLineCut = false;
    for (qsizetype at = 0; at < lines.size(); ++at) {
        if (at > 0)
            joined.append(QLatin1Char('\n'));
        lastLineCut = lines[at].size() > console_text::shownLineLimit;
        joined.append(lastLineCut ? console_text::shownLine(lines[at]) : lines[at]);
    }
    return joined;
}

} // namespace

ConsolePanelContentView::ConsolePanelContentView(QWidget* parent)
    : QWidget(parent)
    , m_view(new QPlainTextEdit(this))
    , m_highlighter(new ConsoleHighlighter(m_view->document()))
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
    return m_view->isVisibleTo(this);
}

QString ConsolePanelContentView::shownText() const
{
    return isShowingText() ? m_view->toPlainText() : QString();
}

bool ConsolePanelContentView::isAtEnd() const
{
    const QScrollBar* bar = m_view->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void ConsolePanelContentView::setContent(const std::optional<std::string>& text, const std::string& filter)
{
    if (!text) {
        m_shownText.reset();
        m_lines.reset();
        m_view->clear();
        m_view->hide();
        return;
    }
    if (m_shownText && *m_shownText == *text && m_shownFilter == filter)
        return;
    // A view that opens follows the end; one the user scrolled back stays where it is.
    const bool follows = !m_shownText || isAtEnd();
    if (m_shownText && filter.empty() && m_shownFilter.empty() && !m_shownText->empty() && text->starts_with(*m_shownText))
        appendGrowth(*m_shownText, *text);
    else
        showAnew(*text, filter);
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
    if (!m_lines || !m_shownText || *m_shownText != text)
        m_lines = console_text::lines(QString::fromStdString(text));
    return *m_lines;
}

void ConsolePanelContentView::showAnew(const std::string& text, const std::string& filter)
{
    const QStringList& all = lines(text);
    const QStringList shown = console_text::filtered(all, QString::fromStdString(filter));
    m_view->setPlainText(shownLines(shown, m_lastLineCut));
}

void ConsolePanelContentView::appendGrowth(const std::string& shown, const std::string& text)
{
    m_lines.reset();
    const std::string_view growth = std::string_view(text).substr(shown.size());
    if (growth.front() == '\n' && !m_lastLineCut) {
        // The common case: whole new lines after the last one.
        const QStringList added
            = console_text::lines(QString::fromUtf8(growth.substr(1).data(), static_cast<qsizetype>(growth.size() - 1)));
        m_view->appendPlainText(shownLines(added, m_lastLineCut));
        return;
    }
    // The last line grew: it is shown anew with what follows it.
    const std::size_t newline = shown.rfind('\n');
    const std::size_t lastLineStart = newline == std::string::npos ? 0 : newline + 1;
    const std::string_view tail = std::string_view(text).substr(lastLineStart);
    const QStringList tailLines = console_text::lines(QString::fromUtf8(tail.data(), static_cast<qsizetype>(tail.size())));
    QTextCursor cursor(m_view->document());
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(shownLines(tailLines, m_lastLineCut));
}

void ConsolePanelContentView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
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
    m_highlighter->setColors(error, warning);
    QPalette colors = m_view->palette();
    colors.setColor(QPalette::Base, theme.color(Theme::Role::Background));
    m_view->setPalette(colors);
    m_highlighter->rehighlight();
}

} // namespace vorlix
