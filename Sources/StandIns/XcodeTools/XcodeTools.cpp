#include "StandIns/XcodeTools/XcodeTools.h"

#include "Base/Core/Data.h"
#include "Base/Files/AppPaths.h"
#include "Base/Files/SystemPaths.h"
#include "Base/Process/ExecReplacing.h"
#include "Base/Text/Text.h"
#include "Foundation/PropertyList/PropertyList.h"
#include "StandIns/XcodeTools/Actool.h"
#include "StandIns/XcodeTools/Asc.h"
#include "StandIns/XcodeTools/PlistBuddy.h"
#include "StandIns/XcodeTools/XcodebuildArchive.h"
#include "StandIns/XcodeTools/Devicectl.h"
#include "StandIns/XcodeTools/Ditto.h"
#include "StandIns/XcodeTools/FaultPlan.h"
#include "StandIns/XcodeTools/SystemInstaller.h"
#include "StandIns/XcodeTools/XcodebuildBuild.h"
#include "StandIns/XcodeTools/XcodebuildDownload.h"
#include "StandIns/XcodeTools/XcodebuildFirstLaunch.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

#ifndef VORLIX_STANDIN_CATALOGUE
#define VORLIX_STANDIN_CATALOGUE ""
#endif

namespace vorlix {

namespace {

namespace fs = std::filesystem;

// Statuses per error kind, kept stable for callers that only tell 0 from the rest.
constexpr int usageStatus = 64;
constexpr int noDeveloperDirectoryStatus = 2;
constexpr int notFoundStatus = 1;

void out(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

int fail(const std::string& text, int status)
{
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return status;
}

std::optional<JSON> readPropertyList(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    try {
        return propertyListToJSON(Data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    } catch (const PropertyListError&) {
        return std::nullopt;
    }
}

std::optional<std::string> stringIn(const std::optional<JSON>& dictionary, const char* key)
{
    if (!dictionary || !dictionary->is_object())
        return std::nullopt;
    const auto found = dictionary->find(key);
    if (found == dictionary->end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

void trace(const std::string& tool, const std::vector<std::string>& arguments)
{
    const char* file = std::getenv("VORLIX_XCODE_TOOLS_TRACE");
    if (!file || !*file)
        return;
    JSON line { { "tool", tool }, { "arguments", arguments } };
    const char* developer = std::getenv("DEVELOPER_DIR");
    line["DEVELOPER_DIR"] = developer ? JSON(developer) : JSON(nullptr);
    const std::string text = line.dump() + "\n";
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // One write per line, so that concurrent callers never interleave within one.
    [[maybe_unused]] const auto written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

// Starts nothing: the simulators of Xcode's set are runtimes already, and a window of our own
// would only hide what the caller got wrong. The request is kept for whoever checks it.
int openApplication(const std::vector<std::string>& arguments)
{
    // -g (leave it in the background) and -j (start it hidden) only change how it would show.
    std::size_t first = 0;
    while (first < arguments.size() && (arguments[first] == "-g" || arguments[first] == "-j"))
        ++first;
    if (arguments.size() != first + 2 || arguments[first] != "-a" || arguments[first + 1].empty())
        return fail("usage: open [-g] [-j] -a APPLICATION", usageStatus);
    const fs::path log = SystemPaths::path(std::string(openRequestsPath));
    std::error_code error;
    fs::create_directories(log.parent_path(), error);
    const JSON line { { "arguments", arguments }, { "time", static_cast<double>(std::time(nullptr)) } };
    const std::string text = line.dump() + "\n";
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail("The application cannot be opened: " + log.string(), notFoundStatus);
    [[maybe_unused]] const auto written = ::write(fd, text.data(), text.size());
    ::close(fd);
    return 0;
}

fs::path selectLink()
{
    return SystemPaths::path("/var/db/xcode_select_link");
}

int xcodeSelect(const std::vector<std::string>& arguments)
{
    if (arguments.size() == 1 && (arguments[0] == "-p" || arguments[0] == "--print-path")) {
        const auto developer = activeDeveloperDirectory();
        if (!developer)
            return fail("xcode-select: error: unable to get active developer directory, use `sudo xcode-select --switch path/to/Xcode.app` "
                        "to set one (or see `man xcode-select`)",
                noDeveloperDirectoryStatus);
        out(developer->string() + "\n");
        return 0;
    }
    if (arguments.size() == 2 && (arguments[0] == "-s" || arguments[0] == "--switch")) {
        fs::path target = arguments[1];
        std::error_code error;
        if (fs::is_directory(target / "Contents" / "Developer", error))
            target /= fs::path("Contents") / "Developer";
        if (!fs::is_directory(target, error))
            return fail("xcode-select: error: invalid developer directory '" + arguments[1] + "'", notFoundStatus);
        const fs::path link = selectLink();
        fs::create_directories(link.parent_path(), error);
        fs::remove(link, error);
        fs::create_symlink(target, link, error);
        if (error)
            return fail("xcode-select: error: cannot set the developer directory: " + error.message(), notFoundStatus);
        return 0;
    }
    return fail("xcode-select: error: invalid argument; use -p or -s PATH", usageStatus);
}

int xcodebuild(const std::vector<std::string>& arguments)
{
    const auto developer = activeDeveloperDirectory();
    if (!developer)
        return fail(
            "xcode-select: error: tool 'xcodebuild' requires Xcode, but no active developer directory is set", noDeveloperDirectoryStatus);
    if (!arguments.empty() && arguments[0] == "-downloadPlatform")
        return standin::xcodebuildDownloadPlatform(arguments);
    if (standin::isFirstLaunchCommand(arguments))
        return standin::xcodebuildFirstLaunch(arguments, *developer);
    if (std::find(arguments.begin(), arguments.end(), "-exportArchive") != arguments.end())
        return standin::xcodebuildExport(arguments);
    if (arguments != std::vector<std::string> { "-version" })
        return standin::xcodebuildBuild(arguments, *developer);
    const auto version = readPropertyList(developer->parent_path() / "version.plist");
    const auto shortVersion = stringIn(version, "CFBundleShortVersionString");
    const auto build = stringIn(version, "ProductBuildVersion");
    if (!shortVersion || !build)
        return fail("xcode-select: error: tool 'xcodebuild' requires Xcode, but active developer directory '" + developer->string()
                + "' is a command line tools instance",
            notFoundStatus);
    out("Xcode " + *shortVersion + "\nBuild version " + *build + "\n");
    return 0;
}

int xcrun(const std::vector<std::string>& arguments)
{
    const auto developer = activeDeveloperDirectory();
    if (!developer)
        return fail("xcrun: error: unable to find the active developer directory", noDeveloperDirectoryStatus);
    if (arguments.size() == 3 && arguments[0] == "--sdk" && arguments[2] == "--show-sdk-build-version") {
        const std::string wanted = lowercased(arguments[1]);
        std::error_code error;
        for (fs::directory_iterator it(*developer / "Platforms", error), end; !error && it != end; it.increment(error)) {
            const std::string platform = it->path().stem().string();
            if (lowercased(platform) != wanted)
                continue;
            const auto system = readPropertyList(
                it->path() / "Developer" / "SDKs" / (platform + ".sdk") / "System" / "Library" / "CoreServices" / "SystemVersion.plist");
            if (const auto build = stringIn(system, "ProductBuildVersion")) {
                out(*build + "\n");
                return 0;
            }
        }
        return fail("xcrun: error: SDK \"" + arguments[1] + "\" cannot be located", notFoundStatus);
    }
    if (arguments.empty() || arguments[0].starts_with("-"))
        return fail("xcrun: error: unsupported arguments", usageStatus);
    // xcrun TOOL …: becomes the developer folder's tool, as the real one does.
    const fs::path program = *developer / "usr" / "bin" / arguments[0];
    std::error_code error;
    if (arguments[0].find('/') != std::string::npos || !fs::exists(program, error))
        return fail("xcrun: error: unable to find utility \"" + arguments[0] + "\", not a developer tool or in PATH", notFoundStatus);
    std::vector<std::string> argv { program.string() };
    argv.insert(argv.end(), arguments.begin() + 1, arguments.end());
    auto environment = Process::Environment::current();
    environment.set("DEVELOPER_DIR", developer->string());
    try {
        execReplacing(argv, environment);
    } catch (const std::exception& failure) {
        return fail(std::string("xcrun: error: ") + failure.what(), notFoundStatus);
    }
    return notFoundStatus;
}

int installSystemCommand(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 2 && !(arguments.size() == 4 && arguments[2] == "--catalogue"))
        return fail("usage: vorlix-xcode-tools install-system ROOT [--catalogue FILE]", usageStatus);
    const fs::path catalogue = arguments.size() == 4 ? fs::path(arguments[3]) : fs::path(VORLIX_STANDIN_CATALOGUE);
    try {
        installSystem(fs::absolute(arguments[1]), catalogue, fs::read_symlink("/proc/self/exe"));
    } catch (const std::exception& failure) {
        return fail(std::string("install-system: ") + failure.what(), notFoundStatus);
    }
    return 0;
}

int installDefaultDevicesCommand(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 1 && !(arguments.size() == 3 && arguments[1] == "--catalogue"))
        return fail("usage: vorlix-xcode-tools install-default-devices [--catalogue FILE]", usageStatus);
    const fs::path catalogue = arguments.size() == 3 ? fs::path(arguments[2]) : fs::path(VORLIX_STANDIN_CATALOGUE);
    try {
        installDefaultDevices(catalogue, xcodeDeviceSet());
    } catch (const std::exception& failure) {
        return fail(std::string("install-default-devices: ") + failure.what(), notFoundStatus);
    }
    return 0;
}

} // namespace

fs::path xcodeDeviceSet()
{
    return AppPaths::home() / "Library" / "Developer" / "CoreSimulator" / "Devices";
}

std::optional<fs::path> activeDeveloperDirectory()
{
    if (const char* developer = std::getenv("DEVELOPER_DIR"); developer && *developer)
        return fs::path(developer);
    std::error_code error;
    const fs::path target = fs::read_symlink(selectLink(), error);
    if (error)
        return std::nullopt;
    return target;
}

int runXcodeTools(int argc, char** argv)
{
    const std::string tool = argc > 0 ? fs::path(argv[0]).filename().string() : "vorlix-xcode-tools";
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    trace(tool, arguments);
    try {
        const FaultPlan plan = FaultPlan::fromEnvironment();
        if (const ToolFault* fault = plan.faultFor(tool, arguments)) {
            if (!fault->pauseMilliseconds && !fault->downloadBytesPerSecond)
                playFault(*fault);
            if (fault->ignoresTermination.value_or(false))
                std::signal(SIGTERM, SIG_IGN);
            standin::setWorkPause(std::chrono::milliseconds(fault->pauseMilliseconds.value_or(0)));
            standin::setDownloadRate(fault->downloadBytesPerSecond);
        }
    } catch (const std::exception& failure) {
        return fail(tool + ": cannot read the fault plan: " + failure.what(), usageStatus);
    }
    if (tool == "xcode-select")
        return xcodeSelect(arguments);
    if (tool == "xcodebuild")
        return xcodebuild(arguments);
    if (tool == "xcrun")
        return xcrun(arguments);
    if (tool == "simctl")
        return simctl(arguments);
    if (tool == "devicectl")
        return devicectl(arguments);
    if (tool == "ditto")
        return ditto(arguments);
    if (tool == "open")
        return openApplication(arguments);
    if (tool == "actool")
        return actool(arguments);
    if (tool == "PlistBuddy")
        return plistBuddy(arguments);
    if (tool == "asc")
        return asc(arguments);
    if (!arguments.empty() && arguments[0] == "install-system")
        return installSystemCommand(arguments);
    if (!arguments.empty() && arguments[0] == "install-default-devices")
        return installDefaultDevicesCommand(arguments);
    return fail(tool + ": not a tool this stand-in plays", usageStatus);
}

} // namespace vorlix
