/*
 * Carries out a simulated platform download: it turns option pairs into a platform, an optional
 * build and an optional variant, picks a matching runtime from the catalogue, prints ten paced
 * progress steps and then installs the runtime. No data is transferred; the sizes and percentages
 * come from the catalogue entry alone. Failures leave early with a line on standard error and a
 * status: 64 for a malformed argument list, 1 for something that cannot be supplied. The pace is
 * shared state, so it has to be set before the download starts to affect all its steps.
 */
#include "StandIns/XcodeTools/XcodebuildDownload.h"

#include "Base/Files/SystemPaths.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "StandIns/RuntimeImages/RuntimeImages.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace vorlix::standin {

namespace {

constexpr int usageStatus = 64;
constexpr int unavailableStatus = 1;

// Empty, zero or negative means no pause between the progress steps.
std::optional<std::int64_t> downloadRate;

void line(const std::string& text)
{
    const std::string out = text + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    // Flushed at once, so that a reader on a pipe sees each step as it happens rather than all of
    // them at the end.
    std::fflush(stdout);
}

// Hands the status back so that a caller can report and leave in one return statement.
int fail(const std::string& text, int status)
{
    const std::string out = "xcodebuild: error: " + text + "\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
    return status;
}

// Names match exactly, case included; an empty result becomes status 1 in the caller, not a usage
// error.
std::optional<std::string> simulatorPlatform(const std::string& name)
{
    if (name == "iOS")
        return "com.apple.platform.iphonesimulator";
    if (name == "watchOS")
        return "com.apple.platform.watchsimulator";
    if (name == "tvOS")
        return "com.apple.platform.appletvsimulator";
    if (name == "visionOS")
        return "com.apple.platform.xrsimulator";
    return std::nullopt;
}

// "1.23 GB": decimal gigabytes, as the tool counts them.
std::string gigabytes(std::int64_t bytes)
{
    // Two decimals are printed, then trailing zeros are dropped: 7500000000 gives "7.50" and then
    // "7.5 GB". The decimal point stops the loop, so 10000000000 goes from "10.00" to "10." and
    // ends as "10 GB", keeping its own zero.
    std::string text = fmt::format("{:.2f}", double(bytes) / 1e9);
    while (text.ends_with('0'))
        text.pop_back();
    if (text.ends_with('.'))
        text.pop_back();
    return text + " GB";
}

} // namespace

void setDownloadRate(std::optional<std::int64_t> bytesPerSecond)
{
    downloadRate = bytesPerSecond;
}

int xcodebuildDownloadPlatform(const std::vector<std::string>& arguments)
{
    std::optional<std::string> platformName;
    std::optional<std::string> build;
    std::optional<std::string> variant;
    // Options are read in pairs, so an odd count fails at the last one. A repeated option keeps
    // its last value.
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        if (i + 1 >= arguments.size())
            return fail("option " + arguments[i] + " needs a value", usageStatus);
        const std::string& option = arguments[i];
        const std::string& value = arguments[i + 1];
        if (option == "-downloadPlatform")
            platformName = value;
        else if (option == "-buildVersion")
            build = value;
        else if (option == "-architectureVariant")
            variant = value;
        else
            return fail("invalid option '" + option + "'", usageStatus);
    }
    if (!platformName)
        return fail("-downloadPlatform needs a platform name", usageStatus);
    if (variant && *variant != "arm64" && *variant != "universal")
        return fail("'" + *variant + "' is not a valid architecture variant; use arm64 or universal", usageStatus);
    const auto platform = simulatorPlatform(*platformName);
    if (!platform)
        return fail("'" + *platformName + "' is not a platform that can be downloaded", unavailableStatus);

    const std::filesystem::path root = SystemPaths::root();
    const auto catalogue = readPropertyListFile(runtimeImages::catalogueFile(root));
    // A catalogue that yields no dictionary counts as an empty list, which ends in the "not
    // available" failure below.
    const JSON runtimes = catalogue && catalogue->is_object() ? catalogue->value("runtimes", JSON::array()) : JSON::array();
    const JSON* chosen = nullptr;
    for (const JSON& runtime : runtimes) {
        if (runtime.value("platformIdentifier", "") != *platform || !runtime.contains("build"))
            continue;
        // With a build given, the last entry that has it wins. Without one, an entry must compare
        // greater than the current choice, so the first of two equal versions stays.
        if (build ? runtime.value("build", "") == *build
                  : (!chosen || runtime.value("versionString", "") > chosen->value("versionString", "")))
            chosen = &runtime;
    }
    if (!chosen)
        return fail(build ? *platformName + " " + *build + " is not available for download."
                          : "No " + *platformName + " runtime is available for download.",
            unavailableStatus);

    // A copy, because the architectures may be narrowed for this installation while the
    // catalogue's entry stays as read. "universal" and no variant both keep the entry's own list.
    JSON runtime = *chosen;
    if (variant == "arm64")
        runtime["architectures"] = JSON::array({ "arm64" });
    const std::string title = runtime.value("name", *platformName) + " Simulator (" + runtime.value("build", "") + ")";
    const std::int64_t size = runtime.value("sizeBytes", std::int64_t(0));
    line("Preparing " + title + "…");
    constexpr int steps = 10;
    for (int step = 1; step <= steps; ++step) {
        // Each step waits a tenth of the whole time: 8000000000 bytes at 4000000000 a second make
        // ten pauses of 0.2 seconds. The test for a positive rate also keeps zero out of the
        // division.
        if (downloadRate && *downloadRate > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(double(size) / steps / double(*downloadRate)));
        const std::int64_t done = size / steps * step;
        // An entry without a size would divide by zero, so its percentage follows the step count
        // instead: step 3 shows 30.0%.
        const double percent = size > 0 ? 100.0 * double(done) / double(size) : 100.0 * step / steps;
        line(fmt::format("Downloading {}: {:.1f}% ({} of {})", title, percent, gigabytes(done), gigabytes(size)));
    }
    line("Installing " + title + "…");
    // An installation that throws becomes an error line and status 1, and the closing "Done" line
    // is not printed.
    try {
        runtimeImages::install(root, runtime);
    } catch (const std::exception& failure) {
        return fail(std::string("Failed to install ") + title + ": " + failure.what(), unavailableStatus);
    }
    line("Done downloading: " + title + ".");
    return 0;
}

} // namespace vorlix::standin
