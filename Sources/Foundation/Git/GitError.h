#pragma once

#include "Base/Core/Error.h"

#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// One git run that went wrong, in full: the command, how it ended and what it wrote.
// description() and displayDescription() are both the message.
class GitError : public Error {
public:
    struct InvalidArgument {
        std::string message;
        bool operator==(const InvalidArgument&) const = default;
    };
    struct LaunchFailed {
        std::vector<std::string> command;
        std::string reason;
        bool operator==(const LaunchFailed&) const = default;
    };
    struct CommandFailed {
        std::vector<std::string> command;
        std::string status; // "exited(1)", "signaled(9)"
        std::string standardOutput;
        std::string standardError;
        bool operator==(const CommandFailed&) const = default;
    };
    struct UnexpectedOutput {
        std::vector<std::string> command;
        std::string output;
        bool operator==(const UnexpectedOutput&) const = default;
    };
    using Case = std::variant<InvalidArgument, LaunchFailed, CommandFailed, UnexpectedOutput>;

    static GitError invalidArgument(std::string message) { return GitError(InvalidArgument { std::move(message) }); }
    static GitError launchFailed(std::vector<std::string> command, std::string reason);
    static GitError commandFailed(
        std::vector<std::string> command, std::string status, std::string standardOutput, std::string standardError);
    static GitError unexpectedOutput(std::vector<std::string> command, std::string output);

    explicit GitError(Case value) : m_case(std::move(value)) { }

    const Case& value() const { return m_case; }
    template<class T>
    const T* as() const
    {
        return std::get_if<T>(&m_case);
    }

    std::string description() const override;

    // Git's own report that a commit had nothing to record.
    bool isNothingToCommit() const;

    // The command on one line for messages: elements that are empty or hold white space or a
    // quote are wrapped in double quotes; header values never show.
    static std::string displayedCommand(const std::vector<std::string>& command);

    bool operator==(const GitError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

} // namespace vorlix
