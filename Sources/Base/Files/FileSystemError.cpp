/*
 * Builds the two kinds of failure and their message; the system's text is fetched at construction,
 * so it stays fixed whatever errno becomes later.
 */
#include "Base/Files/FileSystemError.h"

#include <cstring>

namespace vorlix {

FileSystemError::FileSystemError(std::string operation, std::filesystem::path path, int errorNumber)
    : m_case(Case::systemCallFailed)
    , m_operation(std::move(operation))
    , m_path(std::move(path))
    , m_errorNumber(errorNumber)
    , m_reason(std::strerror(errorNumber))
{ }

FileSystemError::FileSystemError(std::string operation, std::filesystem::path path, std::string reason)
    : m_case(Case::checkFailed)
    , m_operation(std::move(operation))
    , m_path(std::move(path))
    , m_reason(std::move(reason))
{ }

std::string FileSystemError::description() const
{
    // The operation has to read on from "Could not", as "create the folder" does.
    return "Could not " + m_operation + " \"" + m_path.string() + "\": " + m_reason;
}

} // namespace vorlix
