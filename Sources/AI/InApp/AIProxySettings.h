#pragma once

#include <QUrl>

#include <optional>
#include <string>

namespace vorlix {

// Where the in-app agent reaches the messages API: the API proxy service's URL (requests go to
// its "/v1/messages" and "/v1/messages/count_tokens") and the partial client key it is sent
// with. Both are settings of a deployment, never built into the program; the key is never
// logged.
struct AIProxySettings {
    QUrl serviceURL;
    std::string partialKey;

    bool operator==(const AIProxySettings&) const = default;

    // The product's own application identifier, which selects the second pair.
    static constexpr const char* productBundleIdentifier = "app.vorlix.vorlix";

    // The pair for the running application: `second` when its identifier is the product's
    // own, `first` otherwise (also when it has none).
    static AIProxySettings select(const std::optional<std::string>& bundleIdentifier, AIProxySettings first, AIProxySettings second);

    // The two pairs a deployment supplies through the environment: VORLIX_AI_PROXY_URL and
    // VORLIX_AI_PROXY_KEY (first), VORLIX_APP_AI_PROXY_URL and VORLIX_APP_AI_PROXY_KEY (second),
    // selected as select() does. An unset variable leaves its field empty, and the agent's
    // requests then fail with a message saying so.
    static AIProxySettings fromEnvironment(const std::optional<std::string>& bundleIdentifier);
};

} // namespace vorlix
