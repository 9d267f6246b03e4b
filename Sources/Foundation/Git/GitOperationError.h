#pragma once

#include "Base/Core/Error.h"
#include "Foundation/Git/GitError.h"

#include <string>

namespace vorlix {

// What the repository layer reports upward about git: one short sentence with the most
// useful text, instead of the whole run.
class GitOperationError : public Error {
public:
    enum class Case { commandFailed, processLaunchFailed, operationBlocked };

    static GitOperationError commandFailed(std::string detail) { return GitOperationError(Case::commandFailed, std::move(detail)); }
    static GitOperationError processLaunchFailed(std::string detail)
    {
        return GitOperationError(Case::processLaunchFailed, std::move(detail));
    }
    // A refusal whose whole message the caller writes.
    static GitOperationError operationBlocked(std::string message) { return GitOperationError(Case::operationBlocked, std::move(message)); }

    explicit GitOperationError(const GitError& error);

    Case errorCase() const { return m_case; }
    const std::string& payload() const { return m_payload; }
    std::string description() const override;

    bool operator==(const GitOperationError& other) const { return m_case == other.m_case && m_payload == other.m_payload; }

private:
    GitOperationError(Case kind, std::string payload) : m_case(kind), m_payload(std::move(payload)) { }

    Case m_case;
    std::string m_payload;
};

} // namespace vorlix
