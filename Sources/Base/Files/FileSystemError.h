#pragma once

#include "Base/Core/Error.h"

#include <filesystem>
#include <string>

namespace vorlix {

// A failed file-system call: what was being done, to which path, and the system's reason.
class FileSystemError : public Error {
public:
    enum class Case {
        systemCallFailed, // the system refused the call; errorNumber() says why
        checkFailed, // a check of ours refused the path (a link, another user's folder, …)
    };

    FileSystemError(std::string operation, std::filesystem::path path, int errorNumber);
    FileSystemError(std::string operation, std::filesystem::path path, std::string reason);

    Case errorCase() const { return m_case; }
    const std::string& operation() const { return m_operation; }
    const std::filesystem::path& path() const { return m_path; }
    // errno of the failed call; 0 when the failure was found by a check of ours.
    int errorNumber() const { return m_errorNumber; }
    // The system's text for errorNumber(), or what our check found.
    const std::string& reason() const { return m_reason; }

    std::string description() const override;

private:
    Case m_case;
    std::string m_operation;
    std::filesystem::path m_path;
    int m_errorNumber = 0;
    std::string m_reason;
};

} // namespace vorlix
