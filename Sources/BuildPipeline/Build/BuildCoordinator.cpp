/*
 * Runs preview builds through the executor and turns its failures into the BuildError a user
 * reads. A build first cancels the running one and clears the console, then either returns the app
 * bundle or stores the text of the failed logs and throws the translated error. Console text
 * changes through Core::setBuildOutput, which keeps the text, the unread flag and the event in
 * step.
 */
#include "BuildPipeline/Build/BuildCoordinator.h"

#include "Base/Text/Text.h"

namespace vorlix {

std::string BuildCoordinator::BuildError::description() const
{
    switch (m_case) {
    case Case::buildFailed: return "Build failed.";
    case Case::failedToExecuteXcodebuild: return "Failed to run xcodebuild: " + m_text;
    case Case::failedToGenerateXcodeProject: return "Failed to generate Xcode Project: " + m_text;
    case Case::genericError: return m_text;
    case Case::cancelled: return "Cancelled.";
    }
    return m_text;
}

std::optional<std::string> BuildCoordinator::consoleText(const XcodebuildExecutor::Logs& logs)
{
    // A formatted output wins even when it is an empty string; raw output made only of whitespace
    // gives no text at all.
    if (logs.formattedOutput)
        return logs.formattedOutput;
    std::string output = trimmed(logs.output());
    if (output.empty())
        return std::nullopt;
    return output;
}

BuildCoordinator::BuildError BuildCoordinator::translated(const XcodebuildExecutor::ExecutorError& error)
{
    using Case = XcodebuildExecutor::ExecutorError::Case;
    switch (error.errorCase()) {
    case Case::buildFailed:
    // A build that ends without its app is reported as a failed build; without logs the
    // diagnostics are an empty list.
    case Case::builtAppNotFound: return BuildError::buildFailed(error.logs() ? error.logs()->diagnostics : std::vector<Diagnostic> {});
    case Case::failedToExecuteXcodebuild: return BuildError::failedToExecuteXcodebuild(error.text());
    case Case::failedToGenerateXcodeProject: return BuildError::failedToGenerateXcodeProject(error.text());
    case Case::genericError: return BuildError::genericError(error.text());
    case Case::cancelled: return BuildError::cancelled();
    }
    return BuildError::genericError(error.displayDescription());
}

void BuildCoordinator::Core::setBuildOutput(std::optional<std::string> text)
{
    // Both observables are set before the event goes out, so a handler that reads them finds the
    // new state. An empty string is announced as a change but does not count as unread.
    buildOutput.set(text);
    hasUnreadConsoleContent.set(text && !text->empty());
    if (!onEvent)
        return;
    if (text)
        onEvent(BuildOutputChanged { std::move(*text) });
    else
        onEvent(BuildOutputCleared {});
}

Task<AppBundle> BuildCoordinator::build(BuildSettings settings, std::optional<std::filesystem::path> buildDirectoryURL, std::stop_token stop)
{
    return build(m_core, std::move(settings), std::move(buildDirectoryURL), std::move(stop));
}

Task<AppBundle> BuildCoordinator::build(
    std::shared_ptr<Core> core, BuildSettings settings, std::optional<std::filesystem::path> buildDirectoryURL, std::stop_token stop)
{
    // The old build is cancelled before the console is cleared and the new one starts.
    core->executor.cancel();
    core->setBuildOutput(std::nullopt);
    std::optional<XcodebuildExecutor::ExecutorError> failure;
    try {
        auto result = co_await core->executor.build(std::move(settings), std::move(buildDirectoryURL), std::move(stop));
        co_return std::move(result.appBundle);
    } catch (const XcodebuildExecutor::ExecutorError& error) {
        failure = error;
    }
    using Case = XcodebuildExecutor::ExecutorError::Case;
    // Other failures leave the console cleared, so a superseded build that ends as cancelled does
    // not write over the newer one's text.
    if ((failure->errorCase() == Case::buildFailed || failure->errorCase() == Case::builtAppNotFound) && failure->logs())
        core->setBuildOutput(consoleText(*failure->logs()));
    throw translated(*failure);
}

} // namespace vorlix
