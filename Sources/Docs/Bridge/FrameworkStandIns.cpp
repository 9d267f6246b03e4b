#include "Docs/Bridge/FrameworkStandIns.h"

namespace vorlix {

bool registerFrameworkStandIn(const std::string& frameworkName, PlatformRuntime& runtime)
{
    if (frameworkName == "MediaAnalysisServices") {
        registerMediaAnalysisStandIn(runtime);
        return true;
    }
    if (frameworkName == "VectorSearch") {
        registerVectorSearchStandIn(runtime);
        return true;
    }
    return false;
}

ObjectRef allocateStandIn(const ObjectRef& receiver, Invocation&)
{
    // The cast is unchecked: use this only as a class method, where the receiver is a
    // PlatformClass.
    return std::make_shared<PlatformInstance>(std::static_pointer_cast<PlatformClass>(receiver));
}

} // namespace vorlix
