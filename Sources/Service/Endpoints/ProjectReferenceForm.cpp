#include "Service/Endpoints/ProjectReferenceForm.h"

namespace vorlix {

ProjectReferenceForm projectReferenceForm(const ProjectReference& reference)
{
    if (const auto classic = reference.classicProjectID())
        return ProjectReferenceForm { true, classic->base };
    // A project on another host is known to the service by its own agent identifier.
    return ProjectReferenceForm { false, reference.agentProjectID()->base };
}

} // namespace vorlix
