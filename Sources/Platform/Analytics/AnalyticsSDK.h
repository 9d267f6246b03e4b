#pragma once

#include "Base/JSON/CodingPath.h"
#include "Base/Logging/Logger.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// The product-analytics client the application reports through. Linux builds have no vendor
// SDK, so this one keeps the same calls and writes what would be uploaded to a local JSON
// Lines file instead: one line per event and per user-property update, appended as it is
// made. Nothing leaves the machine. The file holds the user's identifier and usage, so it is
// readable by this user only, in a folder only this user may enter.
class AnalyticsSDK {
public:
    enum class Autocapture : unsigned {
        none = 0,
        sessions = 1 << 0,
        appLifecycles = 1 << 1,
    };

    // The vendor's settings, kept as given. The stand-in writes every call at once, so the
    // batching, retry and session values only describe what an uploader would do.
    struct Configuration {
        std::string apiKey;
        int flushQueueSize = 30;
        std::chrono::milliseconds flushInterval { 30'000 };
        int flushMaxRetries = 6;
        bool flushEventsOnClose = true;
        std::chrono::milliseconds minTimeBetweenSessions { 300'000 };
        std::chrono::milliseconds identifyBatchInterval { 30'000 };
        unsigned autocapture = static_cast<unsigned>(Autocapture::sessions) | static_cast<unsigned>(Autocapture::appLifecycles);
        int logLevel = 2;
        // Where the lines go; defaultEventsFile() when empty.
        std::filesystem::path eventsFile;
    };

    struct Event {
        std::string eventType;
        std::optional<std::string> userID;
        // An object, or null when the event has no properties.
        JSON eventProperties;
    };

    enum class PluginType { before, enrichment, destination };

    // Rewrites every event before it is written.
    class Plugin {
    public:
        virtual ~Plugin() = default;
        virtual PluginType type() const = 0;
        virtual void execute(Event& event) = 0;
    };

    // One user-property update.
    struct Identify {
        JSON properties = JSON::object();
        Identify& set(const std::string& key, JSON value)
        {
            properties[key] = std::move(value);
            return *this;
        }
    };

    explicit AnalyticsSDK(Configuration configuration);

    const Configuration& configuration() const { return m_configuration; }
    const std::filesystem::path& eventsFile() const { return m_configuration.eventsFile; }

    void add(std::shared_ptr<Plugin> plugin);
    // `properties`: an object, or null for none.
    void track(std::string eventType, JSON properties = nullptr);
    void setUserId(std::optional<std::string> userID);
    const std::optional<std::string>& userId() const { return m_userID; }
    void identify(const Identify& identify);

    // "analytics/events.jsonl" in the application's folder of the caches folder.
    static std::filesystem::path defaultEventsFile();

private:
    void append(const JSON& line) const;

    Configuration m_configuration;
    std::vector<std::shared_ptr<Plugin>> m_plugins;
    std::optional<std::string> m_userID;
    Logger m_logger;
};

} // namespace vorlix
