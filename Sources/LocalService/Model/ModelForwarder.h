#pragma once

#include "Base/Async/TaskHandle.h"
#include "Net/HTTP/URLSessionHTTPClient.h"
#include "Net/HTTPServer/HTTPServerMessages.h"

#include <QUrl>

#include <list>
#include <memory>
#include <optional>
#include <string>

namespace vorlix {

// Sends the agents' model requests on to a real provider instead of the script: the body, the
// path below the provider's URL, the query and the agent's own headers go unchanged, and the
// answer comes back as it arrives, streamed answers included. Only the credentials change: the
// account's session token never leaves this machine, and the provider's key, read from the
// environment, goes in the provider's own header.
class ModelForwarder {
public:
    enum class API { messages, responses };

    struct Provider {
        // Requests to ".../v1/messages" go to this URL followed by "v1/messages".
        QUrl baseURL;
        std::string key;
    };

    // The key of each API is read from its variable; messages keys go in "x-api-key", responses
    // keys as a bearer token.
    static constexpr const char* messagesKeyVariable = "ANTHROPIC_API_KEY";
    static constexpr const char* responsesKeyVariable = "OPENAI_API_KEY";

    ModelForwarder() = default;
    ~ModelForwarder();
    ModelForwarder(const ModelForwarder&) = delete;
    ModelForwarder& operator=(const ModelForwarder&) = delete;

    void setProvider(API api, Provider provider);
    bool forwards(API api) const;

    // `request.path` is below the service's prefix ("/v1/messages"). The writer gets the
    // provider's status, its content type and the body as it arrives; a provider that cannot be
    // reached is answered 502 in the provider's error shape.
    void forward(API api, HTTPServerRequest request, std::shared_ptr<HTTPResponseWriter> writer);

    // The path as the provider reads it ("." and ".." resolved, also when percent-encoded), or
    // none when it climbs above the provider's URL or holds a slash in disguise.
    static std::optional<std::string> pathBelowProvider(const std::string& path);

private:
    std::optional<Provider> m_messages;
    std::optional<Provider> m_responses;
    std::unique_ptr<URLSessionHTTPClient> m_client;
    std::list<TaskHandle> m_forwards;
};

} // namespace vorlix
