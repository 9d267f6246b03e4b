/*
 * Turns inline Markdown into display text plus spans and links whose positions count in that text,
 * not in the source. `parse` first escapes triple backticks, then hands the text to a recursive
 * parser. Emphasis and link text are parsed again with the added style or link index, and every
 * piece reaches the result through `append`. A mark without a partner stays in the text as
 * written. `formats` and `linkAt` only read the finished spans and links.
 */
#include "Transcript/Cells/InlineMarkdown.h"

#include <QColor>
#include <QFontDatabase>

namespace vorlix {

namespace {

class Parser {
public:
    explicit Parser(InlineMarkdown& out) : m_out(out) { }

    // Calls itself on the text between a pair of marks, adding to the style: "**a _b_**" writes "a
    // " as bold, then "b" with style 1 | 2 = 3.
    void run(QStringView src, unsigned style, int link)
    {
        qsizetype i = 0;
        QString pending;
        // Pending text must be written before any nested piece, or it would land after that piece
        // in the result.
        const auto flush = [&] {
            append(pending, style, link);
            pending.clear();
        };
        while (i < src.size()) {
            const QChar c = src[i];
            if (c == u'\\' && i + 1 < src.size() && isEscapable(src[i + 1])) {
                pending += src[i + 1];
                i += 2;
                continue;
            }
            if (c == u'`') {
                // Code is appended verbatim, so marks inside it mean nothing. Without a closing
                // run of the same length the whole run stays literal: "``a`" keeps all three
                // backticks.
                const qsizetype ticks = runLength(src, i, u'`');
                const qsizetype close = findRun(src, i + ticks, u'`', ticks);
                if (close >= 0) {
                    flush();
                    append(src.mid(i + ticks, close - i - ticks).toString(), style | InlineMarkdown::code, link);
                    i = close + ticks;
                } else {
                    pending += src.mid(i, ticks);
                    i += ticks;
                }
                continue;
            }
            if (c == u'*' || c == u'_') {
                const qsizetype count = std::min<qsizetype>(runLength(src, i, c), 2);
                if (canOpen(src, i, count, c)) {
                    const qsizetype close = findClosing(src, i + count, c, count);
                    if (close >= 0) {
                        flush();
                        run(src.mid(i + count, close - i - count), style | (count == 2 ? InlineMarkdown::bold : InlineMarkdown::italic), link);
                        i = close + count;
                        continue;
                    }
                }
                // Marks that open nothing are passed over together, so the second star of a
                // literal pair is not tried as an opener by itself.
                pending += src.mid(i, count);
                i += count;
                continue;
            }
            // Inside link text `link` is already set, so a bracket there is plain text and links
            // never nest.
            if (c == u'[' && link < 0) {
                const qsizetype textEnd = findBracketEnd(src, i);
                if (textEnd > 0 && textEnd + 1 < src.size() && src[textEnd + 1] == u'(') {
                    const qsizetype urlEnd = src.indexOf(u')', textEnd + 2);
                    const QStringView target = urlEnd > 0 ? src.mid(textEnd + 2, urlEnd - textEnd - 2).trimmed() : QStringView();
                    if (urlEnd > 0 && !target.isEmpty() && !target.contains(u' ') && !target.contains(u'\n')) {
                        flush();
                        const int index = int(m_out.links.size());
                        // The link is stored before its text is parsed because the spans need its
                        // index. Its range is filled in afterwards, when the marks are gone:
                        // "[**a**b](x)" at the start gives start 0 and length 2.
                        m_out.links.push_back({ 0, 0, QUrl(target.toString(), QUrl::StrictMode) });
                        const int start = int(m_out.text.size());
                        run(src.mid(i + 1, textEnd - i - 1), style, index);
                        m_out.links[std::size_t(index)].start = start;
                        m_out.links[std::size_t(index)].length = int(m_out.text.size()) - start;
                        i = urlEnd + 1;
                        continue;
                    }
                }
            }
            pending += c;
            ++i;
        }
        flush();
    }

private:
    // Only ASCII punctuation and symbols lose their backslash; before a letter, as in "C:\dir", it
    // is kept.
    static bool isEscapable(QChar c) { return c.unicode() < 128 && (c.isPunct() || c.isSymbol()); }

    static qsizetype runLength(QStringView src, qsizetype at, QChar c)
    {
        qsizetype n = 0;
        while (at + n < src.size() && src[at + n] == c)
            ++n;
        return n;
    }

    // A backtick run of exactly `length` from `from` on.
    static qsizetype findRun(QStringView src, qsizetype from, QChar c, qsizetype length)
    {
        for (qsizetype i = from; i < src.size();) {
            if (src[i] != c) {
                ++i;
                continue;
            }
            // Runs are compared whole: a search for one backtick in "a``b`" skips the pair at 1
            // and finds the one at 4.
            const qsizetype run = runLength(src, i, c);
            if (run == length)
                return i;
            i += run;
        }
        return -1;
    }

    // A mark before a space or at the end opens nothing, which leaves "2 * 3" as it is.
    static bool canOpen(QStringView src, qsizetype at, qsizetype run, QChar c)
    {
        if (at + run >= src.size() || src[at + run].isSpace())
            return false;
        // An underscore inside a word is a letter of that word.
        return c != u'_' || at == 0 || !src[at - 1].isLetterOrNumber();
    }

    // Finds the closing mark, passing over escaped characters and code spans. A mark directly at
    // `from` does not count, so "****" is no empty bold text, and neither does one after a space.
    static qsizetype findClosing(QStringView src, qsizetype from, QChar c, qsizetype run)
    {
        for (qsizetype i = from; i + run <= src.size(); ++i) {
            if (src[i] == u'\\') {
                ++i;
                continue;
            }
            if (src[i] == u'`') {
                const qsizetype ticks = runLength(src, i, u'`');
                const qsizetype close = findRun(src, i + ticks, u'`', ticks);
                // One less than the position to go on from, as the loop adds one.
                i = (close >= 0 ? close + ticks : i + ticks) - 1;
                continue;
            }
            if (src[i] != c || i == from || src[i - 1].isSpace())
                continue;
            // A shorter run cannot close: in "**a*b**" the star at 3 is skipped and the pair at 5
            // closes.
            const qsizetype length = runLength(src, i, c);
            if (length < run)
                continue;
            if (c == u'_' && i + run < src.size() && src[i + run].isLetterOrNumber())
                continue;
            return i;
        }
        return -1;
    }

    // Counts from the opening bracket itself, so inner pairs balance out: "[a[b]]" ends at 5.
    static qsizetype findBracketEnd(QStringView src, qsizetype open)
    {
        int depth = 0;
        for (qsizetype i = open; i < src.size(); ++i) {
            if (src[i] == u'\\') {
                ++i;
            } else if (src[i] == u'[') {
                ++depth;
            } else if (src[i] == u']' && --depth == 0) {
                return i;
            }
        }
        return -1;
    }

    void append(const QString& text, unsigned style, int link)
    {
        if (text.isEmpty())
            return;
        // Neighbours with the same style and link become one span: "**a****b**" gives a single
        // bold span of length 2. A new span's start is the text's size, so the text may grow only
        // afterwards.
        auto& spans = m_out.spans;
        if (!spans.empty() && spans.back().style == style && spans.back().link == link)
            spans.back().length += int(text.size());
        else
            spans.push_back({ int(m_out.text.size()), int(text.size()), style, link });
        m_out.text += text;
    }

    InlineMarkdown& m_out;
};

} // namespace

InlineMarkdown InlineMarkdown::parse(std::string_view markdown)
{
    InlineMarkdown result;
    QString source = QString::fromUtf8(markdown.data(), qsizetype(markdown.size()));
    // With each backtick escaped, the parser writes the three as characters and opens no code span
    // with them.
    source.replace(QStringLiteral("```"), QStringLiteral("\\`\\`\\`"));
    Parser(result).run(source, plain, -1);
    return result;
}

QList<QTextLayout::FormatRange> InlineMarkdown::formats(const QFont& base, const QColor& linkColor) const
{
    QList<QTextLayout::FormatRange> ranges;
    for (const Span& span : spans) {
        // Plain text needs no range; the layout draws it in its own font and colour.
        if (span.style == plain && span.link < 0)
            continue;
        QTextCharFormat format;
        if (span.style & bold)
            format.setFontWeight(QFont::Bold);
        if (span.style & italic)
            format.setFontItalic(true);
        if (span.style & code) {
            QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            fixed.setPointSizeF(base.pointSizeF());
            format.setFontFamilies(fixed.families());
            format.setFontFixedPitch(true);
        }
        if (span.link >= 0) {
            format.setForeground(linkColor);
            format.setFontUnderline(true);
        }
        ranges.append({ span.start, span.length, format });
    }
    return ranges;
}

// Ranges are half-open: start 3 and length 2 cover 3 and 4. A link with empty text matches no
// position. The pointer is into `links` and lasts only as long as that vector is unchanged.
const InlineMarkdown::Link* InlineMarkdown::linkAt(int position) const
{
    for (const Link& link : links) {
        if (position >= link.start && position < link.start + link.length)
            return &link;
    }
    return nullptr;
}

} // namespace vorlix
