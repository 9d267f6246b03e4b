#pragma once

#include "Base/Logging/CaptureStack.h"

#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// The crash reporter the application hands its user and unexpected errors to. Linux builds
// have no reporting service: the user is kept for the log lines, and a captured error is
// logged at error level (category "CrashReporter") and kept in memory for whoever listens
// through a Capture. Safe to call from any thread.
class CrashReporter {
public:
    struct User {
        std::string userId;
        bool operator==(const User&) const = default;
    };

    // A value reported beside a message, under its key.
    using Extra = std::variant<std::string, std::int64_t>;
    using Extras = std::map<std::string, Extra>;

    // What happened, in order, as a Capture sees it.
    struct Record {
        enum class Kind { setUser, clearUser, captureError, captureMessage };
        Kind kind;
        // The user's identifier for setUser, the error's description for captureError, the
        // message for captureMessage.
        std::string text;
        // The values set for this one report (captureMessage).
        Extras extras {};
        bool operator==(const Record&) const = default;
    };

    static void setUser(const User& user);
    static void clearUser();
    static std::optional<User> currentUser();
    static void captureError(const std::exception_ptr& error);
    static void captureError(const std::string& description);
    static void captureError(const std::exception_ptr& error, const Extras& extras);
    // A report that is no error of ours but worth knowing about (an agent's own error text, an
    // inactivity checkpoint), with values of its own that no later report carries.
    static void captureMessage(const std::string& message, const Extras& extras = {});

    // Collects every record made while it lives (tests); captures nest, the newest collects.
    class Capture {
    public:
        Capture();
        ~Capture();
        Capture(const Capture&) = delete;
        Capture& operator=(const Capture&) = delete;

        std::vector<Record> records() const;

    private:
        friend CaptureStack<Capture>;
        void append(Record record);

        mutable std::mutex m_mutex;
        std::vector<Record> m_records;
    };
};

} // namespace vorlix
