#pragma once

#include "AI/InApp/Tools/Tool.h"

#include <cstdint>
#include <variant>
#include <vector>

namespace vorlix {

// Searches the project's code with an ICU regular expression ("grep"), in the manner of grep:
// matching lines with optional context and numbers, or a count of matching lines.
class CodeGrepTool final : public FixedSchemaTool {
public:
    struct Options {
        std::optional<std::int64_t> before;
        std::optional<std::int64_t> after;
        bool lineNumbers = false;
        bool caseInsensitive = false;
        std::optional<std::int64_t> headLimit;
        bool multiline = false;
    };
    enum class OutputMode { content, count };

    struct Lines {
        // Every output line, before the 2000-line cut.
        std::vector<std::string> lines;
        std::size_t total = 0;
    };
    struct Count {
        std::int64_t value = 0;
    };
    struct Failure {
        std::string description;
    };
    using Outcome = std::variant<Lines, Count, Failure>;

    // ICU's match-time limit, in its steps (each well under a millisecond here), for one match
    // and for the whole search: a model-written pattern that backtracks endlessly ends as a
    // pattern error within a second or two instead of freezing the agent.
    static constexpr std::int32_t defaultMatchTimeLimit = 5000;
    static constexpr std::size_t maximumOutputLines = 2000;

    // Counts are grouped for the ICU locale `countLocale` ("de_DE"); empty means the user's.
    CodeGrepTool();
    CodeGrepTool(std::string countLocale, std::int32_t matchTimeLimit);

    // The search itself over normalised code. Content lines are formatted only for the first
    // `formatLimit` output lines; `total` counts all of them.
    static Outcome search(std::string_view pattern, std::string_view code, OutputMode mode, const Options& options,
        std::int32_t matchTimeLimit = defaultMatchTimeLimit, std::size_t formatLimit = maximumOutputLines);

protected:
    Result perform(const std::string& id, const JSON& input, const AISnapshotContent& snapshot) const override;

private:
    std::string formatCount(std::int64_t count) const;

    std::string m_countLocale;
    std::int32_t m_matchTimeLimit;
};

} // namespace vorlix
