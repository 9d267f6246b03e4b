/*
 * Turns a build or archive request into xcodebuild's arguments, runs the tool and gives its
 * captured output back as parsed logs, with failures expressed as ExecutorError. A run first
 * resolves the developer directory's environment, then starts the process, trims each stream to
 * whole characters and hands both to the log parser, whose diagnostics may point into those same
 * buffers. A failing exit status is returned to the caller, while a tool that could not be run or
 * was stopped is thrown. The rest keeps built apps in a folder cache, where copies are staged and
 * renamed into place and failures only mean that nothing was restored or stored.
 */
#include "BuildPipeline/Executor/XcodebuildExecutor.h"

#include "Base/Core/UUID.h"
#include "Base/Files/AppPaths.h"
#include "Base/Files/PathSafety.h"
#include "Base/Text/Text.h"
#include "Foundation/LogParser/XcodebuildLogParser.h"
#include "Simulator/Models/DeveloperDirectory.h"

#include <fcntl.h>
#include <stdio.h>

namespace vorlix {

XcodebuildExecutor::ExecutorError XcodebuildExecutor::ExecutorError::buildFailed(Logs logs)
{
    return { Case::buildFailed, {}, std::move(logs) };
}

XcodebuildExecutor::ExecutorError XcodebuildExecutor::ExecutorError::failedToExecuteXcodebuild(std::string reason)
{
    return { Case::failedToExecuteXcodebuild, std::move(reason), std::nullopt };
}

XcodebuildExecutor::ExecutorError XcodebuildExecutor::ExecutorError::failedToGenerateXcodeProject(std::string error)
{
    return { Case::failedToGenerateXcodeProject, std::move(error), std::nullopt };
}

XcodebuildExecutor::ExecutorError XcodebuildExecutor::ExecutorError::builtAppNotFound(std::string path, Logs logs)
{
    return { Case::builtAppNotFound, std::move(path), std::move(logs) };
}

XcodebuildExecutor::ExecutorError XcodebuildExecutor::ExecutorError::genericError(std::string text)
{
    return { Case::genericError, std::move(text), std::nullopt };
}

XcodebuildExecutor::ExecutorError XcodebuildExecutor::ExecutorError::cancelled()
{
    return { Case::cancelled, {}, std::nullopt };
}

std::string XcodebuildExecutor::ExecutorError::description() const
{
    switch (m_case) {
    case Case::buildFailed: return "Build failed.";
    case Case::failedToExecuteXcodebuild: return "Failed to run xcodebuild: " + m_text;
    case Case::failedToGenerateXcodeProject: return "Failed to generate Xcode Project: " + m_text;
    case Case::builtAppNotFound: return "Built app not found at " + m_text;
    case Case::genericError: return m_text;
    case Case::cancelled: return "Cancelled.";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new case is left out of it.
    return m_text;
}

std::optional<std::string> XcodebuildExecutor::ExecutorError::buildLog() const
{
    // These two cases alone are created with logs, so the others have nothing to show.
    if (m_case != Case::buildFailed && m_case != Case::builtAppNotFound)
        return std::nullopt;
    if (m_logs) {
        // A formatted output wins as soon as it is present, even if it is empty. The plain streams
        // are joined only after this test, which spares that copy whenever a summary exists.
        if (m_logs->formattedOutput)
            return m_logs->formattedOutput;
        if (std::string output = trimmed(m_logs->output()); !output.empty())
            return output;
    }
    if (m_case == Case::builtAppNotFound)
        return description();
    return std::nullopt;
}

std::vector<std::string> XcodebuildExecutor::capabilityBuildSettings(const std::vector<BaseProject::Capability>& capabilities)
{
    std::vector<std::string> settings;
    for (const BaseProject::Capability& capability : capabilities) {
        // The message is prepared once per capability and repeated for each of its keys; a
        // capability without keys adds nothing. The text Scan "QR" codes, with a line feed before
        // its last word, becomes Scan \"QR\" codes on one line.
        std::string message;
        for (char c : capability.message) {
            if (c == '\n')
                message += ' ';
            else if (c == '"')
                message += "\\\"";
            else
                message += c;
        }
        for (const std::string& key : capability.plistKeys)
            settings.push_back("INFOPLIST_KEY_" + key + "=" + message);
    }
    return settings;
}

std::vector<std::string> XcodebuildExecutor::xcodebuildArguments(const ArgumentInput& input)
{
    using Kind = ImportedXcodeProject::Container::Kind;
    std::vector<std::string> arguments;
    const auto append = [&](std::initializer_list<std::string> items) { arguments.insert(arguments.end(), items); };
    append({ input.container.kind == Kind::xcworkspace ? "-workspace" : "-project", input.container.path.string() });
    append({ "-derivedDataPath", input.derivedDataPath.string(), "-scheme", input.schemeName });

    // The action holds one of two alternatives, so exactly one of these pointers is set; the
    // branches below that find no archive rely on this when they use `build`.
    const auto* build = std::get_if<BuildAction>(&input.action);
    const auto* archive = std::get_if<ArchiveAction>(&input.action);
    const bool isMac = build && std::holds_alternative<BuildSettings::Destination::MacOS>(build->destination.value);
    const bool isWatch = input.deviceFamily == Device::Family::watch;
    // An archive takes only the version from here. The iOS deployment target is left out for Mac
    // and watch builds, which do not target iPhoneOS.
    if (input.applyProjectOverrides) {
        append({ "MARKETING_VERSION=" + input.marketingVersion });
        if (build) {
            append({ "PRODUCT_BUNDLE_IDENTIFIER=" + input.bundleID, "PRODUCT_NAME=" + input.schemeName });
            if (!isMac && !isWatch)
                append({ "IPHONEOS_DEPLOYMENT_TARGET=" + input.deploymentTarget });
        }
    }

    // An archive signs whenever a team is given. A build signs only if it also goes to a physical
    // device, so a simulator or Mac build with a team gets no signing arguments.
    bool signs = input.signingTeamID.has_value();
    if (archive) {
        append({ "-configuration", "Release", "-destination",
            archive->platform == ArchivePlatform::macOS ? "generic/platform=macOS" : "generic/platform=iOS", "-archivePath",
            archive->archivePath.string(), "CURRENT_PROJECT_VERSION=" + archive->buildNumber });
    } else {
        // "-destination" has to stay last in this group: its value is the very next argument,
        // added by one of the three branches below.
        append({ "-configuration", "Debug", "CONFIGURATION_BUILD_DIR=" + build->buildProductsDir.string(), "-destination" });
        using D = BuildSettings::Destination;
        if (const auto* device = std::get_if<D::Device>(&build->destination.value))
            append({ "id=" + device->udid });
        else if (isMac)
            append({ "platform=macOS" });
        else
            append({ isWatch ? "generic/platform=watchOS Simulator" : "generic/platform=iOS Simulator" });
        signs = signs && std::holds_alternative<D::Device>(build->destination.value);
    }
    if (signs)
        append({ "CODE_SIGN_STYLE=Automatic", "CODE_SIGN_IDENTITY=Apple Development", "DEVELOPMENT_TEAM=" + *input.signingTeamID,
            "-allowProvisioningUpdates", "-allowProvisioningDeviceRegistration" });
    // Added for builds and archives alike, whether or not the project overrides apply.
    for (std::string& setting : capabilityBuildSettings(input.capabilityOverrides))
        arguments.push_back(std::move(setting));
    arguments.push_back(archive ? "archive" : "build");
    return arguments;
}

namespace {

// An Error's what() is its description.
std::string descriptionOf(const std::exception_ptr& error)
{
    const std::exception* exception = exceptionIn(error);
    return exception ? exception->what() : "unknown error";
}

// A stream cut at its limit may end inside a character; the text keeps whole ones only.
std::string withoutCutCharacter(std::string text)
{
    // A stream below the limit was not cut, so whatever it ends with is the tool's own output. One
    // of exactly the limit may be whole, but then its last character is complete and nothing is
    // removed.
    if (text.size() < XcodebuildExecutor::outputLimit)
        return text;
    // Steps back over the UTF-8 continuation bytes (10xxxxxx) at the end to find the byte that
    // leads them. For a euro sign (E2 82 AC) cut after 82, `start` moves back by one, the lead E2
    // promises 3 bytes, only 2 are there, and both are dropped.
    std::size_t start = text.size();
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        --start;
    // At most four bytes are stepped over, so this cannot happen with the present limit; it keeps
    // the index below in range if the limit were ever tiny.
    if (start == 0)
        return text;
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    // A stray continuation byte in the lead's place counts as a whole character, so text that is
    // not valid UTF-8 is kept rather than shortened.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (text.size() - (start - 1) < length)
        text.resize(start - 1);
    return text;
}

} // namespace

SharedText XcodebuildExecutor::Logs::output() const
{
    // With at most one stream filled there is nothing to join, so that stream is returned without
    // building a new text; two empty streams give an empty one.
    if (standardError.empty())
        return standardOutput;
    if (standardOutput.empty())
        return standardError;
    std::string joined;
    joined.reserve(standardOutput.size() + 1 + standardError.size());
    joined += standardOutput.view();
    joined += '\n';
    joined += standardError.view();
    return SharedText(std::move(joined));
}

XcodebuildExecutor::Logs XcodebuildExecutor::logsOfRun(std::string standardOutput, std::string standardError)
{
    // Both streams stay in the buffers they were captured in, held together.
    struct Streams {
        std::string output;
        std::string error;
    };
    const auto storage = std::make_shared<const Streams>(Streams { std::move(standardOutput), std::move(standardError) });
    // The views are taken only after the strings have reached their final place. Views of the
    // parameters would dangle, since moving a short string copies its characters to a new address.
    const std::string_view out = storage->output;
    const std::string_view err = storage->error;

    // The summary and the diagnostics in one pass over the log.
    auto reading = XcodebuildLogParser::read(out, err, storage);
    Logs logs;
    // Each text holds `storage`, so the buffers live as long as any part of the logs that refers
    // to them, even after this function's own pointer is gone.
    logs.standardOutput = SharedText::aliasing(storage, out);
    logs.standardError = SharedText::aliasing(storage, err);
    logs.formattedOutput = std::move(reading.summary);
    logs.diagnostics = std::move(reading.diagnostics);
    return logs;
}

Task<XcodebuildExecutor::RunResult> XcodebuildExecutor::runXcodebuild(std::vector<std::string> arguments, std::stop_token stop)
{
    // The environment and the run are caught apart, so the message tells an unresolved developer
    // directory from a tool that could not be run. In both, cancellation is tested first;
    // otherwise a stop would be reported as a failure to execute.
    std::optional<Process::Environment> environment;
    std::exception_ptr failure;
    try {
        environment = co_await DeveloperDirectory::subprocessEnvironment(false, stop);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isCancellation(failure))
            throw ExecutorError::cancelled();
        throw ExecutorError::failedToExecuteXcodebuild("could not resolve developer directory: " + descriptionOf(failure));
    }

    arguments.insert(arguments.begin(), "xcodebuild");
    // Made before the await: a braced temporary inside it is destroyed twice by g++ 12.
    // A long log is cut rather than failing the run: the build's status still tells whether
    // it built, and the parser reads what was kept.
    Process::Configuration configuration { .arguments = std::move(arguments),
        .environment = std::move(environment),
        .standardOutput = Process::Output::CollectHead,
        .standardError = Process::Output::CollectHead,
        .standardOutputLimit = outputLimit,
        .standardErrorLimit = outputLimit };
    std::optional<Process::Result> result;
    try {
        result = co_await Process::run(std::move(configuration), stop);
    } catch (...) {
        failure = std::current_exception();
    }
    // The first check throws on every failure it sees, so one found here comes from the run
    // itself.
    if (failure) {
        if (isCancellation(failure))
            throw ExecutorError::cancelled();
        throw ExecutorError::failedToExecuteXcodebuild(descriptionOf(failure));
    }

    // The trimming comes before the parsing because the logs' views are fixed to the buffers from
    // then on. Only the two strings are moved out of the result; its status is still read below.
    Logs logs = logsOfRun(withoutCutCharacter(std::move(result->standardOutput)), withoutCutCharacter(std::move(result->standardError)));
    co_return RunResult { result->status, std::move(logs) };
}

} // namespace vorlix

namespace vorlix {

namespace {

namespace fs = std::filesystem;

// Links are copied as links, never followed out of the app; anything but files, folders and
// links (a socket, a pipe) fails the copy.
bool copyBundle(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    // No overwrite option is given, so a file already present at the target fails the copy. A
    // failed copy can leave a part behind, which both callers remove.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    return !error;
}

void removeQuietly(const fs::path& path)
{
    // A path that does not exist is no error for `remove_all`, so callers need not test for it
    // first.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

} // namespace

std::optional<fs::path> XcodebuildExecutor::cachedBuildURL(std::string_view key)
{
    // The key becomes a folder name, and a key with a separator could lead out of the cache
    // folder. Only the path is formed here; nothing is created.
    if (!PathSafety::isSingleComponent(key))
        return std::nullopt;
    return AppPaths::caches() / "Vorlix" / "BuildProducts" / std::string(key);
}

bool XcodebuildExecutor::restoreCachedBuild(std::string_view key, std::string_view fullProductName, const fs::path& appLocation)
{
    const std::optional<fs::path> entry = cachedBuildURL(key);
    if (!entry || !PathSafety::isSingleComponent(fullProductName))
        return false;
    const fs::path cachedApp = *entry / std::string(fullProductName);
    std::error_code error;
    // The status is that of the entry itself, so a product that is a link counts as present even
    // if its target is missing.
    if (!fs::exists(fs::symlink_status(cachedApp, error)))
        return false;
    // Up to here a miss leaves `appLocation` untouched. From here on the app that stood there is
    // given up: it is removed before the copy, so that no stale file mixes with the cached ones,
    // and a failure leaves the place empty rather than bringing it back.
    fs::create_directories(appLocation.parent_path(), error);
    if (!error) {
        removeQuietly(appLocation);
        if (copyBundle(cachedApp, appLocation))
            return true;
    }
    removeQuietly(appLocation);
    return false;
}

void XcodebuildExecutor::storeBuildInCache(std::string_view key, std::string_view fullProductName, const fs::path& builtApp)
{
    const std::optional<fs::path> entry = cachedBuildURL(key);
    if (!entry || !PathSafety::isSingleComponent(fullProductName))
        return;
    // Staged in the entry's own parent folder because a rename cannot cross file systems. The
    // random name keeps two stores of the same key from writing into one folder.
    const fs::path staging = entry->parent_path() / (".staging-" + UUID::random().uuidString());
    std::error_code error;
    if (fs::create_directories(staging, error); !error && copyBundle(builtApp, staging / std::string(fullProductName))) {
        // Swapped in one step, so the entry is never missing or mixed; the old one then sits
        // in the staging folder's place and goes with it.
        if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, entry->c_str(), RENAME_EXCHANGE) == 0) {
            removeQuietly(staging);
            return;
        }
        // The exchange needs both folders to exist, so the first store of a key fails there and
        // this plain rename creates the entry. A rename cannot replace a folder that has contents,
        // so if another store got there first, its entry stays.
        if (::rename(staging.c_str(), entry->c_str()) == 0)
            return;
    }
    // Reached when the staging, the copy or both renames failed; the staged copy is dropped and an
    // entry stored earlier is still in place.
    removeQuietly(staging);
}

} // namespace vorlix
