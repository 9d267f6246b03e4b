#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

class QLoggingCategory;

namespace vorlix {

namespace detail {
template<typename Capture>
class CaptureStack;
}

// A logger per (subsystem, category), made once per type. Messages go to Qt's logging under
// the category "<subsystem>.<category>", so QT_LOGGING_RULES can filter them. Never pass a
// secret: wrap it in redacted() (Base/Logging/Redaction.h) first.
class Logger {
public:
    enum class Level { Debug, Info, Error, Fault };

    struct Record {
        std::string category; // "<subsystem>.<category>"
        Level level;
        std::string message;

        bool operator==(const Record&) const = default;
    };

    // For as long as it lives, every message any logger emits is collected here instead of
    // being written (tests use it to check what was logged, and that no secret was). Captures
    // nest; the newest one collects.
    class Capture {
    public:
        Capture();
        ~Capture();
        Capture(const Capture&) = delete;
        Capture& operator=(const Capture&) = delete;

        std::vector<Record> records() const;
        // True when any captured message contains the text.
        bool contains(std::string_view text) const;

    private:
        friend class detail::CaptureStack<Capture>;
        void append(Record record);

        mutable std::mutex m_mutex;
        std::vector<Record> m_records;
    };

    Logger(std::string_view subsystem, std::string_view category);

    const std::string& subsystem() const { return m_subsystem; }
    const std::string& category() const { return m_category; }
    const QLoggingCategory& loggingCategory() const { return *m_loggingCategory; }

    bool isEnabled(Level level) const;
    void log(Level level, std::string_view message) const;

    template<typename... Args>
    void debug(fmt::format_string<Args...> format, Args&&... args) const
    {
        logFormatted(Level::Debug, format, std::forward<Args>(args)...);
    }
    template<typename... Args>
    void info(fmt::format_string<Args...> format, Args&&... args) const
    {
        logFormatted(Level::Info, format, std::forward<Args>(args)...);
    }
    template<typename... Args>
    void error(fmt::format_string<Args...> format, Args&&... args) const
    {
        logFormatted(Level::Error, format, std::forward<Args>(args)...);
    }
    template<typename... Args>
    void fault(fmt::format_string<Args...> format, Args&&... args) const
    {
        logFormatted(Level::Fault, format, std::forward<Args>(args)...);
    }

private:
    template<typename... Args>
    void logFormatted(Level level, fmt::format_string<Args...> format, Args&&... args) const
    {
        // Formatting is skipped for disabled levels: debug messages cost nothing in the field.
        if (isEnabled(level))
            log(level, fmt::format(format, std::forward<Args>(args)...));
    }

    std::string m_subsystem;
    std::string m_category;
    const QLoggingCategory* m_loggingCategory;
};

} // namespace vorlix
