/*
 * Turns thinking and compaction items into the content structs that cells draw. It keeps no state:
 * each call builds a fresh line from the item, worded as under way while the item streams and as
 * done afterwards.
 */
#include "Transcript/Cells/ThinkingLines.h"

#include "Base/Text/Text.h"
#include "Transcript/Cells/TitleText.h"

#include <cmath>

namespace vorlix {

std::string thinkingDurationText(double seconds)
{
    struct Unit {
        double seconds;
        const char* one;
        const char* many;
    };
    static constexpr Unit units[] { { 3600, "hour", "hours" }, { 60, "minute", "minutes" }, { 1, "second", "seconds" } };
    // Durations under a second, and NaN, match no unit and stay with seconds. The unit is chosen
    // before rounding: 90 reaches minutes, and 1.5 rounds to "2 minutes".
    const Unit* unit = &units[2];
    for (const Unit& candidate : units) {
        if (std::abs(seconds) >= candidate.seconds) {
            unit = &candidate;
            break;
        }
    }
    // Halves away from zero.
    const double value = std::round(seconds / unit->seconds);
    // This has to come before the cast: clamp lets NaN through, and converting NaN to an integer
    // is undefined.
    if (!std::isfinite(value))
        return "0 seconds";
    const auto count = std::int64_t(std::clamp(value, -9.0e15, 9.0e15));
    return formattedCount(count) + " " + (count == 1 ? unit->one : unit->many);
}

TranscriptCellContent::Expandable thinkingLine(const ThinkingItem& item)
{
    TranscriptCellContent::Expandable line;
    line.systemImage = "brain";
    line.isPulsing = item.isStreaming;
    line.expandAccessibilityLabel = "Show thinking";
    line.collapseAccessibilityLabel = "Hide thinking";
    if (item.isStreaming)
        line.header = "Thinking\u2026";
    else if (!item.duration)
        line.header = "Thought";
    else
        line.header = "Thought for " + thinkingDurationText(*item.duration);
    if (item.thinking) {
        line.detail = trimmed(*item.thinking);
        line.detailIsMarkdown = true;
    }
    line.isExpandable = item.thinking.has_value();
    return line;
}

TranscriptCellContent::StatusLine compactionLine(const CompactionItem& item)
{
    TranscriptCellContent::StatusLine line;
    line.title = item.isStreaming ? "Compacting\u2026" : "Compacted conversation";
    line.systemImage = "rectangle.compress.vertical";
    line.isPending = item.isStreaming;
    // The symbol is the same in both states, so the end of streaming shows as a fade between the
    // two titles.
    line.textContentTransition = TextTransition::opacity;
    return line;
}

} // namespace vorlix
