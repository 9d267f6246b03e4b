/*
 * Filters each message by its Qt category and level, then gives it to the newest live capture or,
 * when there is none, to Qt's logging. Loggers with the same joined name share one category from a
 * process-wide registry. Each capture has its own lock, so its records can be read while other
 * threads log.
 */
#include "Base/Logging/Logger.h"

#include "Base/Logging/CaptureStack.h"

#include <QLoggingCategory>
#include <QMessageLogger>

#include <map>
#include <memory>

namespace vorlix {

namespace {

// QLoggingCategory keeps a pointer to its name and registers itself with Qt for the life of
// the program, so each name gets one category that is never destroyed; loggers share it.
struct CategoryRegistry {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<QLoggingCategory>, std::less<>> categories;
    // Owns the text the categories point to, so an entry must outlive its category.
    std::map<std::string, std::unique_ptr<std::string>, std::less<>> names;
};

CategoryRegistry& registry()
{
    static auto* instance = new CategoryRegistry;
    return *instance;
}

const QLoggingCategory* categoryNamed(const std::string& name)
{
    CategoryRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto found = r.categories.find(name); found != r.categories.end())
        return found->second.get();
    auto& stored = r.names[name];
    stored = std::make_unique<std::string>(name);
    auto category = std::make_unique<QLoggingCategory>(stored->c_str());
    const QLoggingCategory* pointer = category.get();
    r.categories.emplace(name, std::move(category));
    return pointer;
}

} // namespace

Logger::Capture::Capture()
{
    detail::CaptureStack<Capture>::shared().push(this);
}

Logger::Capture::~Capture()
{
    // Waits for the stack's lock, so an append under way finishes before the records are
    // destroyed.
    detail::CaptureStack<Capture>::shared().remove(this);
}

std::vector<Logger::Record> Logger::Capture::records() const
{
    std::lock_guard lock(m_mutex);
    return m_records;
}

bool Logger::Capture::contains(std::string_view text) const
{
    std::lock_guard lock(m_mutex);
    for (const Record& record : m_records) {
        if (record.message.find(text) != std::string::npos)
            return true;
    }
    return false;
}

void Logger::Capture::append(Record record)
{
    std::lock_guard lock(m_mutex);
    m_records.push_back(std::move(record));
}

// The category is looked up from the two stored strings, so its member must stay declared after
// them. Only the joined name counts: ("a.b", "c") and ("a", "b.c") share "a.b.c".
Logger::Logger(std::string_view subsystem, std::string_view category)
    : m_subsystem(subsystem)
    , m_category(category)
    , m_loggingCategory(categoryNamed(m_subsystem + "." + m_category))
{ }

bool Logger::isEnabled(Level level) const
{
    switch (level) {
    case Level::Debug: return m_loggingCategory->isDebugEnabled();
    case Level::Info: return m_loggingCategory->isInfoEnabled();
    case Level::Error: return m_loggingCategory->isWarningEnabled();
    case Level::Fault: return m_loggingCategory->isCriticalEnabled();
    }
    return false;
}

void Logger::log(Level level, std::string_view message) const
{
    // Comes before the capture, so a message at a disabled level is not collected either.
    if (!isEnabled(level))
        return;
    if (detail::CaptureStack<Capture>::shared().offer(Record { m_loggingCategory->categoryName(), level, std::string(message) }))
        return;
    // Error maps to Qt's warning and fault to critical: Qt's fatal level would abort.
    const QMessageLogger output(nullptr, 0, nullptr, m_loggingCategory->categoryName());
    // The copy adds the ending null that "%s" needs. Passing the text as an argument keeps a "%"
    // in it from being read as a format.
    const QByteArray text = QByteArray(message.data(), static_cast<qsizetype>(message.size()));
    switch (level) {
    case Level::Debug: output.debug("%s", text.constData()); break;
    case Level::Info: output.info("%s", text.constData()); break;
    case Level::Error: output.warning("%s", text.constData()); break;
    case Level::Fault: output.critical("%s", text.constData()); break;
    }
}

} // namespace vorlix
