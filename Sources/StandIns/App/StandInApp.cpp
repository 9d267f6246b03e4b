#include "StandIns/App/StandInApp.h"

#include "Base/Files/AtomicFile.h"
#include "Base/Files/PathSafety.h"
#include "Base/JSON/JSONCodec.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace vorlix::standin {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view contentFile = "StandInApp.json";

[[noreturn]] void trap(const std::string& message)
{
    std::fflush(stdout);
    const std::string line = "Fatal error: " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    // A trap leaves no core file behind in the tests' folders.
    const rlimit none { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &none);
    std::signal(SIGTRAP, SIG_DFL);
    ::raise(SIGTRAP);
    std::_Exit(133);
}

} // namespace

fs::path writeAppBundle(const fs::path& folder, const AppBundleDescription& description, const fs::path& hostProgram)
{
    if (!PathSafety::isSingleComponent(description.name) || !PathSafety::isSingleComponent(description.executableName))
        throw std::invalid_argument("an app's name and its executable's must be single file names");
    const fs::path bundle = folder / (description.name + ".app");
    fs::remove_all(bundle);
    fs::create_directories(bundle / "Resources");
    JSON info = description.infoPlist.is_object() ? description.infoPlist : JSON::object();
    info["CFBundleIdentifier"] = description.bundleIdentifier;
    info["CFBundleExecutable"] = description.executableName;
    info["CFBundleName"] = description.name;
    info["CFBundlePackageType"] = "APPL";
    AtomicFile::write(bundle / "Info.plist", xmlPropertyList(info));
    fs::copy_file(hostProgram, bundle / description.executableName);
    fs::permissions(bundle / description.executableName,
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    AtomicFile::write(bundle / "Resources" / contentFile, JSONEncoder().encode(description.content));
    return bundle;
}

int runStandInApp(int, char**)
{
    const char* unbuffered = std::getenv("NSUnbufferedIO");
    // Its own buffer, not the terminal's line buffering: only the variable makes output go as
    // it is written.
    std::setvbuf(stdout, nullptr, unbuffered && std::strcmp(unbuffered, "YES") == 0 ? _IONBF : _IOFBF, BUFSIZ);
    std::error_code error;
    const fs::path bundle = fs::read_symlink("/proc/self/exe", error).parent_path();
    StandInAppContent content;
    try {
        const auto bytes = readBoundedFile(bundle / "Resources" / contentFile, 64 * 1024 * 1024);
        if (!bytes)
            throw std::runtime_error("no " + std::string(contentFile) + " in " + bundle.string());
        content = JSONDecoder().decode<StandInAppContent>(*bytes);
    } catch (const std::exception& failure) {
        trap(std::string("the app's content cannot be read: ") + failure.what());
    }
    // One write per line, as print() makes when nothing buffers it.
    for (const std::string& line : content.consoleLines) {
        const std::string printed = line + "\n";
        std::fwrite(printed.data(), 1, printed.size(), stdout);
    }
    if (content.fatalError)
        trap(*content.fatalError);
    for (;;)
        ::pause();
}

} // namespace vorlix::standin
