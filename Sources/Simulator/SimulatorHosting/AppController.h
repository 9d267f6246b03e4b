#pragma once

#include "Base/Async/Task.h"
#include "Simulator/Models/Device.h"
#include "Simulator/SimulatorHosting/SimctlExecutor.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace vorlix {

// Puts a built app into a simulator and starts it there through Xcode's simulator tool, aimed
// at the device set of the executor, streaming the app's console back line by line.
struct AppController {
    // One line of the console, with its line end as it came ("\r\n" from the app's terminal);
    // an overlong line comes in pieces, every one but the last without a line end.
    using OutputHandler = std::function<void(const std::string& line)>;

    SimctlExecutor executor;

    // Fails with SimulatorHostError: failedToInstallAppWithSimctl or cancelled. The bundle
    // identifier and the device's name serve the debug log only.
    Task<> install(std::filesystem::path appAt, std::string bundleID, Device device, std::stop_token stop = {}) const;

    // Lasts until the app ends (the tool stays attached to its console) or the stop is asked
    // for. Runs on the calling thread, which is where the handler is called, one line at a
    // time. A launch the tool refuses, or an app that fails, still returns normally: their
    // messages have reached the handler. Fails with SimulatorHostError: cancelled,
    // failedToLaunchAppWithSimctl, or the developer directory's own failure.
    Task<> launch(
        std::string bundleID, Device::ID deviceID, std::string deviceName, OutputHandler onOutput, std::stop_token stop = {}) const;

    // Per stream: a longer line is handed on in pieces of at most this, cut between characters.
    static constexpr std::size_t lineLimit = 131072;

    // The line the tool writes once the app runs: "BUNDLE: PID", nothing or one line feed after
    // the digits, judged on user-perceived characters.
    static bool isLaunchReport(std::string_view line, std::string_view bundleID);
};

} // namespace vorlix
