#pragma once

#include "Base/JSON/CodingPath.h"
#include "Service/Analytics/AnalyticsFeature.h"
#include "Service/Analytics/AnalyticsProduct.h"

#include <memory>
#include <string>

namespace vorlix {

class AnalyticsSDK;

// The one way the application reports how it is used: names events "[Feature] Name", stamps
// each with the product, and keeps the signed-in user's identifier and user properties. Never
// fails. Used on the main thread. Nothing secret goes in: user identifiers, environment names
// and machine facts only, never a session token.
class Analytics {
public:
    explicit Analytics(AnalyticsProduct product);
    ~Analytics();
    Analytics(const Analytics&) = delete;
    Analytics& operator=(const Analytics&) = delete;

    AnalyticsProduct product() const { return m_product; }
    AnalyticsSDK& sdkClient() const { return *m_sdkClient; }

    // `properties`: an object, or null for none.
    void track(const std::string& eventName, JSON properties, const AnalyticsFeature& feature);

    void trackLoggedIn(const std::string& userID, const std::string& environment);
    void trackRestoredSession(const std::string& userID, const std::string& environment);
    void trackLoggedOut();
    void trackDeletedAccount();
    void trackKeepAwake(bool enabled);
    void setXcodeVersion(const std::string& version);

    // The identifier as the analytics service keys users: left-padded with "0" to five
    // characters.
    static std::string paddedUserID(const std::string& userID);

    // The project key of the analytics service (a deployment setting).
    static const char* projectKey();

private:
    void identify(const std::string& userID, const std::string& environment);
    void clearUser(const char* eventName);

    AnalyticsProduct m_product;
    std::unique_ptr<AnalyticsSDK> m_sdkClient;
};

} // namespace vorlix
