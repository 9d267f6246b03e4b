#pragma once

#include "Base/Observation/Observable.h"
#include "BuildPipeline/Executor/XcodebuildExecutor.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// The entry of every preview build: builds through its executor and keeps what the console
// shows of it, the text of the last failed build, with a flag for text the user has not seen.
// Used on the main thread.
class BuildCoordinator {
public:
    // The two console changes a preview group hears of.
    struct BuildOutputChanged {
        std::string text;
        bool operator==(const BuildOutputChanged&) const = default;
    };
    struct BuildOutputCleared {
        bool operator==(const BuildOutputCleared&) const = default;
    };
    using Event = std::variant<BuildOutputChanged, BuildOutputCleared>;

    // A failed build; displayDescription() is the text the user sees.
    class BuildError : public Error {
    public:
        enum class Case { buildFailed, failedToExecuteXcodebuild, failedToGenerateXcodeProject, genericError, cancelled };

        static BuildError buildFailed(std::vector<Diagnostic> diagnostics) { return { Case::buildFailed, {}, std::move(diagnostics) }; }
        static BuildError failedToExecuteXcodebuild(std::string reason) { return { Case::failedToExecuteXcodebuild, std::move(reason), {} }; }
        static BuildError failedToGenerateXcodeProject(std::string error) { return { Case::failedToGenerateXcodeProject, std::move(error), {} }; }
        static BuildError genericError(std::string text) { return { Case::genericError, std::move(text), {} }; }
        static BuildError cancelled() { return { Case::cancelled, {}, {} }; }

        Case errorCase() const { return m_case; }
        const std::string& text() const { return m_text; }
        const std::vector<Diagnostic>& diagnostics() const { return m_diagnostics; }
        std::string description() const override;

        bool operator==(const BuildError& other) const
        {
            return m_case == other.m_case && m_text == other.m_text && m_diagnostics == other.m_diagnostics;
        }

    private:
        // The stop case carries a CancelledError, so that isCancellation() knows it.
        BuildError(Case kind, std::string text, std::vector<Diagnostic> diagnostics)
            : Error(kind == Case::cancelled ? std::make_exception_ptr(CancelledError()) : nullptr)
            , m_case(kind)
            , m_text(std::move(text))
            , m_diagnostics(std::move(diagnostics))
        { }
        Case m_case;
        std::string m_text;
        std::vector<Diagnostic> m_diagnostics;
    };

    BuildCoordinator() : m_core(std::make_shared<Core>()) { }

    // Never replaced; owners cancel builds and read the last logs through it.
    XcodebuildExecutor& xcodebuildExecutor() { return m_core->executor; }
    const XcodebuildExecutor& xcodebuildExecutor() const { return m_core->executor; }

    // Receives every console change; changes while it is absent are dropped.
    std::function<void(const Event&)>& onEvent() { return m_core->onEvent; }

    // The console text of the last failed build. Observers hear of real changes only; every
    // assignment, an equal one included, updates the unread flag and reports an event.
    const Observable<std::optional<std::string>>& buildOutput() const { return m_core->buildOutput; }
    void setBuildOutput(std::optional<std::string> text) { m_core->setBuildOutput(std::move(text)); }
    // True while the console holds text the user has not looked at; the owner may clear it.
    const Observable<bool>& hasUnreadConsoleContent() const { return m_core->hasUnreadConsoleContent; }
    void setHasUnreadConsoleContent(bool unread) { m_core->hasUnreadConsoleContent.set(unread); }

    // Builds the request, superseding any build still running. Throws BuildError.
    Task<AppBundle> build(BuildSettings settings, std::optional<std::filesystem::path> buildDirectoryURL = std::nullopt, std::stop_token stop = {});

    std::vector<std::string> lastBuildLogLines() const { return m_core->executor.lastLogLines(); }

    // What the console shows of a build's logs: the formatted output, else the trimmed output
    // when there is any.
    static std::optional<std::string> consoleText(const XcodebuildExecutor::Logs& logs);
    static BuildError translated(const XcodebuildExecutor::ExecutorError& error);

private:
    // Held by running builds too, so that one ending after the coordinator still has it.
    struct Core {
        XcodebuildExecutor executor;
        std::function<void(const Event&)> onEvent;
        Observable<std::optional<std::string>> buildOutput;
        Observable<bool> hasUnreadConsoleContent { false };

        void setBuildOutput(std::optional<std::string> text);
    };
    static Task<AppBundle> build(std::shared_ptr<Core> core, BuildSettings settings, std::optional<std::filesystem::path> buildDirectoryURL,
        std::stop_token stop);

    std::shared_ptr<Core> m_core;
};

} // namespace vorlix
