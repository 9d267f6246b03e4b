#pragma once

#include "Base/Process/Process.h"

#include <array>
#include <string_view>

namespace vorlix {

// This machine's own addresses, as the programs we start reach them. A proxy never stands
// between us and one of them: one elsewhere cannot reach this machine's loopback at all, and
// whatever it is, it would be handed the credentials the request carries.
namespace LoopbackHosts {

// The names proxy rules take for this machine, in the order they are added.
inline constexpr std::array<std::string_view, 3> directNames { "127.0.0.1", "localhost", "::1" };

// Whether the URL (strictly parsed) names a loopback host: "localhost", ::1 or an address of
// 127.0.0.0/8 written out in four decimal parts.
bool isLoopbackURL(std::string_view url);

// NO_PROXY and no_proxy with the direct names added to what they held (a variable that is
// unset starts from the other's value; "*" already spares every host).
void bypassProxies(Process::Environment& environment);

} // namespace LoopbackHosts

} // namespace vorlix
