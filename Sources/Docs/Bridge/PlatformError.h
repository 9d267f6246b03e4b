#pragma once

#include "Base/Core/Error.h"

#include <filesystem>
#include <map>
#include <string>

namespace vorlix {

// The platform's error value (domain, code, user-info texts) as the private frameworks and
// the file manager hand it out. Bridge code passes these on unchanged or as the underlying
// error of a BridgeError, so callers can still test domain and code.
class PlatformError : public Error {
public:
    // One case: which failure it is, the pair of domain() and code() says.
    enum class Case { domainAndCode };

    static constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";
    static constexpr const char* kFilePathKey = "NSFilePath";
    static constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
    static constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";
    // File-system codes of the Cocoa domain.
    static constexpr long kFileNoSuchFileError = 4;
    static constexpr long kFileReadUnknownError = 256;
    static constexpr long kFileReadNoPermissionError = 257;
    static constexpr long kFileReadNoSuchFileError = 260;

    PlatformError(
        std::string domain, long code, std::map<std::string, std::string> userInfo = {}, std::exception_ptr underlyingError = nullptr);

    // A failed file-system call on `path`, in the form the file manager reports it: the Cocoa
    // code for the errno, with the POSIX error underneath.
    static PlatformError fromFileSystem(int errorNumber, const std::filesystem::path& path);

    Case errorCase() const { return Case::domainAndCode; }
    const std::string& domain() const { return m_domain; }
    long code() const { return m_code; }
    const std::map<std::string, std::string>& userInfo() const { return m_userInfo; }

    // The user-info description when there is one, else the platform's generic sentence.
    std::string localizedDescription() const;
    std::string description() const override { return localizedDescription(); }

private:
    std::string m_domain;
    long m_code;
    std::map<std::string, std::string> m_userInfo;
};

// True for the Cocoa domain's two "no such file" codes (4 and 260), and nothing else.
bool isNoSuchFileError(const std::exception_ptr& error);

} // namespace vorlix
