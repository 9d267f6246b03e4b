// The manager's runs of the App Store Connect tool: finding it, its environment, and the two
// commands a distribution build uses.
#include "ProjectClient/Distribution/DistributionBuildManager.h"

#include "ProjectProtocol/Storage/ProjectStorage.h"
#include "Base/Files/AppPaths.h"
#include "Base/JSON/JSONCoding.h"
#include "Base/Text/DecimalInteger.h"
#include "Base/Text/UTF8.h"

#include <unistd.h>

#include <system_error>

namespace vorlix {

namespace fs = std::filesystem;

namespace {

// What the tool may hand back on each stream; the rest is read and dropped while it runs on.
constexpr std::size_t toolOutputLimit = 100000;

// A failure the tool reported; its text is shown as it is.
class ASCError : public Error {
public:
    explicit ASCError(std::string text) : m_text(std::move(text)) { }
    std::string description() const override { return m_text; }

private:
    std::string m_text;
};

struct NextBuildNumberResponse {
    std::string nextBuildNumber;
    static constexpr auto codingFields() { return std::tuple { jsonField("nextBuildNumber", &NextBuildNumberResponse::nextBuildNumber) }; }
};

Process::Configuration toolRun(const fs::path& toolPath, std::vector<std::string> arguments,
    const DistributionBuildManager::ASCCredentials& credentials, Process::Output standardOutput)
{
    arguments.insert(arguments.begin(), toolPath.string());
    return Process::Configuration {
        .arguments = std::move(arguments),
        .environment = DistributionBuildManager::toolEnvironment(credentials),
        .standardInput = Process::Stdin::Closed,
        .standardOutput = standardOutput,
        .standardError = Process::Output::CollectHead,
        .standardOutputLimit = toolOutputLimit,
        .standardErrorLimit = toolOutputLimit,
    };
}

// A stream's text, when its bytes are UTF-8 (the cut end of a longer stream may end inside
// a character, which still counts as text).
std::optional<std::string> textOf(const std::string& bytes)
{
    if (!isWellFormedUTF8(bytes, IncompleteUTF8End::allowed))
        return std::nullopt;
    return bytes;
}

// The tool's own complaint when it wrote one as text; otherwise how it ended.
ASCError toolFailure(const Process::Result& result, std::string_view fallbackPrefix)
{
    if (auto text = textOf(result.standardError))
        return ASCError(std::move(*text));
    return ASCError(std::string(fallbackPrefix) + result.status.description());
}

} // namespace

std::optional<fs::path> DistributionBuildManager::locateUploadTool()
{
    const auto tool = ProjectStorage::ascExecutableURL();
    if (!tool)
        return std::nullopt;
    std::error_code error;
    if (!fs::is_regular_file(*tool, error) || ::access(tool->c_str(), X_OK) != 0)
        return std::nullopt;
    return tool;
}

Process::Environment DistributionBuildManager::toolEnvironment(const ASCCredentials& credentials)
{
    auto environment = Process::Environment::empty();
    environment.set("ASC_KEY_ID", credentials.keyID);
    environment.set("ASC_ISSUER_ID", credentials.issuerID);
    environment.set("ASC_PRIVATE_KEY", credentials.keyData);
    environment.set("ASC_BYPASS_KEYCHAIN", "1");
    environment.set("HOME", AppPaths::home().string());
    environment.set("PATH", "/usr/bin:/bin:/usr/sbin:/sbin");
    return environment;
}

std::string DistributionBuildManager::platformArgument(Platform platform)
{
    return platform == Platform::iOS ? "IOS" : "MAC_OS";
}

Task<std::int64_t> DistributionBuildManager::fetchNextBuildNumber(
    std::string appID, std::string version, Platform platform, ASCCredentials credentials, fs::path toolPath, std::stop_token stop)
{
    auto configuration = toolRun(toolPath,
        { "builds", "next-build-number", "--app", appID, "--version", version, "--platform", platformArgument(platform) }, credentials,
        Process::Output::CollectHead);
    const auto result = co_await Process::run(std::move(configuration), stop);
    if (!result.status.isSuccess())
        throw toolFailure(result, "asc exited with ");
    const auto response = JSONDecoder().decode<NextBuildNumberResponse>(textOf(result.standardOutput).value_or(std::string()));
    const auto parsed = parseDecimalInteger(response.nextBuildNumber);
    if (!parsed)
        throw ASCError("Invalid build number: " + response.nextBuildNumber);
    const std::int64_t number = *parsed;
    co_return number;
}

Task<> DistributionBuildManager::uploadBuild(std::string appID, std::string version, std::int64_t buildNumber, Platform platform,
    fs::path packageURL, ASCCredentials credentials, fs::path toolPath, std::stop_token stop)
{
    auto configuration = toolRun(toolPath,
        { "builds", "upload", "--app", appID, platform == Platform::iOS ? "--ipa" : "--pkg", packageURL.string(), "--platform",
            platformArgument(platform), "--version", version, "--build-number", std::to_string(buildNumber) },
        credentials, Process::Output::Discard);
    const auto result = co_await Process::run(std::move(configuration), stop);
    if (!result.status.isSuccess())
        throw toolFailure(result, "Upload failed with ");
}

} // namespace vorlix
