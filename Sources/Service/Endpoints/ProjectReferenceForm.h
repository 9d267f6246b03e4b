#pragma once

#include "Service/Records/ProjectReference.h"

#include <string>

namespace vorlix {

// What a service call reads of a project reference: whether it is a classic project, and the
// identifier's text (for a project on another host, the agent project's own identifier).
struct ProjectReferenceForm {
    bool isClassic = false;
    std::string identifier;
};

ProjectReferenceForm projectReferenceForm(const ProjectReference& reference);

} // namespace vorlix
