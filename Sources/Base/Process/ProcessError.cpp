#include "Base/Process/ProcessError.h"

namespace vorlix {

ProcessError ProcessError::launchFailed(std::string reason)
{
    return ProcessError(Case::LaunchFailed, std::move(reason));
}

ProcessError ProcessError::outputLimitExceeded(std::string streamName, std::size_t limit)
{
    return ProcessError(Case::OutputLimitExceeded, streamName + " exceeded the limit of " + std::to_string(limit) + " bytes");
}

ProcessError ProcessError::streamFailed(std::string reason)
{
    return ProcessError(Case::StreamFailed, std::move(reason));
}

} // namespace vorlix
