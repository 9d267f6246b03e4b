#include "StandIns/App/StandInApp.h"

#include "Base/Files/AtomicFile.h"
#include "Base/Files/PathSafety.h"
#include "Base/JSON/JSONCodec.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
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

// The input the device hands the app, a line of JSON per event, each written to the report file
// as it comes, so a test sees what the app received. Returns when the device closes the channel.
void reportInput()
{
    const char* descriptor = std::getenv("VORLIX_STANDIN_INPUT_FD");
    const char* report = std::getenv("VORLIX_STANDIN_INPUT_REPORT");
    if (!descriptor || !report)
        return;
    const int input = std::atoi(descriptor);
    const int output = ::open(report, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (input < 0 || output < 0)
        return;
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(input, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        pending.append(buffer, std::size_t(got));
        const auto end = pending.rfind('\n');
        if (end == std::string::npos)
            continue;
        // Whole lines only, each batch in one write, so a reader never sees half an event.
        std::size_t written = 0;
        while (written <= end) {
            const ssize_t put = ::write(output, pending.data() + written, end + 1 - written);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                break;
            written += std::size_t(put);
        }
        pending.erase(0, end + 1);
    }
    ::close(output);
}

} // namespace

fs::path writeAppBundle(const fs::path& folder, const AppBundleDescription& description, const fs::path& hostProgram)
{
    if (!PathSafety::isSingleComponent(description.name) || !PathSafety::isSingleComponent(description.executableName))
        throw std::invalid_argument("an app's name and its executable's must be single file names");
    const fs::path bundle = folder / (description.name + ".app");
    const bool mac = description.layout == AppBundleDescription::Layout::macOS;
    const fs::path contents = mac ? bundle / "Contents" : bundle;
    const fs::path programFolder = mac ? contents / "MacOS" : contents;
    fs::remove_all(bundle);
    fs::create_directories(contents / "Resources");
    fs::create_directories(programFolder);
    JSON info = description.infoPlist.is_object() ? description.infoPlist : JSON::object();
    info["CFBundleIdentifier"] = description.bundleIdentifier;
    info["CFBundleExecutable"] = description.executableName;
    info["CFBundleName"] = description.name;
    info["CFBundlePackageType"] = "APPL";
    if (description.infoPlistFormat == AppBundleDescription::InfoPlistFormat::binary) {
        AtomicFile::write(contents / "Info.plist", binaryPropertyList(info));
    } else {
        AtomicFile::write(contents / "Info.plist", propertyListXML(info));
    }
    const fs::path program = programFolder / description.executableName;
    fs::copy_file(hostProgram, program);
    fs::permissions(program,
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    AtomicFile::write(contents / "Resources" / contentFile, JSONEncoder().encode(description.content));
    return bundle;
}

int runStandInApp(int, char**)
{
    const char* unbuffered = std::getenv("NSUnbufferedIO");
    // Its own buffer, not the terminal's line buffering: only the variable makes output go as
    // it is written.
    std::setvbuf(stdout, nullptr, unbuffered && std::strcmp(unbuffered, "YES") == 0 ? _IONBF : _IOFBF, BUFSIZ);
    std::error_code error;
    const fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
    // A Mac app keeps its program in Contents/MacOS, beside Contents/Resources.
    const fs::path resources = folder.filename() == "MacOS" ? folder.parent_path() / "Resources" : folder / "Resources";
    StandInAppContent content;
    try {
        const auto bytes = readBoundedFile(resources / contentFile, 64 * 1024 * 1024);
        if (!bytes)
            throw std::runtime_error("no " + std::string(contentFile) + " in " + resources.string());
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
    std::fflush(stdout);
    reportInput();
    for (;;)
        ::pause();
}

} // namespace vorlix::standin
