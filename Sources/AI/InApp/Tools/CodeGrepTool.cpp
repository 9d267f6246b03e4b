#include "AI/InApp/Tools/CodeGrepTool.h"

#include "AI/InApp/Tools/SwiftCodeFence.h"

#include <fmt/format.h>
#include <unicode/unum.h>
#include <unicode/uregex.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace vorlix {

namespace {

using Regex = std::unique_ptr<URegularExpression, decltype(&uregex_close)>;

// UTF-16 text for the engine; malformed UTF-8 becomes U+FFFD.
struct UTF16Text {
    std::unique_ptr<UChar[]> units;
    std::int32_t length = 0;

    const UChar* begin() const { return units.get(); }
    const UChar* end() const { return units.get() + length; }
};

UTF16Text toUTF16(std::string_view text)
{
    // A UTF-16 text never has more code units than its UTF-8 form has bytes. Left
    // uninitialised: the conversion writes every unit that is read.
    UTF16Text result { std::unique_ptr<UChar[]>(new UChar[text.size() + 1]), 0 };
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(
        result.units.get(), int32_t(text.size() + 1), &result.length, text.data(), int32_t(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        result.length = 0;
    return result;
}

std::string toUTF8(const UChar* text, int32_t length)
{
    std::string result(std::size_t(length) * 3 + 1, '\0');
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(result.data(), int32_t(result.size()), &written, text, length, 0xFFFD, nullptr, &status);
    result.resize(U_SUCCESS(status) ? std::size_t(written) : 0);
    return result;
}

// The steps the engine may spend on one whole search. ICU's own limit counts each match on
// its own, and without multiline every line is a match of its own: a pattern that spends
// nearly the limit on each of thousands of lines would hang the agent all the same.
struct StepBudget {
    std::int64_t limit = 0;
    std::int64_t spent = 0; // by the matches before the current one
    std::int32_t current = 0; // by the current match so far

    static UBool check(const void* context, int32_t steps)
    {
        auto* budget = static_cast<StepBudget*>(const_cast<void*>(context));
        // The engine counts each match from zero again.
        if (steps < budget->current)
            budget->spent += budget->current;
        budget->current = steps;
        return budget->spent + steps < budget->limit;
    }
};

// One output line of the content mode, before it is written out.
struct Entry {
    std::size_t line = 0;
    char mark = 0; // ':' a matching line, '-' a context line, 0 without line numbers
    bool separator = false;
};

} // namespace

CodeGrepTool::CodeGrepTool() : CodeGrepTool(std::string(), defaultMatchTimeLimit)
{ }

CodeGrepTool::CodeGrepTool(std::string countLocale, std::int32_t matchTimeLimit)
    : FixedSchemaTool("grep",
        "Greps the code using NSRegularExpression.\n"
        "\n"
        "Usage:\n"
        "- Supports full regex syntax (e.g., \"log.*Error\", \"func\\s+\\w+\")\n"
        "- Output modes: \"content\" shows matching lines, \"count\" shows match counts\n"
        "- Pattern syntax: Uses NSRegularExpression (not grep) - literal braces need escaping (use `interface\\{\\}` to find `interface{}` "
        "in Swift code)\n"
        "- Multiline matching: By default patterns match within single lines only. For cross-line patterns like `struct "
        "\\{[\\s\\S]*?field`, use `multiline: true`",
        [] {
            JSON properties = JSON::object();
            properties["pattern"] = toolSchema::property("string", "The regular expression pattern to search for in file contents");
            JSON mode = toolSchema::property("string",
                "Output mode: \"content\" shows matching lines (supports -A/-B/-C context, -n line numbers, head_limit), "
                "\"count\" shows match counts (supports head_limit). Defaults to \"content\".");
            mode["enum"] = JSON::array({ "content", "count" });
            properties["output_mode"] = std::move(mode);
            properties["-A"] = toolSchema::property(
                "number", "Number of lines to show after each match (grep -A). Requires output_mode: \"content\", ignored otherwise.");
            properties["-B"] = toolSchema::property(
                "number", "Number of lines to show before each match (grep -B). Requires output_mode: \"content\", ignored otherwise.");
            properties["-C"] = toolSchema::property("number",
                "Number of lines to show before and after each match (grep -C). Requires output_mode: \"content\", ignored otherwise.");
            properties["-n"] = toolSchema::property(
                "boolean", "Show line numbers in output (grep -n). Requires output_mode: \"content\", ignored otherwise.");
            properties["-i"] = toolSchema::property("boolean", "Case insensitive search (grep -i)");
            properties["head_limit"] = toolSchema::property("number",
                "Limit output to first N lines/entries, equivalent to \"| head -N\". Works across all output modes: "
                "content (limits output lines), count (limits count entries). When unspecified, shows all results.");
            properties["multiline"] = toolSchema::property(
                "boolean", "Enable multiline mode where . matches newlines and patterns can span lines. Default: false.");
            return toolSchema::object(std::move(properties), { "pattern" });
        }())
    , m_countLocale(std::move(countLocale))
    , m_matchTimeLimit(matchTimeLimit)
{ }

CodeGrepTool::Outcome CodeGrepTool::search(std::string_view pattern, std::string_view code, OutputMode mode, const Options& options,
    std::int32_t matchTimeLimit, std::size_t formatLimit)
{
    // ICU indexes its texts with 32-bit lengths.
    if (pattern.size() >= std::size_t(INT32_MAX) || code.size() >= std::size_t(INT32_MAX))
        return Failure { u_errorName(U_INDEX_OUTOFBOUNDS_ERROR) };
    const UTF16Text pattern16 = toUTF16(pattern);
    uint32_t flags = 0;
    if (options.caseInsensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options.multiline)
        flags |= UREGEX_DOTALL;
    UParseError parseError {};
    UErrorCode status = U_ZERO_ERROR;
    Regex regex(uregex_open(pattern16.begin(), pattern16.length, flags, &parseError, &status), &uregex_close);
    if (U_FAILURE(status)) {
        return Failure { fmt::format("{} in pattern at offset {}", u_errorName(status), std::max(parseError.offset, 0)) };
    }
    uregex_setTimeLimit(regex.get(), matchTimeLimit, &status);
    StepBudget budget { matchTimeLimit };
    uregex_setMatchCallback(regex.get(), &StepBudget::check, &budget, &status);

    // Lines by line feed, with their UTF-16 start offsets; the UTF-8 views are what is shown.
    const UTF16Text text = toUTF16(code);
    const std::vector<std::string_view> lines = codeLines(code);

    std::vector<bool> matching(lines.size(), false);
    if (!options.multiline) {
        // Each line alone, as its own text (no copy): anchors and look-around stop at its ends.
        const UChar* lineStart = text.begin();
        for (std::size_t line = 0; line < lines.size() && U_SUCCESS(status); ++line) {
            const UChar* lineEnd = std::find(lineStart, text.end(), u'\n');
            uregex_setText(regex.get(), lineStart, int32_t(lineEnd - lineStart), &status);
            if (uregex_find(regex.get(), 0, &status) && U_SUCCESS(status))
                matching[line] = true;
            lineStart = lineEnd + 1;
        }
    } else {
        // The UTF-16 offset at which each line starts, for finding the lines a match spans.
        std::vector<int64_t> starts;
        starts.reserve(lines.size());
        starts.push_back(0);
        for (const UChar* at = text.begin(); (at = std::find(at, text.end(), u'\n')) != text.end(); ++at)
            starts.push_back(at - text.begin() + 1);
        const auto lineOf
            = [&](int64_t offset) { return std::size_t(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1; };
        uregex_setText(regex.get(), text.begin(), text.length, &status);
        // ICU moves on by one position after an empty match, so zero-length matches cannot
        // hold the loop in place; they mark no line.
        while (U_SUCCESS(status) && uregex_findNext(regex.get(), &status) && U_SUCCESS(status)) {
            const int64_t first = uregex_start64(regex.get(), 0, &status);
            const int64_t last = uregex_end64(regex.get(), 0, &status) - 1;
            if (U_FAILURE(status) || last < first)
                continue;
            for (std::size_t line = lineOf(first), to = lineOf(last); line <= to; ++line)
                matching[line] = true;
        }
    }
    // Running out of the whole search's budget is the same time-out as one slow match.
    if (status == U_REGEX_STOPPED_BY_CALLER)
        status = U_REGEX_TIME_OUT;
    if (U_FAILURE(status))
        return Failure { u_errorName(status) };

    std::vector<std::size_t> hits;
    for (std::size_t line = 0; line < matching.size(); ++line) {
        if (matching[line])
            hits.push_back(line);
    }

    // 0 for none. A plain number rather than a copied optional: g++ 12 at -O3 takes the copy's
    // value for possibly unset and stops the Release build.
    const int64_t headLimit = options.headLimit && *options.headLimit >= 1 ? *options.headLimit : 0;
    if (mode == OutputMode::count) {
        const auto count = int64_t(hits.size());
        return Count { headLimit > 0 ? std::min(count, headLimit) : count };
    }

    const std::size_t before = options.before && *options.before > 0 ? std::size_t(*options.before) : 0;
    const std::size_t after = options.after && *options.after > 0 ? std::size_t(*options.after) : 0;
    std::vector<Entry> entries;
    if (before == 0 && after == 0) {
        for (const auto line : hits)
            entries.push_back({ line, ':', false });
    } else {
        const std::size_t lastLine = lines.size() - 1;
        std::size_t next = 0; // the next matching index to take into a group
        bool firstGroup = true;
        while (next < hits.size()) {
            const std::size_t groupStart = hits[next] > before ? hits[next] - before : 0;
            std::size_t groupEnd = hits[next];
            // Merge every following range that starts at most one line after the group's end.
            do {
                const std::size_t end = lastLine - hits[next] > after ? hits[next] + after : lastLine;
                groupEnd = std::max(groupEnd, end);
                ++next;
            } while (next < hits.size() && (hits[next] > before ? hits[next] - before : 0) <= groupEnd + 1);
            if (!firstGroup)
                entries.push_back({ 0, 0, true });
            firstGroup = false;
            for (std::size_t line = groupStart; line <= groupEnd; ++line)
                entries.push_back({ line, matching[line] ? ':' : '-', false });
        }
    }
    if (headLimit > 0 && std::uint64_t(headLimit) < entries.size())
        entries.resize(std::size_t(headLimit));

    Lines result;
    result.total = entries.size();
    const std::size_t shown = std::min(entries.size(), formatLimit);
    result.lines.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        const Entry& entry = entries[i];
        if (entry.separator)
            result.lines.emplace_back("--");
        else if (options.lineNumbers)
            result.lines.push_back(fmt::format("{}{}{}", entry.line + 1, entry.mark, lines[entry.line]));
        else
            result.lines.emplace_back(lines[entry.line]);
    }
    return result;
}

std::string CodeGrepTool::formatCount(std::int64_t count) const
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UNumberFormat, decltype(&unum_close)> format(
        unum_open(UNUM_DECIMAL, nullptr, 0, m_countLocale.empty() ? nullptr : m_countLocale.c_str(), nullptr, &status), &unum_close);
    UChar buffer[64];
    const int32_t length = U_SUCCESS(status) ? unum_formatInt64(format.get(), count, buffer, 64, nullptr, &status) : 0;
    if (U_FAILURE(status) || length <= 0 || length > 64)
        return std::to_string(count);
    return toUTF8(buffer, length);
}

Tool::Result CodeGrepTool::perform(const std::string& id, const JSON& input, const AISnapshotContent& snapshot) const
{
    const auto pattern = toolInput::string(input, "pattern");
    if (!pattern)
        return failure(id, "This tool requires a string value for pattern", snapshot);
    OutputMode mode = OutputMode::content;
    if (const auto modeText = toolInput::string(input, "output_mode")) {
        if (*modeText == "count")
            mode = OutputMode::count;
        else if (*modeText != "content")
            return failure(id, "Invalid output_mode: " + *modeText, snapshot);
    }
    Options options;
    options.before = toolInput::integer(input, "-B");
    options.after = toolInput::integer(input, "-A");
    if (const auto context = toolInput::integer(input, "-C")) {
        options.before = context;
        options.after = context;
    }
    options.lineNumbers = toolInput::boolean(input, "-n").value_or(false);
    options.caseInsensitive = toolInput::boolean(input, "-i").value_or(false);
    options.headLimit = toolInput::integer(input, "head_limit");
    options.multiline = toolInput::boolean(input, "multiline").value_or(false);

    const std::string code = stripSwiftCodeFence(snapshot.code);
    if (code.empty())
        return success(id, "<system-reminder>Warning: the code is empty.</system-reminder>", snapshot);

    const Outcome outcome = search(*pattern, code, mode, options, m_matchTimeLimit);
    if (const auto* failed = std::get_if<Failure>(&outcome))
        return failure(id, "NSRegularExpression error: " + failed->description, snapshot);
    if (const auto* count = std::get_if<Count>(&outcome)) {
        if (count->value == 0)
            return success(id, "No matches", snapshot);
        if (count->value == 1)
            return success(id, "Found 1 match", snapshot);
        return success(id, "Found " + formatCount(count->value) + " matches", snapshot);
    }
    const auto& found = std::get<Lines>(outcome);
    std::string text;
    for (std::size_t i = 0; i < found.lines.size(); ++i) {
        if (i != 0)
            text += '\n';
        text += found.lines[i];
    }
    if (found.total > found.lines.size())
        text += fmt::format("\n\n... [{} lines truncated] ...", found.total - found.lines.size());
    return success(id, std::move(text), snapshot);
}

} // namespace vorlix
