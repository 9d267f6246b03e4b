#pragma once

#include "Base/Core/Error.h"

#include <exception>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// One git run that went wrong, in full: the command, how it ended and what it wrote.
// description() and displayDescription() are both the message. Each case has its payload
// record; errorCase() names the case and as<Record>() reads its payload.
class GitError : public Error {
public:
    enum class Case { invalidArgument, launchFailed, commandFailed, unexpectedOutput };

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
    // In the order of Case.
    using Value = std::variant<InvalidArgument, LaunchFailed, CommandFailed, UnexpectedOutput>;

    static GitError invalidArgument(std::string message) { return GitError(InvalidArgument { std::move(message) }); }
    // `underlying` is the failure that kept git from starting (a ProcessError), when there is one.
    static GitError launchFailed(std::vector<std::string> command, std::string reason, std::exception_ptr underlying = nullptr);
    static GitError commandFailed(
        std::vector<std::string> command, std::string status, std::string standardOutput, std::string standardError);
    static GitError unexpectedOutput(std::vector<std::string> command, std::string output);

    explicit GitError(Value value, std::exception_ptr underlying = nullptr) : Error(std::move(underlying)), m_value(std::move(value)) { }

    Case errorCase() const { return static_cast<Case>(m_value.index()); }
    const Value& value() const { return m_value; }
    template<class T>
    const T* as() const
    {
        return std::get_if<T>(&m_value);
    }

    std::string description() const override;

    // Git's own report that a commit had nothing to record.
    bool isNothingToCommit() const;

    // The command on one line for messages: elements that are empty or hold white space or a
    // quote are wrapped in double quotes; header values never show.
    static std::string displayedCommand(const std::vector<std::string>& command);

    bool operator==(const GitError& other) const { return m_value == other.m_value; }

private:
    Value m_value;
};

} // namespace vorlix
