#include "Platform/CrashReporter/CrashReporter.h"

#include "Base/Async/Detach.h"
#include "Base/Logging/Logger.h"

#include <fmt/format.h>

#include <mutex>

namespace vorlix {

namespace {

struct ReporterState {
    std::mutex mutex;
    std::optional<CrashReporter::User> user;
};

ReporterState& state()
{
    static ReporterState instance;
    return instance;
}

const Logger& crashReporterLogger()
{
    static const Logger instance("app.vorlix.vorlix", "CrashReporter");
    return instance;
}

void record(CrashReporter::Record made)
{
    CaptureStack<CrashReporter::Capture>::shared().offer(std::move(made));
}

} // namespace

CrashReporter::Capture::Capture()
{
    CaptureStack<Capture>::shared().push(this);
}

CrashReporter::Capture::~Capture()
{
    CaptureStack<Capture>::shared().remove(this);
}

std::vector<CrashReporter::Record> CrashReporter::Capture::records() const
{
    std::lock_guard lock(m_mutex);
    return m_records;
}

void CrashReporter::Capture::append(Record record)
{
    std::lock_guard lock(m_mutex);
    m_records.push_back(std::move(record));
}

void CrashReporter::setUser(const User& user)
{
    {
        std::lock_guard lock(state().mutex);
        state().user = user;
    }
    record({ Record::Kind::setUser, user.userId });
}

void CrashReporter::clearUser()
{
    {
        std::lock_guard lock(state().mutex);
        state().user.reset();
    }
    record({ Record::Kind::clearUser, {} });
}

std::optional<CrashReporter::User> CrashReporter::currentUser()
{
    std::lock_guard lock(state().mutex);
    return state().user;
}

void CrashReporter::captureError(const std::exception_ptr& error)
{
    captureError(describeFailure(error));
}

void CrashReporter::captureError(const std::string& description)
{
    const auto user = currentUser();
    record({ Record::Kind::captureError, description });
    crashReporterLogger().error("Captured error{}: {}", user ? " for user " + user->userId : std::string(), description);
}

namespace {

std::string describeExtras(const CrashReporter::Extras& extras)
{
    std::string text;
    for (const auto& [key, value] : extras)
        text += " " + key + "=" + std::visit([](const auto& v) { return fmt::format("{}", v); }, value);
    return text;
}

} // namespace

void CrashReporter::captureError(const std::exception_ptr& error, const Extras& extras)
{
    const auto user = currentUser();
    const auto description = describeFailure(error);
    crashReporterLogger().error(
        "Captured error{}: {}{}", user ? " for user " + user->userId : std::string(), description, describeExtras(extras));
    record({ Record::Kind::captureError, description, extras });
}

void CrashReporter::captureMessage(const std::string& message, const Extras& extras)
{
    record({ Record::Kind::captureMessage, message, extras });
    crashReporterLogger().info("Captured message: {}{}", message, describeExtras(extras));
}

} // namespace vorlix
