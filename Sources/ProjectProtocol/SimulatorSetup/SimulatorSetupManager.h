#pragma once

#include "Base/Async/Event.h"
#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Observation/Observable.h"
#include "Base/Process/Process.h"
#include "Foundation/Versions/SemanticVersion.h"
#include "Simulator/Runtimes/SimulatorRuntimeTypes.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorlix {

class Analytics;
class SimulatorRuntimes;

// Whether this machine can build apps and run them in simulators now, and if not, the one
// setup step the user has to take next. It only looks: installing Xcode, accepting its licence,
// installing its components and downloading runtimes happen elsewhere, after which its users
// ask it to look again. One per process, made at launch; main thread only.
class SimulatorSetupManager : public QObject {
public:
    // Declared in the order they are checked.
    enum class Step {
        installXcode,
        checkXcodeVersion,
        acceptLicense,
        installRequiredComponents,
        downloadiOSRuntime,
        downloadWatchOSRuntime
    };
    static constexpr Step allSteps[] = { Step::installXcode, Step::checkXcodeVersion, Step::acceptLicense, Step::installRequiredComponents,
        Step::downloadiOSRuntime, Step::downloadWatchOSRuntime };

    struct State {
        // A check is running; `previousStep` is what was on screen when it began, so a re-check
        // keeps that card up instead of flickering to a spinner.
        struct Loading {
            std::optional<Step> previousStep;
            std::shared_ptr<TaskHandle> task;
        };
        struct StepOutstanding {
            Step step;
        };
        struct Complete { };
        using Value = std::variant<Loading, StepOutstanding, Complete>;

        Value value = Loading {};

        bool isComplete() const { return std::holds_alternative<Complete>(value); }
        bool isLoading() const { return std::holds_alternative<Loading>(value); }
        // The remembered step while loading, the outstanding one, none when complete.
        std::optional<Step> currentStep() const;
        const std::shared_ptr<TaskHandle>* task() const;
    };

    struct OperatingSystemVersion {
        int major = 0;
        int minor = 0;
        int patch = 0;
        auto operator<=>(const OperatingSystemVersion&) const = default;
    };

    // The result of one `xcodebuild -checkFirstLaunchStatus`: none when it could not be run,
    // went over the output limit or was stopped.
    struct FirstLaunchStatus {
        Process::ExitStatus termination;
        // Standard output and standard error, those that said something, joined by a line feed
        // and lower-cased.
        std::string output;
    };

    static constexpr OperatingSystemVersion minimumMacOSVersion { 15, 4, 0 };
    static constexpr SemanticVersion minimumXcodeVersion { 16, 0, 0 };
    static constexpr std::size_t firstLaunchOutputLimit = 4096;
    static constexpr std::string_view licenseWords[] = { "license", "agreement", "-license", "terms", "agree" };

    // When the first check starts: at construction, or with the first refresh() (an application
    // that runs no tool before its first window has been painted).
    enum class FirstCheck { atConstruction, atFirstRefresh };

    SimulatorSetupManager(SimulatorRuntimes& runtimes, Analytics& analytics, QObject* parent = nullptr);
    SimulatorSetupManager(SimulatorRuntimes& runtimes, Analytics& analytics, FirstCheck firstCheck, QObject* parent = nullptr);
    ~SimulatorSetupManager() override;

    SimulatorRuntimes& runtimes() const { return m_runtimes; }
    const State& state() const { return m_state; }
    // Bumped by every assignment of the state, equal or not.
    const Observable<std::uint64_t>& stateChanges() const { return m_stateChanges; }
    // Whether the analytics report of the last check still runs.
    bool isReportingXcodeVersion() const { return m_versionReport && !m_versionReport->isFinished(); }
    const std::set<RequiredRuntimePlatform>& requiredRuntimePlatforms() const { return m_requiredRuntimePlatforms; }

    // A different set re-checks, re-opening a completed setup; the same set does nothing.
    void updateRequiredRuntimePlatforms(std::set<RequiredRuntimePlatform> platforms);
    // Starts a new check, dropping the result of a running one; a completed setup stays so.
    void refresh();
    // refresh(), then waits for the check it started.
    Task<> refreshAndWait(std::stop_token stop = {});
    // Returns at once when complete, else once the setup completes; callers are resumed in the
    // order they started waiting, after the completion was reported. Only a stop ends it early.
    Task<> waitForSetupComplete(std::stop_token stop = {});

    // The running system is older than the minimum. There is no macOS here, so never.
    static bool requiresMacOSUpdate();
    // None on a system that is not macOS, which meets the minimum by definition.
    static std::optional<OperatingSystemVersion> runningMacOSVersion();
    static std::set<RequiredRuntimePlatform> requiredPlatforms(bool includingWatchOS);
    static std::string_view title(Step step);
    static std::string_view rawValue(Step step);

    // The checks themselves, in their order; each looks at the machine afresh.
    static Task<std::optional<Step>> evaluateSetup(std::set<RequiredRuntimePlatform> requiredPlatforms, std::stop_token stop = {});
    static Task<bool> isXcodeVersionSupported(std::stop_token stop = {});
    static Task<std::optional<FirstLaunchStatus>> runFirstLaunchStatusCheck(std::stop_token stop = {});
    static Task<bool> isLicenseAccepted(std::stop_token stop = {});
    static Task<bool> isRuntimeInstalled(RequiredRuntimePlatform platform, std::stop_token stop = {});
    static bool mentionsLicense(std::string_view lowercasedOutput);

private:
    static Task<> check(SimulatorSetupManager* self, std::uint64_t checkID, std::stop_token stop);
    static Task<> reportXcodeVersion(Analytics* analytics, QPointer<SimulatorSetupManager> owner, std::stop_token stop);
    void setState(State::Value state);
    void stateDidChange();
    void trackAnalytics();

    SimulatorRuntimes& m_runtimes;
    Analytics& m_analytics;
    bool m_didTrackSetupAppeared = false;
    bool m_didTrackSetupCompleted = false;
    std::optional<Step> m_lastTrackedStep;
    std::set<RequiredRuntimePlatform> m_requiredRuntimePlatforms { RequiredRuntimePlatform::iOS };
    State m_state;
    Observable<std::uint64_t> m_stateChanges { 0 };
    std::vector<Event> m_setupCompleteContinuations;
    // Which check may still apply its result: the latest one started.
    std::uint64_t m_latestCheck = 0;
    std::uint64_t m_appliedCheck = 0;
    // Ends with the manager; a later check's report replaces it.
    std::unique_ptr<TaskHandle> m_versionReport;
};

} // namespace vorlix
