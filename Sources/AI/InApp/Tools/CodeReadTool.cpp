/*
 * Returns a range of the project's code as numbered text, or a system reminder when the range
 * holds no line. The code is stripped of its fence and split into lines, then offset and limit
 * become a half-open range of zero-based indexes cut to the line count. The snapshot is passed
 * back as it came, since reading changes nothing.
 */
#include "AI/InApp/Tools/CodeReadTool.h"

#include "AI/InApp/Tools/SwiftCodeFence.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace vorlix {

CodeReadTool::CodeReadTool()
    : FixedSchemaTool("read",
        "Reads the code.\n"
        "\n"
        "Usage:\n"
        "- By default, it reads up to 2000 lines starting from the beginning of the code.\n"
        "- You can optionally specify a line offset and limit (especially handy for long code), but it's recommended to read the whole "
        "code by not providing these parameters.\n"
        "- You have the capability to call multiple tools in a single response. It is always better to speculatively read multiple pieces "
        "of code that are potentially useful in parallel.\n"
        "- If you read an app whose contents are empty, you will receive a system reminder warning in place of the code. Do not read the "
        "code when you already know it is empty.",
        [] {
            JSON properties = JSON::object();
            properties["offset"] = toolSchema::property(
                "number", "The line number to start reading from. Only provide if the code is too large to read at once");
            properties["limit"]
                = toolSchema::property("number", "The number of lines to read. Only provide if the code is too large to read at once");
            return toolSchema::object(std::move(properties), {});
        }())
{ }

Tool::Result CodeReadTool::perform(const std::string& id, const JSON& input, const AISnapshotContent& snapshot) const
{
    // CodeGrepTool strips and splits in the same way, so line numbers from either tool name the
    // same lines. The views in lines point into this string, so it must outlive them.
    const std::string code = stripSwiftCodeFence(snapshot.code);
    // An empty code has no lines at all.
    const std::vector<std::string_view> lines = code.empty() ? std::vector<std::string_view> {} : codeLines(code);

    // Exact arithmetic: a model may send any 64-bit offset or limit.
    __extension__ typedef __int128 Wide;
    const auto offset = toolInput::integer(input, "offset");
    const auto limit = toolInput::integer(input, "limit");
    const Wide count = Wide(lines.size());
    const Wide start = offset ? std::max<Wide>(Wide(*offset) - 1, 0) : Wide(0);
    const Wide end = std::min<Wide>(count, start + (limit ? Wide(*limit) : Wide(defaultLineLimit)));

    // Inside this branch both bounds lie between 0 and the line count, so the casts to size_t lose
    // nothing.
    if (start < end) {
        std::string text;
        for (auto index = std::size_t(start); index < std::size_t(end); ++index) {
            if (index != std::size_t(start))
                text += '\n';
            fmt::format_to(std::back_inserter(text), "{:>6}\t{}", index + 1, lines[index]);
        }
        return success(id, std::move(text), snapshot);
    }
    // With 10 lines and offset 12, start is 11 and end is 10, so the reminder names offset 12.
    if (!lines.empty()) {
        // start + 1 fits: start is at most INT64_MAX - 1.
        return success(id,
            fmt::format(
                "<system-reminder>Warning: the code is shorter than the provided offset ({}). The code has {} lines.</system-reminder>",
                std::int64_t(start + 1), lines.size()),
            snapshot);
    }
    return success(id, "<system-reminder>Warning: the code is empty.</system-reminder>", snapshot);
}

} // namespace vorlix
