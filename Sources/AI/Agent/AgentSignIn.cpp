#include "AI/Agent/AgentSignIn.h"

#include "Base/Async/Race.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Core/Error.h"
#include "Base/Files/PrivateDirectory.h"
#include "Base/Process/Process.h"

#include <exception>

namespace vorlix::AgentSignIn {

namespace {

// The application's environment with one variable set.
Process::Environment environmentWith(const std::string& name, const std::filesystem::path& value)
{
    auto environment = Process::Environment::current();
    environment.set(name, value.string());
    return environment;
}

// An agent's sign-in command with its credential folder named by `variable`; what it prints
// is of no use to us.
Process::Configuration quietCommand(std::vector<std::string> arguments, const std::string& variable, const std::filesystem::path& folder)
{
    Process::Configuration configuration;
    configuration.arguments = std::move(arguments);
    configuration.environment = environmentWith(variable, folder);
    configuration.standardOutput = Process::Output::Discard;
    configuration.standardError = Process::Output::Discard;
    return configuration;
}

// Runs a command to its end. Absent when it could not start; a stop kills it and is thrown.
Task<std::optional<Process::ExitStatus>> runToEnd(Process::Configuration configuration, std::stop_token stop)
{
    const auto result = co_await loggingFailure(Process::run(std::move(configuration), stop), logger(), "An agent command failed: {}");
    if (!result)
        co_return std::nullopt;
    const Process::ExitStatus status = result->status;
    co_return status;
}

} // namespace

const Logger& logger()
{
    static const Logger instance("app.vorlix.vorlix", "AgentAuth");
    return instance;
}

Task<bool> runLogin(std::vector<std::string> arguments, std::string variable, std::filesystem::path folder, std::stop_token stop)
{
    auto configuration = quietCommand(std::move(arguments), variable, folder);
    configuration.pseudoTerminal = Process::TerminalSize {};
    auto login = [configuration = std::move(configuration)](std::stop_token inner) mutable -> Task<bool> {
        co_return (co_await runToEnd(std::move(configuration), inner)).has_value();
    };
    try {
        co_return co_await withTimeout(loginTimeLimit, std::move(login), stop);
    } catch (const TimeoutError&) {
        // Nobody finished in the browser: the agent is killed like a stopped one.
        logger().info(
            "An agent login was given up after {} minutes", std::chrono::duration_cast<std::chrono::minutes>(loginTimeLimit).count());
        co_return false;
    } catch (const std::exception& error) {
        if (!isCancellation(error))
            throw;
        co_return false;
    }
}

Task<bool> runLogout(std::vector<std::string> arguments, std::string variable, std::filesystem::path folder, std::stop_token stop)
{
    auto configuration = quietCommand(std::move(arguments), variable, folder);
    const auto status = co_await runToEnd(std::move(configuration), stop);
    co_return status.has_value() && status->isSuccess();
}

bool createPrivateFolder(const std::filesystem::path& folder)
{
    try {
        PrivateDirectory::create(folder);
        return true;
    } catch (const std::exception& error) {
        logger().error("Cannot create an agent's credential folder: {}", error.what());
        return false;
    }
}

} // namespace vorlix::AgentSignIn
