#include "AgentTool/AgentToolEntry.h"

#include <QCoreApplication>
#include <QTimer>

#include <string>
#include <vector>

namespace {

vorlix::Task<> runAndQuit(vorlix::AgentToolInvocation invocation)
{
    int status = 1;
    try {
        auto running = vorlix::runAgentTool(std::move(invocation));
        status = co_await std::move(running);
    } catch (const std::exception& error) {
        vorlix::writeDiagnosticLine(std::string("vorlix: ") + error.what());
        status = 1;
    }
    QCoreApplication::exit(status);
}

} // namespace

int main(int argc, char** argv)
{
    // Taken before Qt sees them: the mode depends on the arguments exactly as given.
    const std::vector<std::string> arguments(argv, argv + argc);
    QCoreApplication application(argc, argv);
    std::optional<vorlix::Task<>> running;
    QTimer::singleShot(0, &application, [&] { running.emplace(runAndQuit(vorlix::AgentToolInvocation::choose(arguments))); });
    return application.exec();
}
