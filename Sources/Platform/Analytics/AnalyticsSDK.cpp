#include "Platform/Analytics/AnalyticsSDK.h"

#include "Base/Files/AppPaths.h"
#include "Base/Files/PrivateDirectory.h"
#include "Base/Files/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace vorlix {

AnalyticsSDK::AnalyticsSDK(Configuration configuration)
    : m_configuration(std::move(configuration))
    , m_logger("app.vorlix.vorlix", "Analytics")
{
    if (m_configuration.eventsFile.empty())
        m_configuration.eventsFile = defaultEventsFile();
}

std::filesystem::path AnalyticsSDK::defaultEventsFile()
{
    return AppPaths::caches() / "vorlix" / "analytics" / "events.jsonl";
}

void AnalyticsSDK::add(std::shared_ptr<Plugin> plugin)
{
    m_plugins.push_back(std::move(plugin));
}

void AnalyticsSDK::track(std::string eventType, JSON properties)
{
    Event event { std::move(eventType), m_userID, std::move(properties) };
    for (const PluginType stage : { PluginType::before, PluginType::enrichment }) {
        for (const auto& plugin : m_plugins) {
            if (plugin->type() == stage)
                plugin->execute(event);
        }
    }
    JSON line = JSON::object();
    line["event_type"] = event.eventType;
    line["user_id"] = event.userID ? JSON(*event.userID) : JSON(nullptr);
    line["event_properties"] = event.eventProperties.is_object() ? event.eventProperties : JSON::object();
    append(line);
}

void AnalyticsSDK::setUserId(std::optional<std::string> userID)
{
    m_userID = std::move(userID);
}

void AnalyticsSDK::identify(const Identify& identify)
{
    JSON line = JSON::object();
    line["event_type"] = "$identify";
    line["user_id"] = m_userID ? JSON(*m_userID) : JSON(nullptr);
    line["user_properties"] = JSON::object({ { "$set", identify.properties } });
    append(line);
}

void AnalyticsSDK::append(const JSON& line) const
{
    const auto& file = m_configuration.eventsFile;
    try {
        PrivateDirectory::create(file.parent_path());
    } catch (const std::exception& error) {
        m_logger.error("Cannot keep analytics events: {}", error.what());
        return;
    }
    // Created 0600 from the start; never through a link planted in our folder.
    const UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) {
        m_logger.error("Cannot open the analytics events file: {}", std::strerror(errno));
        return;
    }
    const std::string text = line.dump() + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_logger.error("Cannot write an analytics event: {}", std::strerror(errno));
            return;
        }
        written += static_cast<std::size_t>(n);
    }
}

} // namespace vorlix
