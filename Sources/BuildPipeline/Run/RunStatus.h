#pragma once

#include "Base/JSON/JSONCodec.h"
#include "Base/JSON/JSONRawText.h"
#include "BuildPipeline/Build/BuildCoordinator.h"
#include "BuildPipeline/Run/RunDestinationError.h"
#include "Simulator/Models/SimulatorHostError.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace vorlix {

class TaskHandle;

// What a preview slot keeps of its own run; only its public form, RunStatus, is shown, coded or
// compared. Copies of a running status share the one task.
struct InternalRunStatus {
    struct Idle { };
    struct PreparingDevice { };
    struct LimitedByBudget { };
    struct Building { };
    struct Running {
        std::shared_ptr<TaskHandle> task;
    };
    struct BuildError {
        BuildCoordinator::BuildError error;
    };
    struct Error {
        RunDestinationError error;
    };
    std::variant<Idle, PreparingDevice, LimitedByBudget, Building, Running, BuildError, Error> value;
};

// The state of a build and run as a slot, a group and their remote viewers see it.
//
// JSON: {"type": "idle" | "preparingDevice" | "limitedByBudget" | "building" | "running" |
// "error"}, an error adding "message", "kind" and, only when there is one, "simulatorHostError".
class RunStatus {
public:
    enum class Case { idle, preparingDevice, limitedByBudget, building, running, error };
    enum class ErrorKind { build, runtime };

    struct Failure {
        std::string message;
        ErrorKind kind;
        std::optional<SimulatorHostError> simulatorHostError;
        bool operator==(const Failure&) const = default;
    };

    static RunStatus idle() { return RunStatus(Case::idle); }
    static RunStatus preparingDevice() { return RunStatus(Case::preparingDevice); }
    static RunStatus limitedByBudget() { return RunStatus(Case::limitedByBudget); }
    static RunStatus building() { return RunStatus(Case::building); }
    static RunStatus running() { return RunStatus(Case::running); }
    static RunStatus error(std::string message, ErrorKind kind, std::optional<SimulatorHostError> simulatorHostError = std::nullopt);

    // The one way from a slot's own status to the shown one: errors become their texts, and a
    // run destination's simulator failure stays attached for the crash report.
    explicit RunStatus(const InternalRunStatus& status);

    Case statusCase() const { return m_case; }
    // Present exactly for an error.
    const std::optional<Failure>& failure() const { return m_failure; }

    bool isRunning() const { return m_case == Case::running; }
    bool isBuilding() const { return m_case == Case::building; }
    bool isError() const { return m_case == Case::error; }
    bool isBuildError() const { return m_failure && m_failure->kind == ErrorKind::build; }
    std::optional<std::string> errorMessage() const;
    std::optional<ErrorKind> errorKind() const;

    bool operator==(const RunStatus&) const = default;

private:
    explicit RunStatus(Case statusCase) : m_case(statusCase) { }
    Case m_case;
    std::optional<Failure> m_failure;
};

constexpr auto rawTexts(RunStatus::Case)
{
    using C = RunStatus::Case;
    return std::to_array<RawText<C>>({
        { C::idle, "idle" },
        { C::preparingDevice, "preparingDevice" },
        { C::limitedByBudget, "limitedByBudget" },
        { C::building, "building" },
        { C::running, "running" },
        { C::error, "error" },
    });
}

constexpr auto rawTexts(RunStatus::ErrorKind)
{
    using K = RunStatus::ErrorKind;
    return std::to_array<RawText<K>>({ { K::build, "build" }, { K::runtime, "runtime" } });
}

// Why a run started.
enum class RunTrigger { manual, autoRun, agent };

constexpr auto rawTexts(RunTrigger)
{
    return std::to_array<RawText<RunTrigger>>({
        { RunTrigger::manual, "manual" },
        { RunTrigger::autoRun, "autoRun" },
        { RunTrigger::agent, "agent" },
    });
}

template<>
struct JSONCodec<RunStatus> {
    static constexpr std::string_view typeName = "RunStatus";
    static JSON encode(const RunStatus& status, const Encoding& e);
    static RunStatus decode(const Decoding& d);
};

} // namespace vorlix

template<>
struct std::hash<vorlix::RunStatus> {
    std::size_t operator()(const vorlix::RunStatus& status) const;
};
