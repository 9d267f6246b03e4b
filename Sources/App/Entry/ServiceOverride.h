#pragma once

#include "Base/Core/Error.h"
#include "Net/Environment/VorlixClientEnvironment.h"

#include <optional>
#include <string>

namespace vorlix {

// VORLIX_SERVICE_URL points the application at a copy of the service on this machine
// (http://127.0.0.1:<port> or http://[::1]:<port>), for development and tests. Other hosts are
// build settings, never read from the environment, so a changed variable cannot send the
// session token elsewhere.
namespace ServiceOverride {

inline constexpr const char* variable = "VORLIX_SERVICE_URL";

class InvalidServiceURL : public Error {
public:
    explicit InvalidServiceURL(std::string value) : m_value(std::move(value)) { }
    std::string description() const override;

private:
    std::string m_value;
};

// None when the value is absent or empty; the local environment at its port otherwise.
// Throws InvalidServiceURL for anything but plain http on a loopback address with a port.
std::optional<VorlixClientEnvironment> parse(const std::optional<std::string>& value);
// The variable's value, parsed.
std::optional<VorlixClientEnvironment> fromProcessEnvironment();

// Set (to 1) by the launcher when the service is this user's local service, which it proved or
// started: the application then holds it (LocalServiceLease) and sends nothing to its port
// while it is not proven.
inline constexpr const char* leaseVariable = "VORLIX_LOCAL_SERVICE_LEASE";
bool holdsLocalService();

} // namespace ServiceOverride

} // namespace vorlix
