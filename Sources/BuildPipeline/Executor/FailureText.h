#pragma once

#include <exception>
#include <filesystem>
#include <string>

namespace vorlix {

// The text of a failure inside the distribution operations, as their errors quote it: the
// system's reason for a file-system failure (the path is said by the caller's own words),
// else the failure's description.
inline std::string failureText(const std::exception& error)
{
    if (const auto* system = dynamic_cast<const std::filesystem::filesystem_error*>(&error))
        return system->code().message();
    return error.what();
}

inline std::string failureText(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failureText(failure);
    } catch (...) {
    }
    return "unknown error";
}

} // namespace vorlix
