#pragma once

#include "Base/JSON/JSONRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// Failures a stand-in tool plays instead of its work, read from the JSON file named by
// $VORLIX_SIMULATOR_FAULTS:
//
//     {"tools": [{"tool": "xcodebuild", "stdout": "…", "stderr": "…", "exitStatus": 3}]}
//
// An entry matches by tool name (and by the whole argument list when it gives "arguments");
// it writes its texts, then ends by "signal" when given, else exits with "exitStatus" (0 when
// absent). An entry with "pauseMilliseconds" instead lets the tool do its work, pausing that
// long in its midst (xcodebuild: while it holds its derived data), and with
// "ignoresTermination" the tool ignores SIGTERM meanwhile, as a tool busy finishing does. An
// entry with "downloadBytesPerSecond" also lets the tool work: a runtime download goes at that
// pace.
struct ToolFault {
    std::string tool;
    std::optional<std::vector<std::string>> arguments;
    std::optional<std::string> stdoutText;
    std::optional<std::string> stderrText;
    std::optional<int> exitStatus;
    std::optional<int> signal;
    std::optional<int> pauseMilliseconds;
    std::optional<bool> ignoresTermination;
    std::optional<std::int64_t> downloadBytesPerSecond;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("tool", &ToolFault::tool),
            jsonField("arguments", &ToolFault::arguments),
            jsonField("stdout", &ToolFault::stdoutText),
            jsonField("stderr", &ToolFault::stderrText),
            jsonField("exitStatus", &ToolFault::exitStatus),
            jsonField("signal", &ToolFault::signal),
            jsonField("pauseMilliseconds", &ToolFault::pauseMilliseconds),
            jsonField("ignoresTermination", &ToolFault::ignoresTermination),
            jsonField("downloadBytesPerSecond", &ToolFault::downloadBytesPerSecond),
        };
    }
};

struct FaultPlan {
    std::vector<ToolFault> tools;

    static constexpr auto codingFields() { return std::tuple { jsonField("tools", &FaultPlan::tools, JSONField::Defaulted) }; }

    // The plan of $VORLIX_SIMULATOR_FAULTS; empty without one. A file that cannot be read is an
    // error of the caller's setup and throws.
    static FaultPlan fromEnvironment();
    const ToolFault* faultFor(const std::string& tool, const std::vector<std::string>& arguments) const;
};

// Writes the fault's texts and ends the process as it says.
[[noreturn]] void playFault(const ToolFault& fault);

} // namespace vorlix
