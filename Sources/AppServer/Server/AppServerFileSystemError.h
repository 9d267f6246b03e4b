#pragma once

#include "Base/Core/Error.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// Why files could not be brought into a project from the window. The texts are shown to the
// user: displayDescription() as the message, failureReason() beneath it.
class AppServerFileSystemError : public Error {
public:
    enum class Case { projectDirectoryUnavailable, importFailed };

    // One item that could not be imported, in import order.
    struct Failure {
        std::filesystem::path url;
        std::exception_ptr error;
    };

    static AppServerFileSystemError projectDirectoryUnavailable() { return AppServerFileSystemError(Case::projectDirectoryUnavailable, {}); }
    static AppServerFileSystemError importFailed(std::vector<Failure> failures)
    {
        return AppServerFileSystemError(Case::importFailed, std::move(failures));
    }

    Case errorCase() const { return m_case; }
    const std::vector<Failure>& failures() const { return m_failures; }

    std::string description() const override;
    // Each failure's own text, one per line; none for a missing project folder.
    std::optional<std::string> failureReason() const;

private:
    AppServerFileSystemError(Case kind, std::vector<Failure> failures) : m_case(kind), m_failures(std::move(failures)) { }

    Case m_case;
    std::vector<Failure> m_failures;
};

} // namespace vorlix
