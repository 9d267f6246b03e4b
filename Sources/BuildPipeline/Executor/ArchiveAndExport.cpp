// An App Store upload: a distribution copy of the project archived and exported with the
// cloud-managed signing of an App Store Connect key.
#include "BuildPipeline/Executor/XcodebuildExecutor.h"

#include "BuildPipeline/Executor/FailureText.h"
#include "Base/Core/Error.h"
#include "Base/Core/UUID.h"
#include "Base/Files/AppPaths.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Files/FileSystemError.h"
#include "Base/Files/PathSafety.h"
#include "Base/Files/PrivateDirectory.h"
#include "Base/Files/UniqueFd.h"
#include "XcodeProject/Generator/XcodeProjectGenerator.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vorlix {

namespace {

namespace fs = std::filesystem;
using ExecutorError = XcodebuildExecutor::ExecutorError;

// The run's temporary items, removed at every exit (a stop included) in the reverse of the
// order they were made; removal failures are ignored.
class TemporaryItems {
public:
    TemporaryItems() = default;
    // A copy would hold the same paths, and the first of the two to be destroyed would remove
    // items still in use.
    TemporaryItems(const TemporaryItems&) = delete;
    TemporaryItems& operator=(const TemporaryItems&) = delete;
    ~TemporaryItems() { removeAll(); }

    void add(fs::path path) { m_paths.push_back(std::move(path)); }
    void removeAll()
    {
        // Each path leaves the list once its removal was tried, so the destructor finds nothing to
        // do after an explicit call. A path that was never created is no error for remove_all,
        // which lets callers register an item before it exists.
        while (!m_paths.empty()) {
            std::error_code ignored;
            fs::remove_all(m_paths.back(), ignored);
            m_paths.pop_back();
        }
    }

private:
    std::vector<fs::path> m_paths;
};

// The private key goes to a file of its own that no other user can open, made so from the
// start: created exclusively with mode 0600, never an existing file or a link planted there.
void writePrivateKey(const fs::path& file, std::string_view key)
{
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        throw FileSystemError("create", file, errno);
    // One write may take only part of the key: if 100 of 250 bytes are written, the next round
    // starts at the remaining 150. An empty key skips the loop and leaves an empty file.
    while (!key.empty()) {
        const auto written = ::write(fd.get(), key.data(), key.size());
        // A signal interrupted the call before anything was written; the same bytes are tried
        // again.
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, since going on without progress could loop forever.
        if (written <= 0)
            throw FileSystemError("write", file, errno);
        key.remove_prefix(static_cast<std::size_t>(written));
    }
    // A write error the system reports only on flushing surfaces here, before xcodebuild is given
    // the file.
    if (::fsync(fd.get()) != 0)
        throw FileSystemError("fsync", file, errno);
}

bool succeeded(const XcodebuildExecutor::RunResult& result)
{
    return result.status.isSuccess();
}

} // namespace

// The team ID is the one part that varies. archiveAndExport passes the same ID to the archive step
// as DEVELOPMENT_TEAM, so both steps name one team.
std::string XcodebuildExecutor::exportOptionsText(const std::string& teamID)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
           "<dict>\n"
           "    <key>method</key>\n"
           "    <string>app-store</string>\n"
           "    <key>teamID</key>\n"
           "    <string>"
        + teamID
        + "</string>\n"
          "    <key>signingStyle</key>\n"
          "    <string>automatic</string>\n"
          "    <key>uploadSymbols</key>\n"
          "    <true/>\n"
          "    <key>uploadBitcode</key>\n"
          "    <false/>\n"
          "</dict>\n"
          "</plist>";
}

// Generates the distribution project, archives it, exports the archive and moves the package into
// a fresh folder whose path is returned. That folder is not among the temporary items, so the
// caller has to remove it. The input and stop token are taken by value because the coroutine still
// needs them after it suspends.
Task<fs::path> XcodebuildExecutor::archiveAndExport(ArchiveInput input, std::stop_token stop)
{
    // Checked before anything is generated, and the credentials are dereferenced below on the
    // strength of it.
    if (!input.signing.ascCredentials)
        throw ExecutorError::genericError("Missing App Store Connect API key \u2014 cloud signing requires an ASC key.");
    const auto teamID = input.signing.profile.teamID;
    const auto key = *input.signing.ascCredentials;

    XcodeProjectGenerator::GeneratedProject generated;
    try {
        generated = XcodeProjectGenerator { "VorlixDistribute" }.generate(
            input.projectDirectoryURL, XcodeProjectGenerator::GenerationMode::distribution(input.bundleID));
    } catch (...) {
        // Whatever the generator throws becomes one error case. No workspace path is known at this
        // point, so there is nothing to register for removal.
        throw ExecutorError::failedToGenerateXcodeProject(failureText(std::current_exception()));
    }
    // Declared outside the try block, so that the list is still there for the cleanup after a
    // failure.
    TemporaryItems temporary;
    temporary.add(generated.workspaceURL);

    // Holds the error past the handlers, so that cleanup comes before the rethrow.
    std::exception_ptr failure;
    try {
        std::optional<std::string> entitlements;
        // Mac archives alone get an entitlements file; for other platforms the value stays absent
        // and no CODE_SIGN_ENTITLEMENTS is passed.
        if (input.platform == ArchivePlatform::macOS)
            entitlements = co_await prepareMacDistribution(generated.workspaceURL, stop);

        const fs::path base = AppPaths::temporary();
        // The key ID names the file: only a plain file name may.
        if (!PathSafety::isSingleComponent("AuthKey_" + key.keyID))
            throw ExecutorError::genericError("The App Store Connect key ID is not a valid key name.");
        const fs::path keyFolder = base / ("VorlixDistKey-" + UUID::random().uuidString());
        PrivateDirectory::create(keyFolder);
        // Registered before the key is written, so a write that fails halfway still has its file
        // removed with the folder.
        temporary.add(keyFolder);
        const fs::path keyFile = keyFolder / ("AuthKey_" + key.keyID + "-" + UUID::random().uuidString() + ".p8");
        writePrivateKey(keyFile, key.keyData);
        // Built once and given to both xcodebuild runs, as the archive and the export each have to
        // authenticate.
        const std::vector<std::string> keyArguments { "-allowProvisioningUpdates", "-authenticationKeyPath", keyFile.string(),
            "-authenticationKeyID", key.keyID, "-authenticationKeyIssuerID", key.issuerID };

        const fs::path derivedData = base / ("VorlixDistDerivedData-" + UUID::random().uuidString());
        fs::create_directories(derivedData);
        temporary.add(derivedData);
        // Only a name so far; xcodebuild creates the archive itself.
        const fs::path archivePath = base / ("VorlixDistArchive-" + UUID::random().uuidString() + ".xcarchive");

        auto arguments = xcodebuildArguments({
            .container = ImportedXcodeProject::Container::xcodeProject(generated.projectURL),
            .schemeName = input.projectName,
            .bundleID = input.bundleID,
            .deploymentTarget = input.minOSVersion,
            .capabilityOverrides = input.capabilities,
            .applyProjectOverrides = true,
            .marketingVersion = input.version,
            .deviceFamily = std::nullopt,
            .signingTeamID = std::nullopt,
            .derivedDataPath = derivedData,
            .action = ArchiveAction { archivePath, input.buildNumber, input.platform },
        });
        // Takes off the last argument and puts "archive" back at the end, after the team, the
        // entitlements and the key arguments. This relies on xcodebuildArguments placing the
        // action last; any argument added after it there would be dropped here instead.
        arguments.pop_back();
        arguments.push_back("DEVELOPMENT_TEAM=" + teamID);
        if (entitlements)
            arguments.push_back("CODE_SIGN_ENTITLEMENTS=" + *entitlements);
        arguments.insert(arguments.end(), keyArguments.begin(), keyArguments.end());
        arguments.push_back("archive");

        // A failed run may leave part of an archive; it goes with the rest.
        temporary.add(archivePath);
        const auto archived = co_await runXcodebuild(std::move(arguments), stop);
        // The error carries the run's logs, so the caller can show why the archive failed.
        if (!succeeded(archived))
            throw ExecutorError::buildFailed(archived.logs);

        const fs::path exportFolder = base / ("VorlixDistExport-" + UUID::random().uuidString());
        fs::create_directories(exportFolder);
        const fs::path exportOptions = base / ("ExportOptions-" + UUID::random().uuidString() + ".plist");
        // Registered ahead of the write, so that a failed write is covered as well.
        temporary.add(exportOptions);
        AtomicFile::write(exportOptions, exportOptionsText(teamID));

        std::vector<std::string> exportArguments { "-exportArchive", "-archivePath", archivePath.string(), "-exportPath", exportFolder.string(),
            "-exportOptionsPlist", exportOptions.string() };
        exportArguments.insert(exportArguments.end(), keyArguments.begin(), keyArguments.end());
        const auto exported = co_await runXcodebuild(std::move(exportArguments), stop);
        if (!succeeded(exported))
            throw ExecutorError::buildFailed(exported.logs);

        // A Mac export yields a "pkg", other platforms an "ipa". The loop adds the dot because
        // extension() includes it: "App.ipa" gives ".ipa". The first match ends the search, and
        // directory order is unspecified.
        const std::string extension = input.platform == ArchivePlatform::macOS ? "pkg" : "ipa";
        std::optional<fs::path> package;
        for (const auto& entry : fs::directory_iterator(exportFolder)) {
            if (entry.path().extension() == "." + extension) {
                package = entry.path();
                break;
            }
        }
        if (!package)
            throw ExecutorError::genericError("Built " + std::string(extension == "pkg" ? "PKG" : "IPA") + " not found after export.");

        // The package moves out of the export folder, which is deleted next. Both folders are made
        // under the same base because rename cannot cross file systems.
        const fs::path output = base / ("VorlixDistOutput-" + UUID::random().uuidString());
        fs::create_directories(output);
        const fs::path result = output / package->filename();
        fs::rename(*package, result);
        {
            std::error_code ignored;
            // The package has already been moved, so a failure to delete the rest does not spoil
            // the result.
            fs::remove_all(exportFolder, ignored);
        }
        temporary.removeAll();
        // The temporary items, the private key among them, are gone before the path is handed
        // over.
        co_return result;
    } catch (const ExecutorError&) {
        // Has to stand before the catch-all, which would turn a failed build into a generic error
        // and lose its logs.
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
        // A stop can surface as different exception types; callers get the one cancelled case for
        // them. Other exceptions keep only their text.
        if (isCancellation(failure))
            failure = std::make_exception_ptr(ExecutorError::cancelled());
        else
            failure = std::make_exception_ptr(ExecutorError::genericError(failureText(failure)));
    }
    temporary.removeAll();
    std::rethrow_exception(failure);
}

} // namespace vorlix
