/*
 * Configures an analytics SDK client, names events by feature and keeps the client's user in step
 * with the crash reporter's. Signing in or restoring a session identifies the user before
 * tracking, while signing out or deleting the account tracks before clearing, so in both cases the
 * event is tracked while the user is set. A plugin added in the constructor stamps the product on
 * events as they pass through the client.
 */
#include "Service/Analytics/Analytics.h"

#include "Platform/Analytics/AnalyticsSDK.h"
#include "Platform/CrashReporter/CrashReporter.h"
#include "Platform/Device/DeviceFacts.h"

namespace vorlix {

namespace {

// Sets "product" on every event, over whatever the caller put there.
class ProductPropertyPlugin final : public AnalyticsSDK::Plugin {
public:
    explicit ProductPropertyPlugin(std::string product) : m_product(std::move(product)) { }

    AnalyticsSDK::PluginType type() const override { return AnalyticsSDK::PluginType::enrichment; }
    void execute(AnalyticsSDK::Event& event) override
    {
        // Properties that are not an object, such as the null that the sign-in events pass, are
        // replaced by an empty object so that the key can be set.
        if (!event.eventProperties.is_object())
            event.eventProperties = JSON::object();
        event.eventProperties["product"] = m_product;
    }

private:
    std::string m_product;
};

} // namespace

const char* Analytics::projectKey()
{
#ifdef VORLIX_ANALYTICS_PROJECT_KEY
    return VORLIX_ANALYTICS_PROJECT_KEY;
#else
    return "00000000000000000000000000000000";
#endif
}

Analytics::Analytics(AnalyticsProduct product) : m_product(product)
{
    AnalyticsSDK::Configuration configuration;
    configuration.apiKey = projectKey();
    configuration.flushQueueSize = 30;
    // Durations here are in milliseconds: 30'000 is 30 seconds, and the 300'000 between sessions
    // is five minutes.
    configuration.flushInterval = std::chrono::milliseconds(30'000);
    configuration.flushMaxRetries = 6;
    configuration.flushEventsOnClose = true;
    configuration.minTimeBetweenSessions = std::chrono::milliseconds(300'000);
    configuration.identifyBatchInterval = std::chrono::milliseconds(30'000);
    configuration.autocapture = static_cast<unsigned>(AnalyticsSDK::Autocapture::sessions)
        | static_cast<unsigned>(AnalyticsSDK::Autocapture::appLifecycles);
    configuration.logLevel = 2;
    m_sdkClient = std::make_unique<AnalyticsSDK>(std::move(configuration));
    // Added before the constructor returns, so no event can be tracked through this object without
    // the product.
    m_sdkClient->add(std::make_shared<ProductPropertyPlugin>(std::string(rawValue(product))));
}

// Defined here because std::unique_ptr needs the complete AnalyticsSDK type to delete it, and the
// header only forward-declares it.
Analytics::~Analytics() = default;

void Analytics::track(const std::string& eventName, JSON properties, const AnalyticsFeature& feature)
{
    m_sdkClient->track(feature.eventType(eventName), std::move(properties));
}

std::string Analytics::paddedUserID(const std::string& userID)
{
    if (userID.size() >= 5)
        return userID;
    // "42" becomes "00042" and an empty identifier "00000". The check above keeps the unsigned
    // subtraction from wrapping.
    return std::string(5 - userID.size(), '0') + userID;
}

void Analytics::identify(const std::string& userID, const std::string& environment)
{
    m_sdkClient->setUserId(paddedUserID(userID));
    // The crash reporter gets the identifier unpadded: user "42" is "42" there but "00042" in
    // analytics.
    CrashReporter::setUser(CrashReporter::User { userID });
    const DeviceFacts device = DeviceFacts::current();
    AnalyticsSDK::Identify update;
    update.set("environment", environment);
    // An unknown model is left out of the update rather than sent as an empty value.
    if (device.model)
        update.set("device_model", *device.model);
    update.set("device_memory_gb", device.memoryGB);
    m_sdkClient->identify(update);
}

void Analytics::trackLoggedIn(const std::string& userID, const std::string& environment)
{
    identify(userID, environment);
    track("Logged In", nullptr, AnalyticsFeature::authentication);
}

void Analytics::trackRestoredSession(const std::string& userID, const std::string& environment)
{
    identify(userID, environment);
    track("Restored Session", nullptr, AnalyticsFeature::authentication);
}

void Analytics::clearUser(const char* eventName)
{
    // The event still carries the user that is being cleared.
    track(eventName, nullptr, AnalyticsFeature::authentication);
    m_sdkClient->setUserId(std::nullopt);
    CrashReporter::clearUser();
}

void Analytics::trackLoggedOut()
{
    clearUser("Logged Out");
}

void Analytics::trackDeletedAccount()
{
    clearUser("Deleted Account");
}

void Analytics::trackKeepAwake(bool enabled)
{
    // The setting is recorded twice: as a property of the user, and as an event of type "[Remote]
    // Keep Awake Set" for each call.
    m_sdkClient->identify(AnalyticsSDK::Identify().set("keep_awake_enabled", enabled));
    track("Keep Awake Set", JSON::object({ { "enabled", enabled } }), AnalyticsFeature("Remote"));
}

void Analytics::setXcodeVersion(const std::string& version)
{
    // Changes only the user property; no event is tracked.
    m_sdkClient->identify(AnalyticsSDK::Identify().set("xcode_version", version));
}

} // namespace vorlix
