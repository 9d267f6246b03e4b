#pragma once

#include "Base/Process/Process.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "StandIns/RuntimeImages/RuntimeImages.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"
#include "StandIns/XcodeTools/XcodebuildFirstLaunch.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::test {

// How many children this process has that have not been reaped: none once every tool run it
// started, cancelled or not, is over.
inline std::size_t unreapedChildCount()
{
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        for (std::string pid; children >> pid;)
            ++count;
    }
    return count;
}

// One fresh stand-in machine, changed into the condition a case names as a person would leave
// it.
struct StandInMachine {
    StandInMachine()
    {
        if (const char* old = std::getenv("VORLIX_RUNTIME_INDEX_URL"))
            savedIndexURL = old;
        ::setenv("VORLIX_RUNTIME_INDEX_URL", ("file://" + standin::runtimeImages::indexFile(sandbox.root()).string()).c_str(), 1);
    }
    ~StandInMachine()
    {
        if (savedIndexURL)
            ::setenv("VORLIX_RUNTIME_INDEX_URL", savedIndexURL->c_str(), 1);
        else
            ::unsetenv("VORLIX_RUNTIME_INDEX_URL");
    }

    void removeXcode()
    {
        std::filesystem::remove(sandbox.root() / "var/db/xcode_select_link");
        std::filesystem::remove_all(sandbox.root() / "Applications/Xcode.app");
    }
    void setXcodeVersion(const std::string& version)
    {
        const std::filesystem::path file = sandbox.root() / "Applications/Xcode.app/Contents/version.plist";
        JSON values = *readPropertyListFile(file);
        values["CFBundleShortVersionString"] = version;
        std::ofstream(file, std::ios::trunc) << propertyListXML(values);
    }
    // Another Xcode whose first launch the person went through with the tools.
    void switchXcode(const std::string& version)
    {
        setXcodeVersion(version);
        for (const char* step : { "-license", "-runFirstLaunch" }) {
            std::vector<std::string> arguments { "xcodebuild", step };
            if (std::string_view(step) == "-license")
                arguments.push_back("accept");
            ASSERT_TRUE(Process::runBlocking({ .arguments = arguments }).status.isSuccess());
        }
    }
    void withdrawLicense() { std::filesystem::remove(standin::xcodeLicensePreferencesFile()); }
    void removeComponents() { std::filesystem::remove(standin::firstLaunchReceiptFile()); }
    void uninstallRuntime(const std::string& bundle)
    {
        const std::vector<JSON> records = standin::runtimeImages::read(sandbox.root()).value();
        for (const JSON& record : records) {
            if (record.value("bundle", "") == bundle) {
                ASSERT_TRUE(standin::runtimeImages::remove(sandbox.root(), record.at("identifier").get<std::string>()));
            }
        }
    }
    // As the runtime download would: from the catalogue the tree was installed from.
    void installRuntime(const std::string& folder)
    {
        const auto catalogue = readPropertyListFile(standin::runtimeImages::catalogueFile(sandbox.root()));
        for (const JSON& runtime : catalogue->at("runtimes"))
            if (runtime.value("folder", "") == folder)
                standin::runtimeImages::install(sandbox.root(), runtime);
    }
    void playFirstLaunchStatus(const JSON& fault)
    {
        JSON entry = fault;
        entry["tool"] = "xcodebuild";
        entry["arguments"] = JSON::array({ "-checkFirstLaunchStatus" });
        sandbox.setFaults(JSON { { "tools", JSON::array({ entry }) } });
    }

    // The folders of the runtimes the framework lists as installed.
    std::vector<std::string> installedBundles() const
    {
        std::vector<std::string> bundles;
        for (const JSON& record : standin::runtimeImages::read(sandbox.root()).value_or(std::vector<JSON> {}))
            bundles.push_back(record.value("bundle", ""));
        return bundles;
    }

    SimulatorSandbox sandbox;
    std::optional<std::string> savedIndexURL;
};

} // namespace vorlix::test
