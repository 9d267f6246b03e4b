#include "SourceEditor/Editor/SourceDocumentLayout.h"

#include <QTextBlock>
#include <QTextDocument>

namespace vorlix {

SourceDocumentLayout::SourceDocumentLayout(QTextDocument* document) : QPlainTextDocumentLayout(document) { }

void SourceDocumentLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    QTextDocument* document = this->document();
    const int blockCount = document->blockCount();
    const bool keepsLines = blockCount == m_blockCount;
    m_blockCount = blockCount;
    if (!keepsLines || charsAdded <= 0) {
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
        return;
    }
    // With the lines kept, every line whose text or colours changed holds part of what now
    // stands from `from` for `charsAdded` characters.
    const QTextBlock first = document->findBlock(from);
    const QTextBlock last = document->findBlock(from + charsAdded - 1);
    if (!first.isValid() || !last.isValid() || last.blockNumber() - first.blockNumber() >= lineByLineLimit) {
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
        return;
    }
    // One line at a time: the base lays out each again and repaints it alone while its height
    // stays, and the whole view only when a height changes.
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        QPlainTextDocumentLayout::documentChanged(block.position(), 0, block.length());
        if (block == last)
            break;
    }
}

} // namespace vorlix
