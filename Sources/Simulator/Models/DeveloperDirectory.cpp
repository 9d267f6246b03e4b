/*
 * Finds the Xcode developer directory and answers questions that depend on it: the tool
 * environment, the application's location, the Xcode version and the build version of an SDK. The
 * search asks xcode-select first, then looks at the usual application path, then scans the
 * applications folder. Version queries run a tool against the directory found and parse its text.
 * Successful answers go into one shared cache, which a refresh empties before the lookup starts.
 */
#include "Simulator/Models/DeveloperDirectory.h"

#include "Base/Core/Data.h"
#include "Base/Files/SystemPaths.h"
#include "Base/Text/Text.h"
#include "Foundation/PropertyList/PropertyList.h"
#include "Simulator/Models/SimulatorHostError.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>
#include <vector>

namespace vorlix {

namespace {

// Process-wide, touched on the main thread only.
struct Cache {
    // Only successful lookups are stored in these fields, so a failed one is tried again at the
    // next call.
    std::optional<std::string> developerDirectory;
    std::optional<SemanticVersion> xcodeVersion;
    std::map<std::string, std::string, std::less<>> sdkBuildVersions;
};

Cache& cache()
{
    static Cache instance;
    return instance;
}

constexpr std::string_view developerSuffix = "/Contents/Developer";
constexpr std::size_t toolOutputLimit = 4096;

// Standard output of a tool that exited with 0 and wrote something; nothing otherwise.
Task<std::optional<std::string>> toolOutput(std::vector<std::string> arguments, std::optional<Process::Environment> environment, std::stop_token stop)
{
    Process::Configuration configuration {
        .arguments = std::move(arguments),
        .environment = std::move(environment),
        .standardError = Process::Output::Discard,
        .standardOutputLimit = toolOutputLimit,
    };
    try {
        auto result = co_await Process::run(std::move(configuration), stop);
        if (!result.status.isSuccess() || result.standardOutput.empty())
            co_return std::nullopt;
        co_return std::move(result.standardOutput);
    } catch (const CancelledError&) {
        // A stop has to leave the whole search; taken as an empty result, it would send the caller
        // on to its next step.
        throw;
    } catch (const std::exception&) {
        // Not found, not runnable or too talkative: this step gives nothing.
        co_return std::nullopt;
    }
}

// Copies this process's environment and overrides DEVELOPER_DIR, so that xcodebuild and xcrun use
// the directory found here rather than the system's selection.
Process::Environment environmentFor(const std::string& developerDirectory)
{
    auto environment = Process::Environment::current();
    environment.set("DEVELOPER_DIR", developerDirectory);
    return environment;
}

// The lines of `text` split at LF, VT, FF, CR, U+0085, U+2028 and U+2029, empty lines dropped.
std::vector<std::string> outputLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::string current;
    // Ends the current line. CR LF flushes twice, but the second time nothing has been gathered,
    // so no empty line appears.
    auto flush = [&] {
        if (!current.empty())
            lines.push_back(std::move(current));
        // A moved-from string has an unspecified value, so it is cleared before reuse.
        current.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            flush();
        } else if (text.substr(i).starts_with("\xC2\x85")) {
            flush();
            // The separators are matched as UTF-8 bytes; this and the loop's step pass the two
            // bytes of U+0085, and the branch below passes three.
            i += 1;
        } else if (text.substr(i).starts_with("\xE2\x80\xA8") || text.substr(i).starts_with("\xE2\x80\xA9")) {
            flush();
            i += 2;
        } else {
            current += c;
        }
    }
    // The last line may have no terminator.
    flush();
    return lines;
}

// An application passes when it is a bundle named "com.apple.dt.Xcode" with a developer folder.
std::optional<std::string> checkApplication(const std::filesystem::path& application)
{
    std::ifstream in(application / "Contents" / "Info.plist", std::ios::binary);
    if (!in)
        return std::nullopt;
    const Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        const JSON info = propertyListToJSON(bytes);
        const auto identifier = info.find("CFBundleIdentifier");
        // The value's type is checked before get, so an identifier that is not a string means no
        // match rather than an exception.
        if (!info.is_object() || identifier == info.end() || !identifier->is_string() || identifier->get<std::string>() != "com.apple.dt.Xcode")
            return std::nullopt;
    } catch (const PropertyListError&) {
        return std::nullopt;
    }
    const std::string developer = application.string() + std::string(developerSuffix);
    std::error_code error;
    // symlink_status looks at the entry itself, so a symbolic link counts without being followed.
    // The error code keeps a failed lookup from throwing.
    if (!std::filesystem::exists(std::filesystem::symlink_status(developer, error)))
        return std::nullopt;
    return developer;
}

std::optional<std::string> scanApplications()
{
    const auto folder = SystemPaths::path("/Applications");
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // "xcode" may stand anywhere in the name and in any case, but the ending must be exactly
        // ".app": "Xcode-beta.app" is taken, "Xcode.APP" is not.
        if (lowercased(name).find("xcode") != std::string::npos && name.ends_with(".app"))
            names.push_back(name);
    }
    // A read error part way through drops the names already gathered.
    if (error)
        return std::nullopt;
    // Directory order is unspecified, so sorting makes the choice repeatable when several
    // applications pass the check.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (auto developer = checkApplication(folder / name))
            return developer;
    }
    return std::nullopt;
}

Task<std::optional<std::string>> locate(std::stop_token stop)
{
    // The selection is taken as it stands: xcode-select alone may name a folder that is not
    // inside an application, and its path is never checked against a bundle.
    std::vector<std::string> select { "xcode-select", "-p" };
    if (auto selected = co_await toolOutput(std::move(select), std::nullopt, stop)) {
        std::string path = trimmed(*selected);
        // A Command Line Tools selection is passed over, and the search goes on to the installed
        // applications.
        if (!path.empty() && path.find("CommandLineTools") == std::string::npos)
            co_return path;
    }
    // Tried before the scan so that the standard name wins; in the scan's byte order
    // "Xcode-beta.app" would come before "Xcode.app".
    if (auto developer = checkApplication(SystemPaths::path("/Applications/Xcode.app")))
        co_return developer;
    co_return scanApplications();
}

Task<std::optional<std::string>> developerDirectoryIfAny(std::stop_token stop)
{
    // co_return of a non-const lvalue moves it (QCoro's return_value), so cached values are
    // copied out first.
    if (std::optional<std::string> cached = cache().developerDirectory)
        co_return cached;
    auto located = co_await locate(stop);
    if (located)
        cache().developerDirectory = located;
    co_return located;
}

void clearIf(bool refresh)
{
    // Drops all three kinds of answer together, because the versions belong to the directory they
    // were read from.
    if (refresh)
        cache() = Cache {};
}

} // namespace

// The first line starting with "xcode " in any case decides: "Xcode 15.2" gives the text "15.2".
// If that line has no digit the result is nothing, and later lines are not tried.
std::optional<SemanticVersion> DeveloperDirectory::parseXcodeVersion(std::string_view output)
{
    for (const std::string& line : outputLines(output)) {
        if (!lowercased(line).starts_with("xcode "))
            continue;
        // The first "\d+(\.\d+){0,2}" of the line.
        const auto first = std::find_if(line.begin(), line.end(), isASCIIDigit);
        if (first == line.end())
            return std::nullopt;
        auto end = std::find_if_not(first, line.end(), isASCIIDigit);
        for (int part = 0; part < 2 && end != line.end() && *end == '.' && end + 1 != line.end() && isASCIIDigit(*(end + 1)); ++part)
            end = std::find_if_not(end + 1, line.end(), isASCIIDigit);
        return SemanticVersion::parse(std::string_view(&*first, static_cast<std::size_t>(end - first)));
    }
    return std::nullopt;
}

std::optional<std::string> DeveloperDirectory::parseSDKBuildVersion(std::string_view output)
{
    for (const std::string& line : outputLines(output)) {
        // Lines of only spaces survive the split, so each is trimmed before the test for
        // emptiness.
        std::string text = trimmed(line);
        if (!text.empty())
            return text;
    }
    return std::nullopt;
}

Task<std::string> DeveloperDirectory::resolvePath(bool refresh, std::stop_token stop)
{
    // The throwing lookup behind the path, environment and application queries; the version
    // queries and isAvailable report a missing directory through their result instead.
    clearIf(refresh);
    auto path = co_await developerDirectoryIfAny(stop);
    if (!path)
        throw SimulatorHostError(SimulatorHostError::Case::xcodeNotFound);
    std::string resolved = *path;
    co_return resolved;
}

Task<std::string> DeveloperDirectory::developerDirectoryPath(bool refresh, std::stop_token stop)
{
    co_return co_await resolvePath(refresh, stop);
}

Task<Process::Environment> DeveloperDirectory::subprocessEnvironment(bool refresh, std::stop_token stop)
{
    co_return environmentFor(co_await resolvePath(refresh, stop));
}

Task<QUrl> DeveloperDirectory::xcodeApplicationURL(bool refresh, std::stop_token stop)
{
    const std::string path = co_await resolvePath(refresh, stop);
    // A directory selected through xcode-select may lie outside an application, and then there is
    // no bundle to name. Otherwise the suffix is cut off:
    // "/Applications/Xcode.app/Contents/Developer" becomes "/Applications/Xcode.app".
    if (!path.ends_with(developerSuffix))
        throw SimulatorHostError(SimulatorHostError::Case::xcodeNotFound);
    co_return QUrl::fromLocalFile(QString::fromStdString(path.substr(0, path.size() - developerSuffix.size())));
}

Task<std::optional<SemanticVersion>> DeveloperDirectory::xcodeVersion(bool refresh, std::stop_token stop)
{
    // Clearing must come before the cache is read, or a refresh would return the old version.
    clearIf(refresh);
    if (std::optional<SemanticVersion> cached = cache().xcodeVersion)
        co_return cached;
    const auto developer = co_await developerDirectoryIfAny(stop);
    if (!developer)
        co_return std::nullopt;
    std::vector<std::string> arguments { "xcodebuild", "-version" };
    const auto output = co_await toolOutput(std::move(arguments), environmentFor(*developer), stop);
    // A tool that failed or wrote nothing gives no version, just like text that cannot be parsed.
    const auto version = output ? parseXcodeVersion(*output) : std::nullopt;
    if (version)
        cache().xcodeVersion = version;
    co_return version;
}

Task<std::optional<std::string>> DeveloperDirectory::sdkBuildVersion(std::string sdk, bool refresh, std::stop_token stop)
{
    clearIf(refresh);
    // Answers are kept per SDK name, exactly as the caller spelled it.
    if (const auto found = cache().sdkBuildVersions.find(sdk); found != cache().sdkBuildVersions.end()) {
        std::optional<std::string> cached = found->second;
        co_return cached;
    }
    const auto developer = co_await developerDirectoryIfAny(stop);
    if (!developer)
        co_return std::nullopt;
    // The name is copied into the arguments, not moved, because it is still needed as the cache
    // key after the tool has run.
    std::vector<std::string> arguments { "xcrun", "--sdk", sdk, "--show-sdk-build-version" };
    const auto output = co_await toolOutput(std::move(arguments), environmentFor(*developer), stop);
    const auto build = output ? parseSDKBuildVersion(*output) : std::nullopt;
    if (build)
        cache().sdkBuildVersions[sdk] = *build;
    co_return build;
}

Task<bool> DeveloperDirectory::isAvailable(bool refresh, std::stop_token stop)
{
    clearIf(refresh);
    // True for a selected directory outside an application too, so xcodeApplicationURL can still
    // throw after this returns true.
    co_return (co_await developerDirectoryIfAny(stop)).has_value();
}

} // namespace vorlix
