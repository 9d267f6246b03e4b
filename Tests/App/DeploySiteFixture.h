#pragma once

// The App Store Connect web site as a loopback server: its session API with the sign-in's
// cookie, key creation, the private key's download and the issuer lookup, each scriptable.
#include "App/Deploy/AppStoreConnectSite.h"
#include "App/Deploy/IrisAPIClient.h"
#include "Base/Async/Clock.h"
#include "Base/Core/Data.h"
#include "Support/AwaitTask.h"
#include "Support/HttpTestServer.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace vorlix::test {

inline const std::string samplePrivateKey = "-----BEGIN PRIVATE KEY-----\nMIGTAgEAMBMG\n-----END PRIVATE KEY-----\n";

class FakeAppStoreConnectSite {
public:
    FakeAppStoreConnectSite()
    {
        server.setHandler([this](const HttpRequest& request) { return answer(request); });
    }

    HttpTestServer server;
    AppStoreConnectSite::Override site { server.url("/") };
    // Answers in order for each step; when a queue runs dry the step's usual answer is given.
    std::deque<HttpResponse> sessionAnswers, createAnswers, downloadAnswers, issuerAnswers;
    bool sendsCSRF = true;
    // The site's web pages, asked first; none answers what the session API does.
    std::function<std::optional<HttpResponse>(const HttpRequest&)> pages;

    std::vector<HttpRequest> requestsTo(const std::string& prefix) const
    {
        std::vector<HttpRequest> found;
        for (const auto& request : server.requests())
            if (request.path.starts_with(prefix))
                found.push_back(request);
        return found;
    }

    static std::string keyBody(std::optional<std::string> privateKey)
    {
        const Data bytes = privateKey ? Data(privateKey->begin(), privateKey->end()) : Data {};
        const std::string value = privateKey ? "\"" + base64Encode(bytes) + "\"" : "null";
        return R"({"data":{"id":"KEY1234567","attributes":{"privateKey":)" + value + "}}}";
    }

private:
    static HttpResponse next(std::deque<HttpResponse>& queue, HttpResponse fallback)
    {
        if (queue.empty())
            return fallback;
        HttpResponse response = std::move(queue.front());
        queue.pop_front();
        return response;
    }

    HttpResponse answer(const HttpRequest& request)
    {
        if (pages) {
            if (auto page = pages(request))
                return std::move(*page);
        }
        if (request.path == "/olympus/v1/session") {
            if (request.header("Cookie").value_or("").find("myacinfo=") == std::string::npos)
                return HttpResponse::json(401, "{}");
            HttpResponse fallback = HttpResponse::json(200, R"({"user":{}})");
            if (sendsCSRF)
                fallback.withHeader("csrf", "C1").withHeader("csrf_ts", "T1");
            return next(sessionAnswers, std::move(fallback));
        }
        if (request.path == "/iris/v1/apiKeys" && request.method == "POST")
            return next(createAnswers, HttpResponse::json(201, R"({"data":{"id":"KEY1234567","type":"apiKeys"}})"));
        if (request.path == "/iris/v1/apiKeys/KEY1234567/provider")
            return next(issuerAnswers, HttpResponse::json(200, R"({"data":{"id":"69a6de70-aaaa-47e3-e053-5b8c7c11a4d1"}})"));
        if (request.path == "/iris/v1/apiKeys/KEY1234567")
            return next(downloadAnswers, HttpResponse::json(200, keyBody(samplePrivateKey)));
        return HttpResponse::json(404, R"({"errors":[{"detail":"The specified resource does not exist"}]})");
    }
};

inline std::vector<WebCookie> signedInCookies()
{
    return {
        { "myacinfo", "SESSION", "127.0.0.1", "/", false },
        { "dqsid", "D", "127.0.0.1", "/", false },
        { "elsewhere", "X", "idmsa.example", "/", false },
    };
}

// Runs a task on a manual clock, moving the clock on whenever the task sleeps, until it ends.
template<typename T>
struct TimedOutcome {
    std::optional<T> value;
    std::exception_ptr error;
    Clock::Duration waited {};
};

template<typename T>
TimedOutcome<T> runOnManualClock(ManualClock& clock, Task<T> task)
{
    auto outcome = std::make_shared<TimedOutcome<T>>();
    auto done = std::make_shared<bool>(false);
    auto drive = [](std::shared_ptr<TimedOutcome<T>> out, std::shared_ptr<bool> finished, Task<T> work) -> Task<> {
        try {
            out->value.emplace(co_await std::move(work));
        } catch (...) {
            out->error = std::current_exception();
        }
        *finished = true;
    };
    auto driver = drive(outcome, done, std::move(task));
    const auto start = clock.continuousNow();
    spinUntil(
        [&] {
            if (!*done && clock.pendingAlarmCount() > 0)
                clock.advance(std::chrono::seconds(1));
            return *done;
        },
        std::chrono::seconds(30));
    outcome->waited = clock.continuousNow() - start;
    EXPECT_TRUE(*done) << "the call did not end";
    return std::move(*outcome);
}

inline std::string failureText(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.displayDescription();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace vorlix::test
