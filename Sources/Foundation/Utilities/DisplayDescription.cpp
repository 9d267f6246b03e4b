#include "Foundation/Utilities/DisplayDescription.h"

#include "Base/Core/Error.h"

#include <optional>

namespace vorlix {

namespace {

std::optional<std::string> underlyingText(const std::exception& error)
{
    const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
    if (!nested || !nested->nested_ptr())
        return std::nullopt;
    try {
        std::rethrow_exception(nested->nested_ptr());
    } catch (const Error& underlying) {
        return underlying.displayDescription();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

std::string displayDescription(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return own->displayDescription();
    if (auto underlying = underlyingText(error))
        return *underlying;
    return error.what();
}

std::string displayDescription(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return displayDescription(e);
    } catch (...) {
        return "Unknown error";
    }
}

bool isUnexpectedError(const std::exception& error)
{
    if (dynamic_cast<const CancelledError*>(&error))
        return false;
    if (const auto* loading = dynamic_cast<const URLLoadingErrorCode*>(&error)) {
        const int code = loading->urlErrorCode();
        return code != -999 && code != -1005 && code != -1009;
    }
    return true;
}

bool isUnexpectedError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isUnexpectedError(e);
    } catch (...) {
        return true;
    }
}

} // namespace vorlix
