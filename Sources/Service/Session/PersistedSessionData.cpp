/*
 * Converts a session to and from its JSON object. Encoding writes just the first spelling of each
 * key, while decoding goes through member(), which picks the spelling that is present. The
 * environment is a nested object with helpers of its own, and its type name decides whether a port
 * is read.
 */
#include "Service/Session/PersistedSessionData.h"

#include <array>

namespace vorlix {

namespace {

// The written key first, then the older camelCase spelling.
struct KeySpellings {
    std::string_view written;
    std::string_view alternative;
};

constexpr KeySpellings kEnvironmentType { "environment_type", "environmentType" };
constexpr KeySpellings kLocalPort { "local_port", "localPort" };
constexpr KeySpellings kSessionToken { "session_token", "sessionToken" };

Decoding member(const Decoding& d, const KeySpellings& key)
{
    // The written key wins when both are present. It is also used when neither is, so a missing
    // member is looked up under its current name.
    if (d.contains(key.written) || !d.contains(key.alternative))
        return d.nested(key.written);
    return d.nested(key.alternative);
}

JSON encodeEnvironment(const VorlixClientEnvironment& environment)
{
    JSON object = JSON::object();
    object.emplace(std::string(kEnvironmentType.written), environment.name());
    if (const auto port = environment.localPort())
        object.emplace(std::string(kLocalPort.written), *port);
    return object;
}

VorlixClientEnvironment decodeEnvironment(const Decoding& d)
{
    d.expectObject();
    // Kept as a Decoding so that the failure at the end is raised on this member and not on the
    // whole object.
    const Decoding type = member(d, kEnvironmentType);
    const auto name = type.decode<std::string>();
    if (name == "production")
        return VorlixClientEnvironment::production;
    if (name == "staging")
        return VorlixClientEnvironment::staging;
    // The port is read in this branch only, so one found beside another type is ignored.
    if (name == "local")
        return VorlixClientEnvironment::makeLocal(member(d, kLocalPort).decode<std::int64_t>());
    // An unknown name is an error and does not fall back to production, the default of the struct.
    type.throwDataCorrupted("Cannot initialize EnvironmentType from invalid String value " + name);
}

} // namespace

JSON JSONCodec<PersistedSessionData>::encode(const PersistedSessionData& session, const Encoding&)
{
    JSON object = JSON::object();
    object.emplace("environment", encodeEnvironment(session.environment));
    object.emplace(std::string(kSessionToken.written), session.sessionToken);
    return object;
}

PersistedSessionData JSONCodec<PersistedSessionData>::decode(const Decoding& d)
{
    d.expectObject();
    PersistedSessionData session;
    session.environment = decodeEnvironment(d.nested("environment"));
    session.sessionToken = member(d, kSessionToken).decode<std::string>();
    return session;
}

} // namespace vorlix
