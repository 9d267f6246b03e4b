/*
 * Gives errors their cached what() text and steps from one failure to the one it wraps.
 * exceptionIn() and underlyingOf() are the two halves of each step in findInChain(), on which the
 * cancellation checks rest.
 */
#include "Base/Core/Error.h"

namespace vorlix {

const char* Error::what() const noexcept
{
    // description() may throw, and an exception leaving a noexcept function ends the program, so a
    // literal stands in.
    try {
        if (m_what.empty())
            m_what = description();
        return m_what.c_str();
    } catch (...) {
        return "vorlix::Error";
    }
}

const std::exception* exceptionIn(const std::exception_ptr& error) noexcept
{
    if (!error)
        return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // Caught by reference: this is the object the exception_ptr keeps alive.
        return &e;
    } catch (...) {
        return nullptr;
    }
}

std::exception_ptr underlyingOf(const std::exception& error) noexcept
{
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return own->underlying();
    if (const auto* nested = dynamic_cast<const std::nested_exception*>(&error))
        return nested->nested_ptr();
    return nullptr;
}

bool isCancellation(const std::exception_ptr& error) noexcept
{
    return findInChain<CancelledError>(error) != nullptr;
}

bool isCancellation(const std::exception& error) noexcept
{
    // Only a reference is at hand for the first link, so it is tested directly before the chain
    // walk.
    if (dynamic_cast<const CancelledError*>(&error))
        return true;
    return isCancellation(underlyingOf(error));
}

} // namespace vorlix
