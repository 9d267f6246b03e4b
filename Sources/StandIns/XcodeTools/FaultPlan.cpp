#include "StandIns/XcodeTools/FaultPlan.h"

#include "Base/Core/Error.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace vorlix {

FaultPlan FaultPlan::fromEnvironment()
{
    const char* file = std::getenv("VORLIX_SIMULATOR_FAULTS");
    if (!file || !*file)
        return {};
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw GenericError(std::string("cannot read the fault plan ") + file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return JSONDecoder().decode<FaultPlan>(text);
}

const ToolFault* FaultPlan::faultFor(const std::string& tool, const std::vector<std::string>& arguments) const
{
    for (const ToolFault& fault : tools) {
        if (fault.tool == tool && (!fault.arguments || *fault.arguments == arguments))
            return &fault;
    }
    return nullptr;
}

void playFault(const ToolFault& fault)
{
    if (fault.stdoutText)
        std::fwrite(fault.stdoutText->data(), 1, fault.stdoutText->size(), stdout);
    if (fault.stderrText)
        std::fwrite(fault.stderrText->data(), 1, fault.stderrText->size(), stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    if (fault.signal) {
        std::signal(*fault.signal, SIG_DFL);
        ::kill(::getpid(), *fault.signal);
    }
    std::_Exit(fault.exitStatus.value_or(0));
}

} // namespace vorlix
