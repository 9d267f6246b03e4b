/*
 * Waits by queuing an empty operation directly, so cancelWork() does not end it.
 */
#include "AppServer/Registry/ProjectGitChain.h"

namespace vorlix {

Task<> ProjectGitChain::waitForWork(std::stop_token stop)
{
    return m_chain.run([]() -> Task<> { co_return; }, std::move(stop));
}

} // namespace vorlix
