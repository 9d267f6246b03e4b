/*
 * Keeps one process-wide record behind a mutex and hands out copies of it; a live override is
 * answered first, without the lock.
 */
#include "Foundation/Platforms/BundleInfo.h"

#include <mutex>

namespace vorlix {

namespace {
std::mutex mainMutex;
BundleInfo mainInfo;
} // namespace

BundleInfo BundleInfo::main()
{
    if (auto overridden = Override::current())
        return *overridden;
    std::lock_guard lock(mainMutex);
    return mainInfo;
}

void BundleInfo::setMain(BundleInfo info)
{
    std::lock_guard lock(mainMutex);
    mainInfo = std::move(info);
}

} // namespace vorlix
