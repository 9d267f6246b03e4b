// A distribution workspace made ready for the Mac App Store: the edits the store's checks ask
// for, made to the workspace copy only.
#include "BuildPipeline/Executor/XcodebuildExecutor.h"

#include "BuildPipeline/Executor/FailureText.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Files/SystemPaths.h"
#include "Base/JSON/JSONParser.h"
#include "Base/JSON/JSONWriter.h"
#include "Base/Core/Error.h"

#include <fstream>
#include <functional>
#include <iterator>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

// Written as it stands when a workspace has no entitlements file. It switches on the same two
// entitlements that `entitlementsCommands` puts into existing files, so a change to one belongs in
// the other as well.
constexpr std::string_view macDistributionEntitlements = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                                         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                                         "<plist version=\"1.0\">\n"
                                                         "<dict>\n"
                                                         "    <key>com.apple.security.app-sandbox</key>\n"
                                                         "    <true/>\n"
                                                         "    <key>com.apple.security.network.client</key>\n"
                                                         "    <true/>\n"
                                                         "</dict>\n"
                                                         "</plist>";

// PlistBuddy refuses Add for an entry that exists and Set for one that is missing, so each
// pair leaves the key as wanted either way, and an Add alone keeps a value already chosen.
constexpr std::string_view categoryCommand = "Add :LSApplicationCategoryType string public.app-category.utilities";
// With the sandbox key at false, Set turns it to true and the Add after it is refused; with the
// key missing, Set is refused and Add creates it. The network key has no Set, so a file that
// already holds it keeps its value.
constexpr std::array<std::string_view, 3> entitlementsCommands {
    "Set :com.apple.security.app-sandbox true",
    "Add :com.apple.security.app-sandbox bool true",
    "Add :com.apple.security.network.client bool true",
};
// An icon set's contents are a few kilobytes; a larger file is no icon set's.
constexpr std::uintmax_t maximumContentsSize = 16 * 1024 * 1024;

// Walks the tree once and keeps the paths that are no folder and that `wanted` accepts. A link to
// a folder is neither entered nor listed. File-system errors do not reach the caller: a folder
// that cannot be opened gives an empty list, and a walk that fails midway gives what it had found
// by then.
std::vector<fs::path> filesBelow(const fs::path& folder, const std::function<bool(const fs::path&)>& wanted)
{
    std::vector<fs::path> found;
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    if (error)
        return {};
    for (const auto end = fs::recursive_directory_iterator(); walk != end; walk.increment(error)) {
        if (error)
            break;
        const auto name = walk->path().filename().native();
        // Skipping a hidden folder's own entry is not enough: unless its recursion is switched off
        // before the walk moves on, its contents would still be visited. Only names below `folder`
        // are tested, so a root that is itself hidden is still walked.
        if (!name.empty() && name.front() == '.') {
            walk.disable_recursion_pending();
            continue;
        }
        // Anything but a folder counts, so that a file that cannot be read is reported rather
        // than passed over.
        std::error_code kind;
        if (!walk->is_directory(kind) && wanted(walk->path()))
            found.push_back(walk->path());
    }
    return found;
}

} // namespace

std::vector<fs::path> XcodebuildExecutor::plistFiles(const fs::path& folder)
{
    return filesBelow(folder, [](const fs::path& path) { return path.extension() == ".plist"; });
}

std::vector<fs::path> XcodebuildExecutor::entitlementsFiles(const fs::path& folder)
{
    return filesBelow(folder, [](const fs::path& path) { return path.extension() == ".entitlements"; });
}

std::vector<fs::path> XcodebuildExecutor::appIconSetContentsFiles(const fs::path& folder)
{
    // Asset catalogs keep a "Contents.json" in their image and color sets too, so the direct
    // parent's extension decides: "AppIcon.appiconset/Contents.json" counts,
    // "Logo.imageset/Contents.json" does not.
    return filesBelow(folder,
        [](const fs::path& path) { return path.filename() == "Contents.json" && path.parent_path().extension() == ".appiconset"; });
}

Task<> XcodebuildExecutor::runPlistBuddy(std::string command, std::string path, std::stop_token stop)
{
    // The command and the path are single arguments: no shell ever sees them.
    Process::Configuration configuration { .arguments = { SystemPaths::path("/usr/libexec/PlistBuddy").string(), "-c", std::move(command),
                                               std::move(path) },
        .standardOutput = Process::Output::CollectHead,
        .standardError = Process::Output::CollectHead,
        .standardOutputLimit = 65536,
        .standardErrorLimit = 65536 };
    std::exception_ptr failure;
    try {
        (void)co_await Process::run(std::move(configuration), stop);
    } catch (...) {
        failure = std::current_exception();
    }
    // Without this check a stop would pass for a refused command, and `prepareMacDistribution`
    // would go on to the next file.
    if (failure && isCancellation(failure))
        std::rethrow_exception(failure);
}

void XcodebuildExecutor::ensureMacAppIconEntry(const fs::path& contentsURL)
{
    const auto name = contentsURL.filename().string();
    std::string text;
    try {
        // The errors thrown in this block are caught at its end, where `failureText` keeps only
        // the reason in their code; the operation word and the path are dropped. An oversized file
        // thus ends as "Failed to read Contents.json: File too large".
        std::error_code error;
        const auto size = fs::file_size(contentsURL, error);
        if (error)
            throw fs::filesystem_error("file size", contentsURL, error);
        // Tested before the file is opened, so an oversized one is never loaded into memory.
        // Exactly 16 MiB still passes.
        if (size > maximumContentsSize)
            throw fs::filesystem_error("read", contentsURL, std::make_error_code(std::errc::file_too_large));
        std::ifstream in(contentsURL, std::ios::binary);
        // The stream does not say why it could not open, so permission denied stands for every
        // such failure.
        if (!in)
            throw fs::filesystem_error("open", contentsURL, std::make_error_code(std::errc::permission_denied));
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad())
            throw fs::filesystem_error("read", contentsURL, std::make_error_code(std::errc::io_error));
    } catch (const std::exception& error) {
        throw ExecutorError::genericError("Failed to read " + name + ": " + failureText(error));
    }

    JSON contents;
    try {
        contents = parseJSONText<JSON>(text, 128);
    } catch (const std::exception&) {
        // Text that does not parse leaves the file untouched and the preparation goes on, whereas
        // a file that cannot be read ends it with an error.
        return;
    }
    if (!contents.is_object())
        return;
    // `images` refers into `contents`, so the entry pushed onto it below is part of what gets
    // written. A single entry that is no object leaves the whole file as it is.
    const auto images = contents.find("images");
    if (images == contents.end() || !images->is_array()
        || !std::all_of(images->begin(), images->end(), [](const JSON& image) { return image.is_object(); }))
        return;
    // A missing key or a value that is no string counts as no match instead of raising an error: a
    // scale given as the number 2 is not "2x".
    const auto textIs = [](const JSON& image, const char* key, std::string_view value) {
        const auto found = image.find(key);
        return found != image.end() && found->is_string() && found->get_ref<const std::string&>() == value;
    };
    // All three values have to stand in the same entry. This also makes the method repeatable: a
    // second call finds the entry the first one added and writes nothing.
    for (const auto& image : *images)
        if (textIs(image, "idiom", "mac") && textIs(image, "scale", "2x") && textIs(image, "size", "512x512"))
            return;
    // A set whose first named image is "App.png" gets an entry that points to "App.png" again. An
    // empty filename counts as none, and "Icon.png" is used when no entry names a file.
    std::string filename = "Icon.png";
    for (const auto& image : *images) {
        const auto found = image.find("filename");
        if (found != image.end() && found->is_string() && !found->get_ref<const std::string&>().empty()) {
            filename = found->get<std::string>();
            break;
        }
    }
    images->push_back(JSON { { "filename", filename }, { "idiom", "mac" }, { "scale", "2x" }, { "size", "512x512" } });
    try {
        // The whole document is written anew, so the file's former spacing and key order are not
        // kept.
        AtomicFile::write(contentsURL, writeJSON(contents, JSONOutputFormatting::prettyPrinted | JSONOutputFormatting::sortedKeys));
    } catch (const std::exception& error) {
        throw ExecutorError::genericError("Failed to update " + name + ": " + failureText(error));
    }
}

// The path is taken by value because the coroutine still needs it after it suspends, when the
// caller's own may be gone. A stop midway leaves the files edited so far as they are.
Task<std::optional<std::string>> XcodebuildExecutor::prepareMacDistribution(fs::path workspace, std::stop_token stop)
{
    for (const auto& file : plistFiles(workspace))
        co_await runPlistBuddy(std::string(categoryCommand), file.string(), stop);

    std::optional<std::string> written;
    const auto existing = entitlementsFiles(workspace);
    if (existing.empty()) {
        const auto file = workspace / macDistributionEntitlementsFileName;
        try {
            AtomicFile::write(file, macDistributionEntitlements);
        } catch (const std::exception& error) {
            throw ExecutorError::genericError("Failed to write Mac distribution entitlements: " + failureText(error));
        }
        // Set only when the file was created here. The file's own extension is ".entitlements", so
        // a second run on the same workspace finds it, edits it like any other and answers
        // nothing.
        written = file.string();
    } else {
        for (const auto& file : existing)
            for (const auto command : entitlementsCommands)
                co_await runPlistBuddy(std::string(command), file.string(), stop);
    }

    for (const auto& contents : appIconSetContentsFiles(workspace))
        ensureMacAppIconEntry(contents);
    co_return written;
}

} // namespace vorlix
