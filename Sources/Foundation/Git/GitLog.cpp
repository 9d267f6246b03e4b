#include "Foundation/Git/GitRepository.h"

#include "Base/Text/Text.h"
#include "Foundation/Git/GitText.h"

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
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (output[i] != recordSeparator || (i + 1 < output.size() && output[i + 1] != '\n'))
            continue;
        if (i > start)
            result.push_back(output.substr(start, i - start));
        start = i + 1;
    }
    if (start < output.size())
        result.push_back(output.substr(start));
    return result;
}

std::vector<std::string_view> fields(std::string_view record)
{
    std::vector<std::string_view> result;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= record.size(); ++i) {
        if (i == record.size() || record[i] == unitSeparator) {
            result.push_back(record.substr(start, i - start));
            start = i + 1;
        }
    }
    return result;
}

} // namespace

std::vector<GitCommit> GitRepository::parseLog(const std::string& output, const std::vector<std::string>& command)
{
    std::vector<GitCommit> commits;
    for (auto record : records(output)) {
        auto malformed = [&] { return GitError::unexpectedOutput(command, std::string(record)); };
        auto parts = fields(record);
        if (parts.size() < 3)
            throw malformed();
        auto idText = gittext::trimmingLineBreaks(parts[0]);
        std::optional<GitCommit::ID> id;
        try {
            id.emplace(idText);
        } catch (const GitCommit::ID::ValidationError&) {
            throw malformed();
        }
        auto subject = trimmed(parts[2]);
        if (subject.empty())
            subject = "(no commit message)";
        auto date = parseCommitDate(std::string(parts[1]));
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
