#include "SourceEditor/Editor/SourceDocumentLayout.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace vorlix {

SourceDocumentLayout::SourceDocumentLayout(QTextDocument* document) : QPlainTextDocumentLayout(document)
{ }

int SourceDocumentLayout::keptLineCount() const
{
    return static_cast<int>(std::count_if(m_keptLines.begin(), m_keptLines.end(), [](const QTextCursor& line) {
        const QTextBlock block = line.block();
        return block.isValid() && block.layout()->cacheEnabled();
    }));
}

void SourceDocumentLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    QTextDocument* document = this->document();
    const int blockCount = document->blockCount();
    const bool keepsLines = blockCount == m_blockCount;
    m_blockCount = blockCount;
    const int revision = document->revision();
    const bool isEdit = revision != m_revision;
    m_revision = revision;
    // Before the layout below, so that the edited lines keep what it shapes.
    if (keepsLines && isEdit)
        keepShapedText(from, charsAdded);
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

void SourceDocumentLayout::keepShapedText(int from, int charsAdded)
{
    QTextDocument* document = this->document();
    const QTextBlock first = document->findBlock(from);
    const QTextBlock last = charsAdded > 0 ? document->findBlock(from + charsAdded - 1) : first;
    if (!first.isValid() || !last.isValid() || last.blockNumber() - first.blockNumber() >= lineByLineLimit)
        return;
    // A repaint of an edited line reaches a pixel into the lines beside it, which are drawn
    // (and so shaped) again too.
    const QTextBlock top = first.previous().isValid() ? first.previous() : first;
    const QTextBlock bottom = last.next().isValid() ? last.next() : last;
    const int firstNumber = top.blockNumber();
    const int lastNumber = bottom.blockNumber();
    // The lines edited before keep no more; what they hold goes the next time they are laid
    // out (laying them out now would repaint them for nothing).
    for (const QTextCursor& line : m_keptLines) {
        const QTextBlock block = line.block();
        if (block.isValid() && (block.blockNumber() < firstNumber || block.blockNumber() > lastNumber))
            block.layout()->setCacheEnabled(false);
    }
    m_keptLines.clear();
    for (QTextBlock block = top; block.isValid(); block = block.next()) {
        block.layout()->setCacheEnabled(true);
        QTextCursor start(block);
        // Text typed at the line's start stays in the line.
        start.setKeepPositionOnInsert(true);
        m_keptLines.push_back(start);
        if (block == bottom)
            break;
    }
}

} // namespace vorlix
