/*
 * Builds the debugging text of the signing credentials, each part describing itself and the whole
 * joining those texts.
 */
#include "Service/Deploy/DevelopmentSigningCredentials.h"

#include <fmt/format.h>

namespace vorlix {

namespace {
constexpr std::string_view redacted = "<redacted>";
}

std::string DevelopmentSigningCredentials::Certificate::description() const
{
    return fmt::format("Certificate(identityName: {}, p12Base64: {}, password: {})", identityName, redacted, redacted);
}

std::string DevelopmentSigningCredentials::Profile::description() const
{
    // Gives the length of the Base64 text, not of the decoded profile: 4 characters can stand for
    // 3 bytes.
    return fmt::format("Profile(uuid: {}, teamID: {}, mobileprovisionBase64: <{} characters>)", uuid, teamID, mobileprovisionBase64.size());
}

std::string DevelopmentSigningCredentials::ASCCredentials::description() const
{
    return fmt::format("ASCCredentials(keyID: {}, issuerID: {}, keyData: {})", keyID, issuerID, redacted);
}

std::string DevelopmentSigningCredentials::description() const
{
    // Goes through the parts' own descriptions, so a secret added to a part must be redacted
    // there. A missing API key prints as nil.
    return fmt::format("DevelopmentSigningCredentials(certificate: {}, profile: {}, bundleID: {}, ascCredentials: {})",
        certificate.description(), profile.description(), bundleID, ascCredentials ? ascCredentials->description() : std::string("nil"));
}

} // namespace vorlix
