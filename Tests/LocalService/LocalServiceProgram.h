#pragma once

// The local service as scripts/run starts it: its own program on free loopback ports, a data
// folder of the test's, reached over HTTP as the app and its agents reach it.
#include "Base/JSON/JSONCodec.h"
#include "Base/Process/Process.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTcpServer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::test::serviceProgram {

namespace fs = std::filesystem;


inline constexpr const char* banner = "Vorlix local service: for trying the app on this machine; no real account";
inline constexpr const char* verifier = "a-verifier-of-the-test-that-is-long-enough-for-pkce";

inline quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no free loopback port");
    return probe.serverPort();
}

inline std::string challengeOf(const std::string& text)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

struct Reply {
    int status = 0;
    std::string body;
    std::string location;
};

// The fields of the sign-in page's form, as a browser posts them when its button is pressed.
inline std::string formOf(const std::string& page)
{
    static const QRegularExpression input(QStringLiteral("<input type=\"hidden\" name=\"([a-z_]+)\" value=\"([^\"]*)\">"));
    QUrlQuery form;
    for (auto match = input.globalMatch(QString::fromStdString(page)); match.hasNext();) {
        const auto found = match.next();
        QString value = found.captured(2);
        value.replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&lt;"), QStringLiteral("<"));
        value.replace(QStringLiteral("&gt;"), QStringLiteral(">")).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        form.addQueryItem(found.captured(1), QString::fromLatin1(QUrl::toPercentEncoding(value)));
    }
    return form.toString(QUrl::FullyEncoded).toStdString();
}

inline Process::Result git(const fs::path& folder, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), { "git", "-c", "user.name=Tester", "-c", "user.email=tester@example.com" });
    return Process::runBlocking({ .arguments = arguments, .workingDirectory = folder });
}

class LocalServiceProgram : public ::testing::Test {
protected:
    fs::path m_data = test::temporaryRoot() / "local-service";
    quint16 m_port = 0;
    quint16 m_webPort = 0;
    std::unique_ptr<Process> m_process;
    QNetworkAccessManager m_network;
    std::optional<Process::Environment> m_environment;
    // Runs the program (prlimit and its arguments, say); empty: it runs itself.
    std::vector<std::string> m_launcher;

    void TearDown() override { stop(); }

    void start(std::vector<std::string> extra = {})
    {
        // A port found free can be taken by another test before the service listens on it; the
        // service then ends at once, saying so, and starts again on other ports.
        std::string refusal;
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_port = freePort();
            m_webPort = freePort();
            std::vector<std::string> arguments { VORLIX_LOCAL_SERVICE_PATH, "--port", std::to_string(m_port), "--web-port",
                std::to_string(m_webPort), "--data", m_data.string() };
            arguments.insert(arguments.end(), extra.begin(), extra.end());
            arguments.insert(arguments.begin(), m_launcher.begin(), m_launcher.end());
            m_process = Process::start({ .arguments = arguments, .environment = m_environment });
            ASSERT_TRUE(test::spinUntil([&] { return !m_process->isRunning() || get("/").status == 200; }, std::chrono::seconds(30)))
                << "the local service did not answer";
            if (m_process->isRunning())
                return;
            refusal = test::awaitTask(m_process->result()).standardError;
            m_process.reset();
            if (refusal.find("cannot listen") == std::string::npos)
                break;
        }
        FAIL() << "the local service ended: " << refusal;
    }

    // Starts the program expecting it to refuse; what it said and its exit status.
    Process::Result refusedStart(std::vector<std::string> extra)
    {
        std::vector<std::string> arguments { VORLIX_LOCAL_SERVICE_PATH, "--port", std::to_string(freePort()), "--web-port",
            std::to_string(freePort()), "--data", m_data.string() };
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        auto process = Process::start({ .arguments = arguments, .environment = m_environment });
        return test::awaitTask(process->result());
    }

    // Stops the service; what it wrote to its standard output.
    std::string stop()
    {
        if (!m_process)
            return {};
        m_process->terminate();
        auto result = test::awaitTask(m_process->result());
        m_process.reset();
        return result.standardOutput;
    }

    // The token goes as a bearer token, or in `tokenHeader` when one is named.
    Reply send(const std::string& method, const std::string& pathAndQuery, const std::string& body = {}, const std::string& token = {},
        quint16 port = 0, const std::string& tokenHeader = {})
    {
        QNetworkRequest request(QUrl(QString::fromStdString("http://127.0.0.1:" + std::to_string(port ? port : m_port) + pathAndQuery)));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        if (!token.empty() && !tokenHeader.empty())
            request.setRawHeader(QByteArray::fromStdString(tokenHeader), QByteArray::fromStdString(token));
        else if (!token.empty())
            request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + token));
        QNetworkReply* reply = m_network.sendCustomRequest(request, QByteArray::fromStdString(method), QByteArray::fromStdString(body));
        const bool finished = test::spinUntil([&] { return reply->isFinished(); });
        Reply answer;
        if (finished) {
            answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            answer.body = reply->readAll().toStdString();
            answer.location = reply->rawHeader("Location").toStdString();
        }
        reply->deleteLater();
        return answer;
    }

    Reply get(const std::string& pathAndQuery, const std::string& token = {}) { return send("GET", pathAndQuery, {}, token); }

    // Opens the sign-in page with this query and presses its button: the page's own form, posted.
    Reply pressContinue(const std::string& query, quint16 port = 0)
    {
        const Reply page = send("GET", "/authenticate?" + query, {}, {}, port);
        if (page.status != 200)
            return page;
        return send("POST", "/authenticate/continue", formOf(page.body), {}, port);
    }

    // Through the sign-in page's button to the callback, then the hand-off: the session token.
    std::string signIn()
    {
        const Reply button = pressContinue(
            "redirect_uri=vorlix%3A%2F%2Fauth%2Fcallback&state=s1&code_challenge=" + challengeOf(verifier) + "&code_challenge_method=S256");
        EXPECT_EQ(button.status, 302);
        const QUrl callback(QString::fromStdString(button.location));
        const Reply exchanged = send("POST", "/users/handoff-codes/exchange",
            JSON({ { "code", QUrlQuery(callback).queryItemValue(QStringLiteral("code")).toStdString() }, { "code_verifier", verifier } }).dump());
        EXPECT_EQ(exchanged.status, 200) << exchanged.body;
        if (exchanged.status != 200)
            return {};
        return JSON::parse(exchanged.body).at("session_token").get<std::string>();
    }

    std::string repositoryURL(const std::string& path = "") const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/repo/sample-project" + path;
    }
};

} // namespace vorlix::test::serviceProgram
