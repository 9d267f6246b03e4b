/*
 * Puts application bundles into a simulated device's folder and finds them again. An install
 * checks the source, copies it into a fresh container and checks the copy, then takes the store's
 * lock to delete containers holding the same identifier and to list the app on the home screen. No
 * index of installed apps is kept here: a lookup scans the containers and puts each bundle through
 * the check an install uses. Refusals come back as values, while file system calls made without an
 * error code throw.
 */
#include "StandIns/DeviceSetStore/InstalledApps.h"

#include "Base/Files/AtomicFile.h"
#include "Base/Files/PathSafety.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"

#include <system_error>

namespace vorlix::standin {

namespace {

namespace fs = std::filesystem;

fs::path containersFolder(const DeviceSetStore& store, const UUID& udid)
{
    return store.deviceFolder(udid) / "data" / "Containers" / "Bundle" / "Application";
}

std::optional<std::string> stringIn(const JSON& dictionary, const char* key)
{
    const auto it = dictionary.find(key);
    if (it == dictionary.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// The bundle as an install takes it, or why not.
std::variant<InstalledApp, InstallRefusal> readBundle(const fs::path& bundle)
{
    std::error_code error;
    // symlink_status does not follow the last component, so a link to a valid bundle is refused
    // too. A path that cannot be examined has no directory status and gets the same refusal, which
    // is why the error code is not read.
    if (!PathSafety::isSingleComponent(bundle.filename().string()) || !fs::is_directory(fs::symlink_status(bundle, error)))
        return InstallRefusal {
            "An application bundle was not found at the provided path.\nProvide a valid path to the desired application bundle."
        };
    const auto info = readPropertyListFile(bundle / "Info.plist");
    if (!info || !info->is_object())
        return InstallRefusal { "Failed to read the bundle's Info.plist at " + (bundle / "Info.plist").string() + "." };
    const auto identifier = stringIn(*info, "CFBundleIdentifier");
    if (!identifier || identifier->empty())
        return InstallRefusal { "The bundle's Info.plist does not name a CFBundleIdentifier." };
    const auto executable = stringIn(*info, "CFBundleExecutable");
    if (!executable)
        return InstallRefusal { "The bundle's Info.plist does not name a CFBundleExecutable." };
    if (!PathSafety::isSingleComponent(*executable))
        return InstallRefusal { "The bundle's executable \"" + *executable + "\" is not a file name." };
    const auto resolved = PathSafety::resolveBeneath(bundle, *executable);
    if (!resolved || !fs::is_regular_file(*resolved, error))
        return InstallRefusal { "The bundle's executable \"" + *executable + "\" is missing." };
    // Both paths are built from the argument, so checking the installed copy yields paths in the
    // container, not in the source.
    return InstalledApp { .bundleIdentifier = *identifier, .bundle = bundle, .executable = bundle / *executable };
}

// Copies without following links; a link whose target lies outside the bundle is refused, so
// the installed app cannot reach files of the host through its own bundle.
std::optional<InstallRefusal> copyBundle(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to);
    // The iterator visits a folder before its contents, so the parent of each target exists by the
    // time it is needed, and by default it does not descend into linked folders.
    for (fs::recursive_directory_iterator it(from), end; it != end; ++it) {
        // Lexically: fs::relative would follow the very links this looks at.
        const fs::path relative = it->path().lexically_relative(from);
        const fs::path target = to / relative;
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status)) {
            const fs::path link = fs::read_symlink(it->path());
            // A link at "Frameworks/A" to "../Info.plist" normalises to "Info.plist" and is kept;
            // one to "../../x" normalises to "../x", which starts with ".." and is refused.
            const fs::path reached = (relative.parent_path() / link).lexically_normal();
            if (link.is_absolute() || reached.empty() || *reached.begin() == "..")
                return InstallRefusal { "The bundle holds a link that leads out of it: " + relative.string() };
            // The link text is kept as it was, so a relative link now points into the copy.
            fs::create_symlink(link, target);
        } else if (fs::is_directory(status)) {
            fs::create_directory(target);
        } else if (fs::is_regular_file(status)) {
            fs::copy_file(it->path(), target);
            fs::permissions(target, fs::status(it->path()).permissions());
        } else {
            // Sockets, pipes and devices end here.
            return InstallRefusal { "The bundle holds a file that is neither a folder, a regular file nor a link: " + relative.string() };
        }
    }
    return std::nullopt;
}

// Call with the store's lock held, since this reads the file, changes it and writes it back. An
// identifier already on a page keeps its place; a new one goes to the end of the last page:
// [["a"], ["b"]] plus "c" becomes [["a"], ["b", "c"]].
void addToHomeScreen(const DeviceSetStore& store, const UUID& udid, const std::string& identifier)
{
    const fs::path file = iconStatePath(store, udid);
    fs::create_directories(file.parent_path());
    auto state = readPropertyListFile(file).value_or(JSON::object());
    if (!state.is_object())
        state = JSON::object();
    // A missing key is created as null here, then turned into an array by the test below.
    JSON& pages = state["iconLists"];
    if (!pages.is_array())
        pages = JSON::array();
    for (const JSON& page : pages)
        if (page.is_array())
            for (const JSON& icon : page)
                if (icon.is_string() && icon.get_ref<const std::string&>() == identifier)
                    return;
    // After this the last entry is surely an array, so the push below cannot hit another type.
    if (pages.empty() || !pages.back().is_array())
        pages.push_back(JSON::array());
    pages.back().push_back(identifier);
    AtomicFile::write(file, propertyListXML(state));
}

} // namespace

fs::path iconStatePath(const DeviceSetStore& store, const UUID& udid)
{
    return store.deviceFolder(udid) / "data" / "Library" / "SpringBoard" / "IconState.plist";
}

std::variant<InstalledApp, InstallRefusal> installApp(const DeviceSetStore& store, const UUID& udid, const fs::path& bundle)
{
    // "Foo.app/" names the bundle as "Foo.app" does.
    const fs::path source = bundle.has_filename() ? bundle : bundle.parent_path();
    auto read = readBundle(source);
    if (std::holds_alternative<InstallRefusal>(read))
        return read;
    // Copied out because `read` is assigned again below, while this identifier is still needed for
    // the comparison and the search.
    const InstalledApp found = std::get<InstalledApp>(read);
    const fs::path containers = containersFolder(store, udid);
    // The new random name leaves an earlier install in place until the copy has passed its check,
    // so a refused install does not cost the user the old app.
    const fs::path container = containers / UUID::random().uuidString();
    const fs::path installed = container / source.filename();
    if (auto refused = copyBundle(source, installed)) {
        fs::remove_all(container);
        return *refused;
    }
    // Checked again on the copy: the source may have changed while it was copied.
    read = readBundle(installed);
    if (std::holds_alternative<InstallRefusal>(read) || std::get<InstalledApp>(read).bundleIdentifier != found.bundleIdentifier) {
        fs::remove_all(container);
        return std::holds_alternative<InstallRefusal>(read) ? read : InstallRefusal { "The bundle changed while it was installed." };
    }
    // Taken after the copying, so that long step does not hold up others waiting for the store.
    const DeviceSetStore::Lock lock(store.path());
    std::error_code error;
    for (fs::directory_iterator it(containers, error), end; !error && it != end; it.increment(error)) {
        if (it->path() == container)
            continue;
        for (fs::directory_iterator app(it->path(), error), last; !error && app != last; app.increment(error)) {
            // Only the identifier is read, not the full check, so an earlier install whose
            // executable is missing is still replaced.
            const auto earlier = readPropertyListFile(app->path() / "Info.plist");
            if (earlier && earlier->is_object() && stringIn(*earlier, "CFBundleIdentifier") == found.bundleIdentifier) {
                fs::remove_all(it->path());
                // The inner iterator walks the folder just deleted, so it must not advance.
                break;
            }
        }
        // A container that could not be listed, such as a stray plain file, would otherwise end
        // the outer loop early.
        error.clear();
    }
    addToHomeScreen(store, udid, found.bundleIdentifier);
    return read;
}

// A device without a containers folder sets the error at once and gives nothing. Each container
// has its own error code, so one that cannot be listed does not stop the search.
std::optional<InstalledApp> installedApp(const DeviceSetStore& store, const UUID& udid, const std::string& bundleIdentifier)
{
    std::error_code error;
    for (fs::directory_iterator it(containersFolder(store, udid), error), end; !error && it != end; it.increment(error)) {
        std::error_code inner;
        for (fs::directory_iterator app(it->path(), inner), last; !inner && app != last; app.increment(inner)) {
            const auto read = readBundle(app->path());
            if (const auto* found = std::get_if<InstalledApp>(&read); found && found->bundleIdentifier == bundleIdentifier)
                return *found;
        }
    }
    return std::nullopt;
}

} // namespace vorlix::standin
