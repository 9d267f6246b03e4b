#include "App/Entry/ProgramIdentity.h"

// The build defines both (Sources/App/CMakeLists.txt), for this file alone.
#ifndef VORLIX_VERSION
#error "VORLIX_VERSION is the build's version and must be defined"
#endif
#ifndef VORLIX_BUILD_NUMBER
#error "VORLIX_BUILD_NUMBER is the build's number and must be defined"
#endif

namespace vorlix::ProgramIdentity {

BundleInfo bundleInfo()
{
    return BundleInfo { identifier, VORLIX_VERSION, VORLIX_BUILD_NUMBER };
}

void declare()
{
    BundleInfo::setMain(bundleInfo());
}

} // namespace vorlix::ProgramIdentity
