#pragma once

#include "BuildPipeline/Preview/PreviewGroupController.h"
#include "BuildPipeline/Run/MacRunDestination.h"
#include "BuildPipeline/Run/PhysicalDeviceRunDestination.h"
#include "BuildPipeline/Run/RunStatus.h"
#include "BuildPipeline/Run/XcodeSimulatorRunDestination.h"
#include "Simulator/Preview/PreviewSlotID.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

class AgentProjectState;

using EmbeddedPreviewController = PreviewGroupController<EmbeddedRunDestination>;
using XcodeSimPreviewController = PreviewGroupController<XcodeSimulatorRunDestination>;
using DevicePreviewController = PreviewGroupController<PhysicalDeviceRunDestination>;
using MacPreviewController = PreviewGroupController<MacRunDestination>;

// One place whose build output and device logs the console can show: the embedded preview as
// the project server runs it, an embedded preview group the window runs itself, the Simulator
// app, a connected device or this Mac. A source is a cheap view over objects owned elsewhere,
// made anew on every listing; it keeps them alive only while it exists. Sources have no
// equality of their own: compare their ids. Main thread.
class ConsoleSource {
public:
    // Both embedded cases share `embedded`, so a selection survives a change between them.
    enum class ID { embedded, xcodeSim, device, mac };

    // `slotIDs` narrows an embedded source to the slots of the selected tab; empty means all.
    struct Embedded {
        std::shared_ptr<AgentProjectState> state;
        std::vector<PreviewSlotID> slotIDs;
    };
    struct EmbeddedLegacy {
        std::shared_ptr<EmbeddedPreviewController> controller;
        std::vector<PreviewSlotID> slotIDs;
    };
    struct XcodeSim {
        std::shared_ptr<XcodeSimPreviewController> controller;
    };
    struct Device {
        std::shared_ptr<DevicePreviewController> controller;
    };
    struct Mac {
        std::shared_ptr<MacPreviewController> controller;
    };
    using Value = std::variant<Embedded, EmbeddedLegacy, XcodeSim, Device, Mac>;

    explicit ConsoleSource(Value value) : m_value(std::move(value)) { }

    const Value& value() const { return m_value; }
    ID id() const;
    std::string displayName() const;
    RunStatus status() const;
    // Device logs of the source's slots; build output is never among them.
    std::vector<std::string> logLines() const;
    // What the console shows: the build output (or the failure) of a failed build, else the
    // log lines; absent when nothing but white space would be left.
    std::optional<std::string> consoleText() const;
    bool hasConsoleContent() const;
    bool hasUnreadConsoleContent() const;
    bool lastRunWasAutoRun() const;
    bool lastRunWasNotByAgent() const;

    void markConsoleContentRead() const;
    void clearConsole() const;

    // preparingDevice, building, running and a failed build keep a source listed.
    static bool isActive(const RunStatus& status);

private:
    Value m_value;
};

// The fixed text of the "Add to Chat" request, followed by the log.
inline constexpr const char* consoleFixItPromptPrefix
    = "Fix the following issue. If you cannot, explain how to resolve the issue.\n\nLogs:\n";

// The request to hand the agent for a source whose build failed with console text; none for
// any other source. The whole text, never the filtered one.
std::optional<std::string> consoleFixItPrompt(const std::optional<ConsoleSource>& source);

} // namespace vorlix
