#pragma once

#include <exception>
#include <string>

namespace vorlix {

// Root of every error family. A family derives from this, holds its case and payload, and
// says what went wrong twice: description() for logs and developers, displayDescription()
// for the text a user sees (the same unless the family says otherwise).
class Error : public std::exception {
public:
    virtual std::string description() const = 0;
    virtual std::string displayDescription() const { return description(); }

    // Built from description() on first use and kept, so the pointer stays valid.
    const char* what() const noexcept override;

private:
    mutable std::string m_what;
};

// A failure that carries only its text; for code whose callers never branch on the case.
class GenericError : public Error {
public:
    explicit GenericError(std::string message) : m_message(std::move(message)) {}
    std::string description() const override { return m_message; }

private:
    std::string m_message;
};

// The outcome of work stopped through its stop token. Shown to a user as "stopped", never as
// a failure dialog.
class CancelledError : public Error {
public:
    std::string description() const override { return "Cancelled"; }
    std::string displayDescription() const override { return "stopped"; }
};

} // namespace vorlix
