#include "StandIns/XcodeTools/Asc.h"

#include "Base/Async/Task.h"
#include "Base/Core/Crypto.h"
#include "Base/Files/AppPaths.h"
#include "Base/JSON/JSONCoding.h"
#include "Base/Text/DecimalInteger.h"
#include "Net/HTTP/URLSessionHTTPClient.h"
#include "StandIns/XcodeTools/FaultPlan.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

namespace vorlix {

namespace fs = std::filesystem;

namespace {

constexpr int usageStatus = 64;
constexpr int failureStatus = 1;

struct AscSettings {
    std::string appStoreConnectURL;
    std::vector<ToolFault> faults;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("appStoreConnectURL", &AscSettings::appStoreConnectURL),
            jsonField("faults", &AscSettings::faults, JSONField::Defaulted),
        };
    }
};

struct APIKey {
    std::string keyID;
    std::string issuerID;
    std::string privateKey;
};

// What one command asks of App Store Connect, known before anything is sent.
struct Command {
    std::string name;
    std::map<std::string, std::string> options;
};

int fail(const std::string& text, int status = failureStatus)
{
    const std::string line = "Error: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return status;
}

std::string environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::optional<std::string> readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// "--name value" pairs after the two command words; every option takes one value and may
// appear once.
std::optional<Command> parseCommand(const std::vector<std::string>& arguments, std::string& problem)
{
    if (arguments.size() < 2 || arguments[0] != "builds") {
        problem = "unknown command; expected \"builds next-build-number\" or \"builds upload\"";
        return std::nullopt;
    }
    Command command { arguments[1], {} };
    for (std::size_t i = 2; i < arguments.size(); i += 2) {
        const std::string& name = arguments[i];
        if (!name.starts_with("--") || i + 1 >= arguments.size()) {
            problem = "expected an option and its value at \"" + name + "\"";
            return std::nullopt;
        }
        if (!command.options.emplace(name.substr(2), arguments[i + 1]).second) {
            problem = "option " + name + " given twice";
            return std::nullopt;
        }
    }
    return command;
}

bool hasExactly(const Command& command, std::initializer_list<const char*> names)
{
    if (command.options.size() != names.size())
        return false;
    for (const char* name : names) {
        if (!command.options.contains(name))
            return false;
    }
    return true;
}

// Stands in for the signed web token of the real API: it names the key and the issuer and
// proves knowledge of the key by a digest, so the private key itself is never sent.
std::string bearerToken(const APIKey& key)
{
    return key.issuerID + ":" + key.keyID + ":" + sha256Hex(key.privateKey);
}

QUrl endpoint(const std::string& base, const std::string& path, const QUrlQuery& query = {})
{
    QUrl url(QString::fromStdString(base + path));
    url.setQuery(query);
    return url;
}

std::string answerDetail(const HTTPResponse& response)
{
    const std::string body(response.body.begin(), response.body.end());
    try {
        const JSON json = JSONDecoder::parse(body);
        const auto& detail = json.at("errors").at(0).at("detail");
        if (detail.is_string())
            return detail.get<std::string>();
    } catch (const std::exception&) { }
    return body.substr(0, 200);
}

Task<HTTPResponse> send(HTTPRequest request, APIKey key)
{
    request.headerFields["Authorization"] = "Bearer " + bearerToken(key);
    URLSessionHTTPClient client;
    auto response = co_await client.send(std::move(request));
    if (response.statusCode < 200 || response.statusCode >= 300)
        throw GenericError("App Store Connect answered " + std::to_string(response.statusCode) + ": " + answerDetail(response));
    co_return response;
}

Task<int> nextBuildNumber(Command command, APIKey key, std::string base)
{
    QUrlQuery query;
    query.addQueryItem("filter[app]", QString::fromStdString(command.options.at("app")));
    query.addQueryItem("filter[preReleaseVersion.version]", QString::fromStdString(command.options.at("version")));
    query.addQueryItem("filter[preReleaseVersion.platform]", QString::fromStdString(command.options.at("platform")));
    query.addQueryItem("sort", "-version");
    query.addQueryItem("limit", "1");
    HTTPRequest request;
    request.method = "GET";
    request.url = endpoint(base, "/v1/builds", query);
    const auto response = co_await send(std::move(request), key);
    const JSON answer = JSONDecoder::parse(std::string(response.body.begin(), response.body.end()));
    std::int64_t next = 1;
    if (answer.contains("data") && answer["data"].is_array() && !answer["data"].empty()) {
        const JSON& latest = answer["data"][0];
        const auto version = latest.contains("attributes") ? latest["attributes"].value("version", std::string()) : std::string();
        const auto number = parseDecimalInteger(version);
        if (!number)
            throw GenericError("App Store Connect listed a build without a number: " + version);
        next = *number + 1;
    }
    JSON output = JSON::object();
    output["nextBuildNumber"] = std::to_string(next);
    const std::string text = output.dump() + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    co_return 0;
}

Task<int> upload(Command command, APIKey key, std::string base, fs::path package)
{
    const auto bytes = readText(package);
    if (!bytes)
        throw GenericError("cannot read the package " + package.string());
    JSON attributes = JSON::object();
    attributes["platform"] = command.options.at("platform");
    attributes["version"] = command.options.at("version");
    attributes["buildNumber"] = command.options.at("build-number");
    attributes["fileName"] = package.filename().string();
    attributes["fileSize"] = bytes->size();
    attributes["sha256"] = sha256Hex(*bytes);
    JSON body = JSON::object();
    body["data"]["type"] = "buildUploads";
    body["data"]["attributes"] = attributes;
    body["data"]["relationships"]["app"]["data"] = JSON { { "type", "apps" }, { "id", command.options.at("app") } };
    const std::string text = body.dump();
    HTTPRequest request;
    request.method = "POST";
    request.url = endpoint(base, "/v1/buildUploads");
    request.body = Data(text.begin(), text.end());
    request.headerFields["Content-Type"] = "application/json";
    co_await send(std::move(request), key);
    const std::string done = "{\"status\":\"UPLOADED\"}\n";
    std::fwrite(done.data(), 1, done.size(), stdout);
    co_return 0;
}

Task<> runAndQuit(Task<int> work)
{
    int status = failureStatus;
    try {
        status = co_await std::move(work);
    } catch (const std::exception& failure) {
        status = fail(failure.what());
    }
    QCoreApplication::exit(status);
}

// Runs the requests of one command on an event loop of its own.
int runOnEventLoop(std::function<Task<int>()> work)
{
    std::optional<QCoreApplication> application;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "asc";
        static char* argv[] = { name, nullptr };
        application.emplace(argc, argv);
    }
    std::optional<Task<>> running;
    QTimer::singleShot(0, [&] { running.emplace(runAndQuit(work())); });
    return QCoreApplication::exec();
}

} // namespace

int asc(const std::vector<std::string>& arguments)
{
    std::string problem;
    const auto command = parseCommand(arguments, problem);
    if (!command)
        return fail(problem, usageStatus);
    const bool isNext = command->name == "next-build-number";
    const bool isUpload = command->name == "upload";
    const char* packageOption = command->options.contains("ipa") ? "ipa" : "pkg";
    if (isNext && !hasExactly(*command, { "app", "version", "platform" }))
        return fail("usage: asc builds next-build-number --app ID --version V --platform IOS|MAC_OS", usageStatus);
    if (isUpload && !hasExactly(*command, { "app", packageOption, "platform", "version", "build-number" }))
        return fail("usage: asc builds upload --app ID (--ipa|--pkg) PATH --platform P --version V --build-number N", usageStatus);
    if (!isNext && !isUpload)
        return fail("unknown command \"builds " + command->name + "\"", usageStatus);
    const std::string& platform = command->options.at("platform");
    if (platform != "IOS" && platform != "MAC_OS")
        return fail("unknown platform \"" + platform + "\"", usageStatus);

    const fs::path settingsFile = AppPaths::home() / ".vorlix-standins" / "asc.json";
    const auto settingsText = readText(settingsFile);
    if (!settingsText)
        return fail("no App Store Connect address: " + settingsFile.string() + " is missing");
    AscSettings settings;
    try {
        settings = JSONDecoder().decode<AscSettings>(*settingsText);
    } catch (const std::exception& failure) {
        return fail("cannot read " + settingsFile.string() + ": " + failure.what());
    }
    const FaultPlan plan { settings.faults };
    if (const ToolFault* fault = plan.faultFor("asc", arguments))
        playFault(*fault);

    APIKey key { environmentValue("ASC_KEY_ID"), environmentValue("ASC_ISSUER_ID"), environmentValue("ASC_PRIVATE_KEY") };
    if (key.keyID.empty() || key.issuerID.empty() || key.privateKey.empty())
        return fail("no API key: set ASC_KEY_ID, ASC_ISSUER_ID and ASC_PRIVATE_KEY");
    if (environmentValue("ASC_BYPASS_KEYCHAIN") != "1")
        return fail("there is no keychain here to read a key from: set ASC_BYPASS_KEYCHAIN=1");
    if (key.privateKey.find("-----BEGIN PRIVATE KEY-----") == std::string::npos)
        return fail("ASC_PRIVATE_KEY is not a PEM private key");
    const QUrl base(QString::fromStdString(settings.appStoreConnectURL));
    if (!base.isValid() || (base.scheme() != "http" && base.scheme() != "https"))
        return fail("the App Store Connect address is not an http(s) address");

    if (isNext)
        return runOnEventLoop([&] { return nextBuildNumber(*command, key, settings.appStoreConnectURL); });
    const fs::path package = command->options.at(packageOption);
    if (!fs::is_regular_file(package))
        return fail("no package at " + package.string());
    return runOnEventLoop([&] { return upload(*command, key, settings.appStoreConnectURL, package); });
}

} // namespace vorlix
