/*
 * Turns a build request into what xcodebuild needs and into a key that identifies the build's
 * inputs. Resolving uses an imported project as it stands and generates a new Xcode project for
 * code and for folders. The key is the hash of a sorted JSON text over the commit, the tools and
 * the resolved input. It is absent when the sources or the tools cannot be pinned down.
 */
#include "BuildPipeline/Executor/XcodebuildExecutor.h"

#include "Base/Async/Settled.h"
#include "Base/Core/Crypto.h"
#include "Base/JSON/JSONRawText.h"
#include "Base/JSON/JSONWriter.h"
#include "Service/Environment/AppInfo.h"
#include "Foundation/Git/GitRepository.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "XcodeProject/Generator/XcodeProjectGenerator.h"

#include <algorithm>

namespace vorlix {

namespace {

// A target name the project does not know is no error: the default target is taken instead. The
// result is empty only when there is no default either.
std::optional<ImportedXcodeProject::RunnableTarget> chosenTarget(const ImportedXcodeProject& project, const std::optional<std::string>& targetName)
{
    if (targetName) {
        if (auto target = project.runnableTarget(*targetName))
            return target;
    }
    return project.defaultRunnableTarget();
}

// Part of the key text, so two devices give different keys: udid "A1" becomes "device:A1", while
// every simulator build shares "simulator".
std::string destinationText(const BuildSettings::Destination& destination)
{
    using D = BuildSettings::Destination;
    if (const auto* device = std::get_if<D::Device>(&destination.value))
        return "device:" + device->udid;
    return std::holds_alternative<D::MacOS>(destination.value) ? "macOS" : "simulator";
}

} // namespace

// Not a pure lookup: for code and directory sources it writes a project to disk and returns its
// workspace folder, which the caller needs for cleaning up.
XcodebuildExecutor::ResolvedBuildInput XcodebuildExecutor::ResolvedBuildInput::resolve(const BuildSettings& settings)
{
    const std::string bundleID = bundleIdentifier(settings);
    const BuildProject& project = settings.project;
    const auto keys = project.capabilities.keys();
    auto capabilities = BaseProject::capabilitiesForKeys(keys, [&](const std::string& key) { return project.capabilities.message(key); });

    if (const auto* imported = std::get_if<BuildSettings::Source::Imported>(&settings.source.value)) {
        const auto target = chosenTarget(imported->project, settings.targetName);
        if (!target)
            throw ExecutorError::genericError("Imported Xcode project has no runnable application schemes.");
        // The target's own identifier is used here, even when the settings name another one. No
        // capabilities are passed on and there is no generated workspace. The project's minimum OS
        // version steps in only when the target states no deployment target.
        return { target->container, target->schemeName, target->fullProductName, target->bundleIdentifier,
            target->deploymentTarget ? target->deploymentTarget : std::optional(project.minOSVersion), {}, false, std::nullopt };
    }

    const XcodeProjectGenerator generator { "VorlixBuild" };
    XcodeProjectGenerator::GeneratedProject generated;
    // Kept for the result, where it is true only for a project generated from a single text.
    const bool fromCode = std::holds_alternative<BuildSettings::Source::Code>(settings.source.value);
    try {
        if (const auto* code = std::get_if<BuildSettings::Source::Code>(&settings.source.value)) {
            // A single-file app runs on the iPhone alone, whatever the project says it supports.
            const BaseProject base(project.name, std::nullopt, project.version, "1", bundleID, capabilities,
                project.minOSVersion.empty() ? std::string(defaultVersionString) : project.minOSVersion, project.appIconInput(),
                project.iconConfiguration.accentColor, { BaseProject::File { "App.swift", code->text } }, SupportedPlatforms(true, false, false, false),
                SystemAdditions {});
            generated = generator.generate(base);
        } else {
            generated = generator.generate(std::get<BuildSettings::Source::Directory>(settings.source.value).url);
        }
    } catch (const std::exception& failure) {
        // The application's own errors carry a text meant for display; other standard exceptions
        // offer only what().
        if (const auto* error = dynamic_cast<const Error*>(&failure))
            throw ExecutorError::failedToGenerateXcodeProject(error->displayDescription());
        throw ExecutorError::failedToGenerateXcodeProject(failure.what());
    }
    // The product name follows the scheme: "Notes" gives "Notes.app". It is built before the
    // scheme is moved into the result.
    std::string scheme = settings.targetName.value_or(generated.schemeName);
    std::string productName = scheme + ".app";
    return { ImportedXcodeProject::Container::xcodeProject(generated.projectURL), std::move(scheme), std::move(productName), bundleID,
        generated.deploymentTarget ? generated.deploymentTarget : std::optional(project.minOSVersion), std::move(capabilities), fromCode,
        generated.workspaceURL };
}

// An explicit identifier wins, then the one found in the sources, then one made from the project
// ID: "p1" gives "app.vorlix.deploy.p1". The last is the same on every build, so the project keeps
// one identity.
std::string XcodebuildExecutor::bundleIdentifier(const BuildSettings& settings)
{
    if (settings.bundleID)
        return *settings.bundleID;
    if (const auto* imported = std::get_if<BuildSettings::Source::Imported>(&settings.source.value)) {
        if (auto target = chosenTarget(imported->project, settings.targetName))
            return target->bundleIdentifier;
    } else if (const auto* directory = std::get_if<BuildSettings::Source::Directory>(&settings.source.value)) {
        if (auto identifier = XcodeProjectGenerator::primaryBundleIdentifier(directory->url))
            return *identifier;
    }
    return "app.vorlix.deploy." + settings.project.projectID();
}

// Equal inputs have to give equal text, so everything whose order carries no meaning is sorted.
// Whatever changes the built app without changing the commit needs an entry here, or two different
// builds would share a key.
std::string XcodebuildExecutor::buildInputKeyText(const BuildSettings& settings, const ResolvedBuildInput& input, const std::string& commit,
    const std::string& xcodeVersion, const std::string& sdkBuildVersion)
{
    std::vector<const BaseProject::Capability*> capabilities;
    for (const auto& capability : input.capabilityOverrides)
        capabilities.push_back(&capability);
    // Sorts pointers and leaves the input untouched. Capabilities with equal keys keep their given
    // order, so swapping two such entries changes the text.
    std::stable_sort(capabilities.begin(), capabilities.end(), [](const auto* a, const auto* b) { return a->key < b->key; });
    JSON capabilityList = JSON::array();
    for (const auto* capability : capabilities) {
        std::vector<std::string> plistKeys = capability->plistKeys;
        std::sort(plistKeys.begin(), plistKeys.end());
        JSON entry = JSON::object();
        entry["key"] = capability->key;
        entry["message"] = capability->message;
        entry["plistKeys"] = plistKeys;
        // Absent entitlements and an empty object give the same text.
        entry["entitlements"] = capability->entitlements.value_or(JSON::object());
        capabilityList.push_back(std::move(entry));
    }
    JSON object = JSON::object();
    object["commit"] = commit;
    object["destination"] = destinationText(settings.destination);
    // An absent family is written as an empty string, as is an absent signing team below, so the
    // set of fields stays fixed.
    object["deviceFamily"] = settings.deviceFamily ? std::string(rawValue(*settings.deviceFamily)) : std::string();
    object["bundleID"] = input.bundleID;
    object["scheme"] = input.schemeName;
    object["signingTeam"] = settings.signingTeamID.value_or("");
    object["xcodeVersion"] = xcodeVersion;
    object["sdkBuildVersion"] = sdkBuildVersion;
    object["capabilities"] = std::move(capabilityList);
    return writeJSON(object, JSONOutputFormatting::sortedKeys);
}

Task<std::optional<std::string>> XcodebuildExecutor::buildInputKey(BuildSettings settings, ResolvedBuildInput input, std::stop_token stop)
{
    const auto folder = settings.source.url();
    // Code sources have no folder and therefore no commit to name them by.
    if (!folder)
        co_return std::nullopt;
    // The folder may have come from a peer: git runs with its safe configuration and only reads.
    const GitRepository repository(*folder);
    // All four start before any is awaited, and all are awaited before the key is judged.
    auto clean = settled(repository.isWorkingTreeClean(stop));
    // settled turns a failure into a value, so one failed query does not throw past the others
    // while they still run.
    auto head = settled(repository.revParseVerify("HEAD", stop));
    auto xcode = settled(DeveloperDirectory::xcodeVersion(false, stop));
    auto sdk = settled(DeveloperDirectory::sdkBuildVersion("macosx", false, stop));
    auto isClean = co_await std::move(clean);
    auto commit = co_await std::move(head);
    auto xcodeVersion = co_await std::move(xcode);
    auto sdkBuildVersion = co_await std::move(sdk);
    // Uncommitted changes rule a key out, since the commit would not describe what is built. In
    // each pair the failure is tested first, because only a query that succeeded has a value to
    // read.
    if (isClean.failed() || !*isClean.value || commit.failed() || xcodeVersion.failed() || !*xcodeVersion.value || sdkBuildVersion.failed()
        || !*sdkBuildVersion.value)
        co_return std::nullopt;
    try {
        co_return sha256Hex(buildInputKeyText(settings, input, *commit.value, (*xcodeVersion.value)->formatted(), **sdkBuildVersion.value));
    } catch (const std::exception&) {
        // An input that cannot be written or hashed means no key; it does not fail the caller.
        co_return std::nullopt;
    }
}

} // namespace vorlix
