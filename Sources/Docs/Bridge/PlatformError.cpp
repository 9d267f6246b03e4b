/*
 * Builds platform-style errors from errno values and classifies them. A file-system failure
 * becomes a Cocoa-domain error wrapping a POSIX-domain one, and isNoSuchFileError() looks at the
 * outer error alone.
 */
#include "Docs/Bridge/PlatformError.h"

#include <cerrno>
#include <system_error>
#include <utility>

namespace vorlix {

PlatformError::PlatformError(std::string domain, long code, std::map<std::string, std::string> userInfo, std::exception_ptr underlyingError)
    : Error(std::move(underlyingError))
    , m_domain(std::move(domain))
    , m_code(code)
    , m_userInfo(std::move(userInfo))
{ }

PlatformError PlatformError::fromFileSystem(int errorNumber, const std::filesystem::path& path)
{
    const std::string name = path.filename().string();
    // Stands for every errno not singled out below. ENOENT, for example, ends as code 260 with its
    // own errno kept in the POSIX error underneath.
    long code = kFileReadUnknownError;
    std::string text = "The file \u201C" + name + "\u201D couldn\u2019t be opened.";
    if (errorNumber == ENOENT) {
        code = kFileReadNoSuchFileError;
        text = "The file \u201C" + name + "\u201D couldn\u2019t be opened because there is no such file.";
    } else if (errorNumber == EACCES || errorNumber == EPERM) {
        code = kFileReadNoPermissionError;
        text = "The file \u201C" + name + "\u201D couldn\u2019t be opened because you don\u2019t have permission to view it.";
    }
    // Keeps the exact errno: EACCES and EPERM both become code 257 and differ only here.
    auto posix = std::make_exception_ptr(
        PlatformError(kPOSIXErrorDomain, errorNumber, { { kLocalizedDescriptionKey, std::generic_category().message(errorNumber) } }));
    return PlatformError(
        kCocoaErrorDomain, code, { { kFilePathKey, path.string() }, { kLocalizedDescriptionKey, text } }, std::move(posix));
}

std::string PlatformError::localizedDescription() const
{
    if (auto it = m_userInfo.find(kLocalizedDescriptionKey); it != m_userInfo.end())
        return it->second;
    // Domain "Demo" with code 5 and no description reads "(Demo error 5.)" after the generic
    // sentence.
    return "The operation couldn\u2019t be completed. (" + m_domain + " error " + std::to_string(m_code) + ".)";
}

bool isNoSuchFileError(const std::exception_ptr& error)
{
    // The cast gives null for any other exception type, which then counts as false. A bare
    // POSIX-domain ENOENT is also false, because the domain must be Cocoa's.
    const auto* platform = dynamic_cast<const PlatformError*>(exceptionIn(error));
    return platform && platform->domain() == PlatformError::kCocoaErrorDomain
        && (platform->code() == PlatformError::kFileNoSuchFileError || platform->code() == PlatformError::kFileReadNoSuchFileError);
}

} // namespace vorlix
