#pragma once

#include "Foundation/Platforms/BundleInfo.h"

namespace vorlix {

// Who this build of the application is: its identifier, the version CMake's project states
// and the build number the build was configured with. Linux has no bundle to read them from,
// so the program's entry declares them before anything reads them.
namespace ProgramIdentity {

inline constexpr const char* identifier = "app.vorlix.vorlixapp";

BundleInfo bundleInfo();
// Makes bundleInfo() the main bundle's information for the rest of the run.
void declare();

} // namespace ProgramIdentity

} // namespace vorlix
