#include "Foundation/Git/GitRepository.h"

#include "Base/Text/Text.h"
#include "Foundation/Git/GitText.h"

#include <algorithm>
#include <optional>

namespace vorlix {

namespace {

constexpr char recordSeparator = '\x1e';
constexpr char unitSeparator = '\x1f';

// Git ends every record with the record separator and puts a line feed between two records.
// A subject may itself hold the separator (the app writes titles an agent chose), but never a
// line feed, so only a separator at the end of the output or before a line feed ends a record.
std::vector<std::string_view> records(std::string_view output)
{
    std::vector<std::string_view> result;
    std::size_t start = 0;
    for (std::size_t i = output.find(recordSeparator); i != std::string_view::npos; i = output.find(recordSeparator, i + 1)) {
        if (i + 1 < output.size() && output[i + 1] != '\n')
            continue;
        if (i > start)
            result.push_back(output.substr(start, i - start));
        start = i + 1;
    }
    if (start < output.size())
        result.push_back(output.substr(start));
    return result;
}

// The length of the colour escape ("\x1b[1;31m") at `i`, or 0: git gives those no width.
std::size_t displayModeEscapeLength(std::string_view text, std::size_t i)
{
    if (i + 1 >= text.size() || text[i] != '\x1b' || text[i + 1] != '[')
        return 0;
    std::size_t end = i + 2;
    while (end < text.size() && (isASCIIDigit(text[end]) || text[end] == ';'))
        ++end;
    return end < text.size() && text[end] == 'm' ? end + 1 - i : 0;
}

// The code point at `i` and its length as git reads UTF-8; none where git calls it broken
// (overlong forms, surrogates, U+FFFE and U+FFFF, beyond U+10FFFF, a cut sequence).
std::optional<char32_t> codePointAt(std::string_view text, std::size_t i, std::size_t& length)
{
    const auto byte = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
    const auto continues = [&](std::size_t k) { return (byte(k) & 0xC0) == 0x80; };
    const unsigned lead = byte(0);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        if (!continues(1) || (lead & 0xFE) == 0xC0)
            return std::nullopt;
        length = 2;
        return ((lead & 0x1F) << 6) | (byte(1) & 0x3F);
    }
    if ((lead & 0xF0) == 0xE0) {
        if (!continues(1) || !continues(2) || (lead == 0xE0 && (byte(1) & 0xE0) == 0x80) || (lead == 0xED && (byte(1) & 0xE0) == 0xA0)
            || (lead == 0xEF && byte(1) == 0xBF && (byte(2) & 0xFE) == 0xBE))
            return std::nullopt;
        length = 3;
        return ((lead & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    }
    if ((lead & 0xF8) == 0xF0) {
        if (!continues(1) || !continues(2) || !continues(3) || (lead == 0xF0 && (byte(1) & 0xF0) == 0x80)
            || (lead == 0xF4 && byte(1) > 0x8F) || lead > 0xF4)
            return std::nullopt;
        length = 4;
        return ((lead & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
    return std::nullopt;
}

// Columns as git counts them for padding and cutting: control characters take none.
int gitColumnWidth(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return 0;
    return columnWidth(c);
}

// Calls `visit(begin, end, column, width)` for every character in turn, a colour escape as one
// of no width. A byte that starts no character git can read counts as a character of its own,
// one column wide, as a reader shows it in place of the broken sequence.
template<typename Visit>
void forEachColumn(std::string_view text, Visit&& visit)
{
    std::size_t column = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = displayModeEscapeLength(text, i);
        int width = 0;
        if (length == 0) {
            const auto c = codePointAt(text, i, length);
            width = c ? gitColumnWidth(*c) : 1;
            if (!c)
                length = 1;
        }
        visit(i, i + length, column, width);
        column += std::size_t(width);
        i += length;
    }
}

// The subject as git's "%<(width,trunc)" gives it, without the padding: a subject wider than
// the width keeps the characters that fit in its first width - 2 columns, and ".." in place of
// the others that take room (those of no width stay). Unlike git's, the cut never leaves a wide
// character across the border (git's would end one column past the width) and cuts broken
// UTF-8 too (git's leaves it whole, however long): whatever the bytes, a subject takes at most
// the width. No character is wider than its bytes, so only a long subject is measured at all.
std::string_view cutToLogSubjectWidth(std::string_view subject, std::string& scratch)
{
    const auto width = static_cast<std::size_t>(GitRepository::logSubjectWidth);
    if (subject.size() <= width)
        return subject;
    // Printable ASCII takes a column a byte: the cut is at a byte count, without measuring.
    if (std::all_of(subject.begin(), subject.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
        scratch.assign(subject.substr(0, width - 2));
        scratch += "..";
        return scratch;
    }
    if (GitRepository::logSubjectColumns(subject) <= width)
        return subject;
    scratch.clear();
    bool cut = false;
    forEachColumn(subject, [&](std::size_t begin, std::size_t end, std::size_t column, int glyph) {
        if (glyph > 0 && (cut || column + std::size_t(glyph) > width - 2)) {
            if (!cut)
                scratch += "..";
            cut = true;
            return;
        }
        scratch.append(subject.substr(begin, end - begin));
    });
    return scratch;
}

// A byte that may be part of white space at either end of a text: ASCII white space, or any byte
// of a longer UTF-8 sequence (which trimming decodes to tell).
bool mayBeWhiteSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r') || static_cast<unsigned char>(c) >= 0x80;
}

// parseCommitDate's reading, without copying the text where it has nothing to trim (as git's
// dates never have). Either form reads only texts the other refuses, so the order is free.
std::optional<Date> commitDate(std::string_view text)
{
    if (text.empty() || mayBeWhiteSpace(text.front()) || mayBeWhiteSpace(text.back()))
        return GitRepository::parseCommitDate(std::string(text));
    if (auto date = Date::parseISO8601(text, Date::FractionalSeconds::Without))
        return date;
    return Date::parseISO8601(text, Date::FractionalSeconds::With);
}

} // namespace

std::size_t GitRepository::logSubjectColumns(std::string_view subject)
{
    std::size_t total = 0;
    forEachColumn(subject, [&](std::size_t, std::size_t, std::size_t column, int glyph) { total = column + std::size_t(glyph); });
    return total;
}

std::vector<GitCommit> GitRepository::parseLog(const std::string& output, const std::vector<std::string>& command)
{
    std::vector<GitCommit> commits;
    std::string scratch;
    const auto all = records(output);
    commits.reserve(all.size());
    for (auto record : all) {
        auto malformed = [&] { return GitError::unexpectedOutput(command, std::string(record)); };
        const auto dateStart = record.find(unitSeparator);
        const auto subjectStart = dateStart == std::string_view::npos ? dateStart : record.find(unitSeparator, dateStart + 1);
        if (subjectStart == std::string_view::npos)
            throw malformed();
        auto idText = gittext::trimmingLineBreaks(record.substr(0, dateStart));
        std::optional<GitCommit::ID> id;
        try {
            id.emplace(std::move(idText));
        } catch (const GitCommit::ID::ValidationError&) {
            throw malformed();
        }
        // Cut as git cuts the whole subject, which a unit separator inside it then ends.
        auto subjectText = cutToLogSubjectWidth(record.substr(subjectStart + 1), scratch);
        auto subject = trimmed(subjectText.substr(0, subjectText.find(unitSeparator)));
        if (subject.empty())
            subject = "(no commit message)";
        auto date = commitDate(record.substr(dateStart + 1, subjectStart - dateStart - 1));
        if (!date)
            throw malformed();
        commits.push_back(GitCommit { std::move(*id), std::move(subject), *date });
    }
    return commits;
}

std::optional<Date> GitRepository::parseCommitDate(const std::string& text)
{
    auto value = trimmed(text);
    if (value.empty())
        return std::nullopt;
    if (auto date = Date::parseISO8601(value, Date::FractionalSeconds::With))
        return date;
    return Date::parseISO8601(value, Date::FractionalSeconds::Without);
}

} // namespace vorlix
