#pragma once

// Shared by the endpoint tests that run against the in-process HTTP server: each case names
// one call, what it must send and the scripted answer, and checks what the call made of it.

#include "Service/Transport/APIClient.h"
#include "Net/HTTP/URLSessionHTTPClient.h"
#include "Service/Transport/VorlixClientError.h"
#include "Foundation/Platforms/BundleInfo.h"

#include "Support/AwaitTask.h"
#include "Support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// ASSERT_* returns from the function, which a coroutine cannot do: these end the coroutine.
#define CO_ASSERT_TRUE(condition)                                                                                                          \
    if (!(condition)) {                                                                                                                    \
        ADD_FAILURE() << "expected: " #condition;                                                                                          \
        co_return;                                                                                                                         \
    }
#define CO_ASSERT_EQ(actual, expected)                                                                                                     \
    if (!((actual) == (expected))) {                                                                                                       \
        EXPECT_EQ(actual, expected);                                                                                                       \
        co_return;                                                                                                                         \
    }

namespace vorlix::test {

inline constexpr const char* sessionToken = "session-token-7f3a";

struct Clients {
    std::shared_ptr<URLSessionHTTPClient> http = std::make_shared<URLSessionHTTPClient>();
    VorlixClientEnvironment environment;

    explicit Clients(const HttpTestServer& server) : environment(VorlixClientEnvironment::makeLocal(server.port())) { }

    APIClient anonymous() const { return APIClient(http, environment); }
    AuthenticatedAPIClient authenticated() const { return AuthenticatedAPIClient(http, sessionToken, environment); }
};

using EndpointCall = std::function<Task<>(const Clients&)>;

struct EndpointCase {
    std::string name;
    // Makes the call and checks its result.
    EndpointCall call;
    std::string method;
    // The path below the API base, as it must arrive (still percent-encoded).
    std::string target;
    // The exact body; none for calls that send no body.
    std::optional<std::string> body;
    HttpResponse answer = HttpResponse::json(200, "{}");
    // Whether a token goes along; only the anonymous sign-in calls go without.
    bool authenticated = true;
    // The token that goes along, when not the session's own.
    std::string token = sessionToken;
};

// One call against an answer it must fail on.
struct FailureCase {
    std::string name;
    EndpointCall call;
    HttpResponse answer;
    // The error it must fail with; absent: the answer must fail to decode.
    std::optional<VorlixClientError> expected = std::nullopt;
};

class EndpointsIntegration : public ::testing::Test {
protected:
    BundleInfo::Override m_bundle { BundleInfo { "app.vorlix.vorlix", "1.4.2", "42" } };

    // Each case on a server of its own: one request, checked field by field.
    static void run(const std::vector<EndpointCase>& cases)
    {
        for (const EndpointCase& c : cases) {
            SCOPED_TRACE(c.name);
            HttpTestServer server;
            Clients clients(server);
            server.enqueue(c.answer);
            try {
                awaitTask(c.call(clients));
            } catch (const Error& error) {
                ADD_FAILURE() << "failed: " << error.description();
            }
            ASSERT_EQ(server.requestCount(), 1u);
            const HttpRequest& request = server.request(0);
            EXPECT_EQ(request.method, c.method);
            EXPECT_EQ(request.target, "/" + c.target);
            EXPECT_EQ(request.body, c.body.value_or(""));
            EXPECT_EQ(request.header("Content-Type"), "application/json");
            EXPECT_EQ(request.header("X-Vorlix-Version"), "1.4.2");
            EXPECT_EQ(request.header("X-Vorlix-Build"), "42");
            if (c.authenticated)
                EXPECT_EQ(request.header("Authorization"), "Bearer " + c.token);
            else
                EXPECT_FALSE(request.header("Authorization"));
        }
    }

    // The service error one call fails with against one scripted answer, and how many requests
    // reached the server.
    static std::pair<VorlixClientError, std::size_t> failureOf(const EndpointCall& call, HttpResponse answer)
    {
        HttpTestServer server;
        Clients clients(server);
        server.enqueue(std::move(answer));
        try {
            awaitTask(call(clients));
        } catch (const VorlixClientError& error) {
            return { error, server.requestCount() };
        }
        ADD_FAILURE() << "the call succeeded";
        return { VorlixClientError::unknownResponseCode(), server.requestCount() };
    }

    static void runFailures(const std::vector<FailureCase>& cases)
    {
        for (const FailureCase& c : cases) {
            const auto error = failureOf(c.call, c.answer).first;
            if (c.expected)
                EXPECT_EQ(error, *c.expected) << c.name << ": " << error.description();
            else
                EXPECT_EQ(error.errorCase(), VorlixClientError::Case::decoding) << c.name << ": " << error.description();
        }
    }
};

} // namespace vorlix::test
