/*
 * Splits the console's raw text into lines, narrows them by a filter, shortens overlong ones for
 * display and finds the one keyword to mark in each.
 */
#include "App/Console/ConsoleLogText.h"

namespace vorlix::console_text {

QString shownLine(const QString& line)
{
    if (line.size() <= shownLineLimit)
        return line;
    // A line of 12,000 UTF-16 units keeps its first 10,000 and gains the ellipsis, 10,001 in all,
    // or 10,000 when the cut steps back before a pair.
    qsizetype cut = shownLineLimit;
    // Never split a surrogate pair.
    if (line.at(cut - 1).isHighSurrogate())
        --cut;
    return line.left(cut) + QChar(0x2026);
}

QStringList lines(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
}

QStringList filtered(const QStringList& lines, const QString& filter)
{
    if (filter.isEmpty())
        return lines;
    QStringList kept;
    for (const QString& line : lines) {
        if (line.contains(filter, Qt::CaseInsensitive))
            kept.append(line);
    }
    return kept;
}

std::optional<Highlight> highlight(QStringView line)
{
    static const QString error = QStringLiteral("error:");
    static const QString warning = QStringLiteral("warning:");
    // Position does not decide between the kinds: "warning: x error: y" yields the error at 11.
    if (const qsizetype at = line.indexOf(error); at >= 0)
        return Highlight { at, error.size(), Highlight::Kind::error };
    if (const qsizetype at = line.indexOf(warning); at >= 0)
        return Highlight { at, warning.size(), Highlight::Kind::warning };
    return std::nullopt;
}

} // namespace vorlix::console_text
