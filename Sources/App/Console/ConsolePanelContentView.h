#pragma once

#include "App/Console/ConsoleLogText.h"

#include <QTextCharFormat>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QPlainTextEdit;

namespace vorlix {

// The console's log: the selected source's text as plain text (never rich text), through the
// filter, with each line's first "error:" or "warning:" marked, in a monospaced, selectable,
// scrolling view that opens at the end and follows the end while it is there. Lines too long
// to show whole are shown cut; the source's text is never changed. Text that only grew at its
// end is appended, not shown anew. Without text only the background shows. Main thread.
class ConsolePanelContentView final : public QWidget {
public:
    static constexpr int contentMargin = 16;

    explicit ConsolePanelContentView(QWidget* parent = nullptr);
    ~ConsolePanelContentView() override;

    void setContent(const std::optional<std::string>& text, const std::string& filter);

    QPlainTextEdit* textView() const { return m_view; }
    bool isShowingText() const;
    // What the view shows, as plain text.
    QString shownText() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    bool isAtEnd() const;
    void showAnew(const std::string& text, const std::string& filter);
    void appendGrowth(const std::string& shown, const std::string& text);
    const QStringList& lines(const std::string& text);
    void mark(int firstBlock, const std::vector<std::pair<qsizetype, console_text::Highlight>>& marks);
    void applyTheme();

    QPlainTextEdit* m_view;
    QTextCharFormat m_errorFormat;
    QTextCharFormat m_warningFormat;
    std::optional<std::string> m_shownText;
    std::string m_shownFilter;
    // The lines of the shown text, split once for every filter typed over it.
    std::optional<QStringList> m_lines;
    bool m_lastLineCut = false;
};

} // namespace vorlix
