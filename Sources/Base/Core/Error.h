#pragma once

#include <exception>
#include <string>

namespace vorlix {

// Root of every error family. A family derives from this, holds its case and payload, and
// says what went wrong twice: description() for logs and developers, displayDescription()
// for the text a user sees (the same unless the family says otherwise).
//
// Wrapping: an error that happened because of another carries it as underlying(), the one
// chain every family uses (never std::throw_with_nested, never a second pointer of its own).
// Whoever classifies a failure walks that chain, so wrapping never hides what is inside it:
// above all a stop, which isCancellation() finds at any depth.
class Error : public std::exception {
public:
    virtual std::string description() const = 0;
    virtual std::string displayDescription() const { return description(); }

    // Built from description() on first use and kept, so the pointer stays valid.
    const char* what() const noexcept override;

    // The failure this one wraps; null when it wraps none.
    const std::exception_ptr& underlying() const noexcept { return m_underlying; }

protected:
    Error() = default;
    explicit Error(std::exception_ptr underlying) : m_underlying(std::move(underlying)) { }
    void setUnderlying(std::exception_ptr underlying) { m_underlying = std::move(underlying); }

private:
    mutable std::string m_what;
    std::exception_ptr m_underlying;
};

// A failure that carries only its text; for code whose callers never branch on the case.
class GenericError : public Error {
public:
    explicit GenericError(std::string message, std::exception_ptr underlying = nullptr)
        : Error(std::move(underlying))
        , m_message(std::move(message))
    { }
    std::string description() const override { return m_message; }

private:
    std::string m_message;
};

// The outcome of work stopped through its stop token. Shown to a user as "stopped", never as
// a failure dialog, and never logged as a failure.
class CancelledError : public Error {
public:
    std::string description() const override { return "Cancelled"; }
    std::string displayDescription() const override { return "stopped"; }
};

// The exception held by `error`, when it is a std::exception (else null). The object lives as
// long as any exception_ptr to it.
const std::exception* exceptionIn(const std::exception_ptr& error) noexcept;

// The failure `error` wraps: an Error's underlying(), or the nested exception of a
// std::nested_exception (third-party code may still wrap that way). Null at the end.
std::exception_ptr underlyingOf(const std::exception& error) noexcept;

// The first link of the chain starting at `error` (itself included) that is an E, else null.
template<typename E>
const E* findInChain(const std::exception_ptr& error) noexcept
{
    // A cycle cannot form (each link is made before its wrapper), but bound the walk anyway.
    std::exception_ptr link = error;
    for (int depth = 0; link && depth < 64; ++depth) {
        const std::exception* current = exceptionIn(link);
        if (!current)
            return nullptr;
        if (const auto* found = dynamic_cast<const E*>(current))
            return found;
        link = underlyingOf(*current);
    }
    return nullptr;
}

// True when the failure is a stop: a CancelledError itself, or any error wrapping one.
bool isCancellation(const std::exception_ptr& error) noexcept;
bool isCancellation(const std::exception& error) noexcept;

} // namespace vorlix
