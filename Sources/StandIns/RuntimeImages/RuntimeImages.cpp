/*
 * Keeps simulator runtime bundles under a root folder together with the property list that records
 * them, and derives a download index from a catalogue. Installing writes the bundle first and then
 * its record; removing drops the record first and then deletes the bundle, so a process that stops
 * halfway through removing leaves a bundle without a record, not the reverse. Both change the
 * records by reading, editing and rewriting the whole list under one file lock, while plain
 * reading takes no lock.
 */
#include "StandIns/RuntimeImages/RuntimeImages.h"

#include "Base/Core/Error.h"
#include "Base/Core/UUID.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Files/PathSafety.h"
#include "Base/Files/UniqueFd.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>

namespace vorlix::standin::runtimeImages {

namespace {

namespace fs = std::filesystem;

// Held for one read-modify-write of the records.
class TreeLock {
public:
    // Waits until another holder lets go. flock is advisory: it orders only those who take this
    // same lock. The folder is made first because open creates the file but not its parents.
    explicit TreeLock(const fs::path& root)
    {
        fs::create_directories(runtimesFolder(root));
        // Close-on-exec keeps a program started meanwhile from inheriting the descriptor and
        // holding the lock on.
        m_fd = UniqueFd(::open((runtimesFolder(root) / ".DiskImages.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!m_fd.isValid() || ::flock(m_fd.get(), LOCK_EX) != 0)
            throw GenericError("cannot lock the runtime records of " + root.string());
    }

private:
    UniqueFd m_fd;
};

void writePropertyList(const fs::path& file, const JSON& value)
{
    fs::create_directories(file.parent_path());
    AtomicFile::write(file, propertyListXML(value));
}

void writeRecords(const fs::path& root, const std::vector<JSON>& records)
{
    // Wraps the list in the dictionary shape that read() requires; a bare array would be taken for
    // a damaged file.
    writePropertyList(recordsFile(root), JSON { { "images", records } });
}

// Call with a TreeLock held, and keep it until writeRecords is done, or a change made in between
// would be overwritten.
std::vector<JSON> readForChange(const fs::path& root)
{
    // A damaged file is replaced rather than kept: the records it held are lost either way.
    return read(root).value_or(std::vector<JSON> {});
}

// Turns a simulator platform into its device platform; a name not listed, such as one that already
// is a device platform, passes through unchanged.
std::string simulatorPlatformOf(const std::string& downloadPlatform)
{
    if (downloadPlatform == "com.apple.platform.iphonesimulator")
        return "com.apple.platform.iphoneos";
    if (downloadPlatform == "com.apple.platform.watchsimulator")
        return "com.apple.platform.watchos";
    if (downloadPlatform == "com.apple.platform.appletvsimulator")
        return "com.apple.platform.appletvos";
    if (downloadPlatform == "com.apple.platform.xrsimulator")
        return "com.apple.platform.xros";
    return downloadPlatform;
}

} // namespace

// The path functions only compute names; nothing is created or checked on disk.
fs::path runtimesFolder(const fs::path& root)
{
    return root / "Library" / "Developer" / "CoreSimulator" / "Profiles" / "Runtimes";
}

fs::path recordsFile(const fs::path& root)
{
    return runtimesFolder(root) / "DiskImages.plist";
}

fs::path indexFile(const fs::path& root)
{
    return root / "Library" / "Developer" / "DownloadableRuntimes" / "index2.dvtdownloadableindex";
}

fs::path catalogueFile(const fs::path& root)
{
    return root / "Library" / "Developer" / "DownloadableRuntimes" / "catalogue.plist";
}

std::optional<std::vector<JSON>> read(const fs::path& root)
{
    std::error_code error;
    // No file means no records, an ordinary state, whereas nullopt below means a file that cannot
    // be understood.
    if (!fs::exists(recordsFile(root), error))
        return std::vector<JSON> {};
    const auto contents = readPropertyListFile(recordsFile(root));
    if (!contents || !contents->is_object())
        return std::nullopt;
    const auto images = contents->find("images");
    if (images == contents->end() || !images->is_array())
        return std::nullopt;
    // The entries themselves are not checked, which is why install and remove test is_object
    // before looking into one.
    return std::vector<JSON>(images->begin(), images->end());
}

// Keys read with at() are required and throw when missing; those read with value() or find() are
// optional.
JSON install(const fs::path& root, const JSON& runtime)
{
    const std::string folder = runtime.at("folder").get<std::string>();
    // The name is checked with its suffix, as it will appear on disk: "a/b" is two components and
    // is refused.
    if (!PathSafety::isSingleComponent(folder + ".simruntime"))
        throw GenericError("not a runtime folder name: " + folder);
    const fs::path contents = runtimesFolder(root) / (folder + ".simruntime") / "Contents";
    writePropertyList(
        contents / "Info.plist", JSON { { "CFBundleIdentifier", runtime.at("identifier") }, { "CFBundleName", runtime.at("name") } });
    JSON profile { { "versionString", runtime.at("versionString") }, { "platformIdentifier", runtime.at("platformIdentifier") },
        { "supportedDeviceTypes", runtime.at("supportedDeviceTypes") }, { "bootDuration", runtime.value("bootDuration", 0) } };
    // Copied only when the catalogue states it, so the profile does not claim an availability of
    // its own.
    if (const auto available = runtime.find("available"); available != runtime.end())
        profile["available"] = *available;
    writePropertyList(contents / "Resources" / "profile.plist", profile);

    JSON info { { "platformIdentifier", runtime.at("platformIdentifier") }, { "versionString", runtime.at("versionString") } };
    if (const auto build = runtime.find("build"); build != runtime.end())
        info["buildVersionString"] = *build;
    info["supportedArchitectures"] = runtime.value("architectures", JSON::array({ "arm64", "x86_64" }));
    // "bundle" ties the record to its folder, for replacing and for removing. The identifier is
    // new at each install, so the one from before a reinstall no longer finds anything.
    JSON record { { "identifier", UUID::random().uuidString() }, { "kind", runtime.value("kind", 3) }, { "state", 3 },
        { "deletable", runtime.value("deletable", true) }, { "sizeBytes", runtime.value("sizeBytes", std::int64_t(0)) },
        { "bundle", folder }, { "runtimeInfo", std::move(info) } };

    const TreeLock lock(root);
    std::vector<JSON> records = readForChange(root);
    // One record per bundle: installing again replaces the runtime.
    std::erase_if(records, [&](const JSON& entry) { return entry.is_object() && entry.value("bundle", "") == folder; });
    records.push_back(record);
    writeRecords(root, records);
    return record;
}

bool remove(const fs::path& root, const std::string& identifier)
{
    const TreeLock lock(root);
    std::vector<JSON> records = readForChange(root);
    const auto found = std::find_if(records.begin(), records.end(),
        [&](const JSON& entry) { return entry.is_object() && entry.value("identifier", "") == identifier; });
    if (found == records.end())
        return false;
    // Copied before the erase, which invalidates `found`.
    const std::string folder = found->value("bundle", "");
    records.erase(found);
    writeRecords(root, records);
    // The name comes from the records file: only a single component is ever removed.
    if (!folder.empty() && PathSafety::isSingleComponent(folder + ".simruntime")) {
        // A failed deletion is ignored: the record is already gone, and true speaks for the
        // record, not for the folder.
        std::error_code ignored;
        fs::remove_all(runtimesFolder(root) / (folder + ".simruntime"), ignored);
    }
    return true;
}

JSON downloadableIndex(const JSON& catalogue)
{
    JSON downloadables = JSON::array();
    for (const JSON& runtime : catalogue.value("runtimes", JSON::array())) {
        // The entry below needs a build for "buildUpdate", so a runtime without one is left out
        // instead of making at() throw.
        if (!runtime.contains("build"))
            continue;
        const std::string version = runtime.at("versionString").get<std::string>();
        std::string identifier = runtime.at("identifier").get<std::string>();
        // A runtime named "iOS 18.2" is offered as "iOS 18.2 Simulator Runtime", and its
        // identifier gains ".download", which keeps the download distinct from the runtime.
        downloadables.push_back(JSON {
            { "name", runtime.at("name").get<std::string>() + " Simulator Runtime" },
            { "category", "simulator" },
            { "simulatorVersion", { { "buildUpdate", runtime.at("build") }, { "version", version } } },
            { "architectures", runtime.value("architectures", JSON::array({ "arm64", "x86_64" })) },
            { "contentType", "cryptexDiskImage" },
            { "platform", simulatorPlatformOf(runtime.at("platformIdentifier").get<std::string>()) },
            { "identifier", identifier + ".download" },
            { "version", version },
            { "fileSize", runtime.value("sizeBytes", std::int64_t(0)) },
        });
    }
    return JSON { { "downloadables", std::move(downloadables) },
        { "sdkToSimulatorMappings", catalogue.value("sdkToSimulatorMappings", JSON::array()) } };
}

} // namespace vorlix::standin::runtimeImages
