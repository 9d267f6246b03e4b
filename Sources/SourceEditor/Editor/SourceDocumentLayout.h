#pragma once

#include <QPlainTextDocumentLayout>

namespace vorlix {

// The plain-text layout, told that a change which keeps the number of lines concerns only the
// lines holding its new text. The base layout measures a change from its start by the removed
// and the added lengths together, so recolouring one line (the highlighting marks a whole line
// as removed and added again) would reach into the next and lay out and repaint the whole
// view. Main thread.
class SourceDocumentLayout final : public QPlainTextDocumentLayout {
public:
    // Changes over more lines than this are left to the base layout as they are.
    static constexpr int lineByLineLimit = 16;

    explicit SourceDocumentLayout(QTextDocument* document);

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    // The document's line count as of the last change, as the base layout last saw it.
    int m_blockCount = -1;
};

} // namespace vorlix
