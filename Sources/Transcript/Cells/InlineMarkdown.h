#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>
#include <QUrl>

#include <string_view>
#include <vector>

namespace vorlix {

// Agent text as the transcript draws it: inline Markdown only (code spans, bold, italic and
// links), with line breaks and spaces kept as written and nothing read as a heading, list or
// block. Triple backticks stay literal, so a fenced block shows its fences and the lines
// between them are read like any other. The result is plain text with format ranges for
// QTextLayout: the agent's text never reaches Qt's rich-text or HTML parsing.
struct InlineMarkdown {
    struct Link {
        int start = 0;
        int length = 0;
        QUrl url;
    };
    enum Style : unsigned { plain = 0, bold = 1, italic = 2, code = 4 };
    struct Span {
        int start = 0;
        int length = 0;
        unsigned style = plain;
        // Into `links`, or -1.
        int link = -1;
    };

    QString text;
    std::vector<Span> spans;
    std::vector<Link> links;

    static InlineMarkdown parse(std::string_view markdown);

    // The spans as formats over `base`: code in the fixed-pitch face, links underlined in
    // `linkColor`.
    QList<QTextLayout::FormatRange> formats(const QFont& base, const QColor& linkColor) const;
    // The link under the character at `position`, if any.
    const Link* linkAt(int position) const;
};

} // namespace vorlix
