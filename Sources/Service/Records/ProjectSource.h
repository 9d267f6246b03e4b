#pragma once

#include "Base/JSON/JSONCodec.h"

namespace vorlix {

// Where a kind of project lives: classic projects on the service, agent projects on this Mac.
// JSON: {"network": {}} or {"local": {}}; "network" wins when both are present.
enum class ProjectSource { classic, agent };

template<>
struct JSONCodec<ProjectSource> {
    static constexpr std::string_view typeName = "ProjectSource";
    static JSON encode(ProjectSource source, const Encoding&);
    static ProjectSource decode(const Decoding& d);
};

} // namespace vorlix
