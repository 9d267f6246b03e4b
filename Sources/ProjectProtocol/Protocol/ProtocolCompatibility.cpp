/*
 * Compares the range of protocol versions a host advertises with the one version spoken here, and
 * words the verdict for the user. check() sets status and label together; message() and title()
 * look only at the status and return nothing for the two that allow a connection.
 */
#include "ProjectProtocol/Protocol/ProtocolCompatibility.h"

#include "ProjectProtocol/Protocol/AppServerHello.h"

namespace vorlix {

ProtocolCompatibility ProtocolCompatibility::check(
    std::optional<std::int64_t> minProtocolVersion, std::optional<std::int64_t> maxProtocolVersion)
{
    // One missing bound is enough to return the defaults: status unknown, no label, connection
    // still allowed.
    if (!minProtocolVersion || !maxProtocolVersion)
        return {};
    const std::int64_t minimum = *minProtocolVersion;
    const std::int64_t maximum = *maxProtocolVersion;
    ProtocolCompatibility result;
    // A host whose oldest version is newer than ours is too new, whatever its newest says.
    if (minimum > currentProtocolVersion)
        result.status = Status::hostTooNew;
    else if (maximum < currentProtocolVersion)
        result.status = Status::hostTooOld;
    else
        result.status = Status::compatible;
    // The label is set for a compatible host too, and equal bounds are shown as one number.
    result.versionLabel = minimum == maximum ? "Protocol version " + std::to_string(minimum)
                                             : "Protocol versions " + std::to_string(minimum) + "\u2013" + std::to_string(maximum);
    return result;
}

std::optional<std::string> ProtocolCompatibility::message(std::string_view hostName, std::string_view appName) const
{
    switch (status) {
    case Status::hostTooOld: return std::string(hostName) + " is running an older version of Vorlix.";
    case Status::hostTooNew:
        return std::string(hostName) + " is running a newer version of Vorlix. Update " + std::string(appName) + " to connect.";
    case Status::compatible:
    case Status::unknown: break;
    }
    return std::nullopt;
}

std::optional<std::string> ProtocolCompatibility::title() const
{
    if (status == Status::hostTooOld || status == Status::hostTooNew)
        return "Update Required";
    return std::nullopt;
}

} // namespace vorlix
