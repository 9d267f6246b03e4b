#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vorlix {

// The console's handling of its text, which is untrusted output of builds and apps: lines are
// kept whole for filtering and copying out, and cut only where they are shown.
namespace console_text {

// Longest line shown whole; a longer one is shown cut, ending in "…".
inline constexpr qsizetype shownLineLimit = 10'000;

QString shownLine(const QString& line);
// Split at every line feed, empty pieces kept.
QStringList lines(const QString& text);
// The lines that contain the filter, ignoring case; an empty filter keeps them all, and a
// filter of blanks is a filter like any other.
QStringList filtered(const QStringList& lines, const QString& filter);

struct Highlight {
    enum class Kind { error, warning };
    qsizetype start = 0;
    qsizetype length = 0;
    Kind kind = Kind::error;
    bool operator==(const Highlight&) const = default;
};

// The one keyword of a line to mark: the first "error:", else the first "warning:", exactly
// as written (case matters).
std::optional<Highlight> highlight(QStringView line);

} // namespace console_text

} // namespace vorlix
