#pragma once

#include <QPlainTextDocumentLayout>
#include <QTextCursor>

#include <vector>

namespace vorlix {

// The plain-text layout, told that a change which keeps the number of lines concerns only the
// lines holding its new text. The base layout measures a change from its start by the removed
// and the added lengths together, so recolouring one line (the highlighting marks a whole line
// as removed and added again) would reach into the next and lay out and repaint the whole
// view. The lines being typed in keep their shaped text between layouts. Main thread.
class SourceDocumentLayout final : public QPlainTextDocumentLayout {
public:
    // Changes over more lines than this are left to the base layout as they are.
    static constexpr int lineByLineLimit = 16;

    explicit SourceDocumentLayout(QTextDocument* document);

    // How many lines keep their shaped text now, for the tests.
    int keptLineCount() const;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    void keepShapedText(int from, int charsAdded);

    // The document's line count as of the last change, as the base layout last saw it.
    int m_blockCount = -1;
    // The document's revision as of the last change: formats alone leave it as it is.
    int m_revision = -1;
    // The starts of the lines that keep their shaped text. A line is shaped again for each
    // paint and each move of the cursor in it unless its layout keeps the result, and a
    // highlighted line is many runs to shape; only the lines being edited keep it. A cursor
    // follows its line through edits of the lines around it.
    std::vector<QTextCursor> m_keptLines;
};

} // namespace vorlix
