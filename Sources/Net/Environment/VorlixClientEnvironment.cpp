/*
 * Derives addresses, names, a hash and the stored JSON from the one variant that says which
 * deployment is meant. The hosted cases take their bases from ServiceDeployment, while the local
 * case builds its address from its port alone. webHost and authCallbackURL build on webBaseURL.
 * The codec writes the text of name(), which decode compares with its own literals, so the two
 * must change together.
 */
#include "Net/Environment/VorlixClientEnvironment.h"

#include "Net/Environment/ServiceDeployment.h"

#include "Base/Core/Hashing.h"
#include "Base/Core/Overloaded.h"

namespace vorlix {

QUrl VorlixClientEnvironment::apiBaseURL() const
{
    const auto& deployment = ServiceDeployment::standard();
    // One lambda per case: a case added to Storage without an address here does not compile.
    return std::visit(Overloaded {
                          [&](Production) { return deployment.productionAPIBase; },
                          [&](Staging) { return deployment.stagingAPIBase; },
                          [](Local local) { return QUrl(QStringLiteral("http://localhost:%1").arg(local.port)); },
                      },
        m_storage);
}

QUrl VorlixClientEnvironment::webBaseURL() const
{
    const auto& deployment = ServiceDeployment::standard();
    return std::visit(Overloaded {
                          [&](Production) { return deployment.productionWebBase; },
                          [&](Staging) { return deployment.stagingWebBase; },
                          // The local service answers its pages on its API's port as well, the one
                          // address the app has from the service it started; a fixed second port
                          // may be any other program's, another user's too.
                          [](Local local) { return QUrl(QStringLiteral("http://localhost:%1").arg(local.port)); },
                      },
        m_storage);
}

std::optional<std::string> VorlixClientEnvironment::webHost() const
{
    if (isLocal())
        return std::nullopt;
    return webBaseURL().host().toStdString();
}

QUrl VorlixClientEnvironment::authCallbackURL() const
{
    // A local service has no web host for the callback to arrive on, so it comes back through the
    // application's own URL scheme.
    if (isLocal())
        return QUrl(QStringLiteral("vorlix://auth/callback"));
    auto url = webBaseURL();
    url.setPath(QStringLiteral("/auth/callback"));
    return url;
}

std::string VorlixClientEnvironment::name() const
{
    return std::visit(Overloaded {
                          [](Production) { return std::string("production"); },
                          [](Staging) { return std::string("staging"); },
                          [](Local) { return std::string("local"); },
                      },
        m_storage);
}

std::string VorlixClientEnvironment::description() const
{
    return std::visit(Overloaded {
                          [](Production) { return std::string("Production"); },
                          [](Staging) { return std::string("Staging"); },
                          [](Local local) { return "Local (port " + std::to_string(local.port) + ")"; },
                      },
        m_storage);
}

std::optional<std::int64_t> VorlixClientEnvironment::localPort() const
{
    if (const auto* local = std::get_if<Local>(&m_storage))
        return local->port;
    return std::nullopt;
}

std::size_t VorlixClientEnvironment::hash() const noexcept
{
    // The variant's index tells the cases apart. The port is mixed in for a local value alone, so
    // equal values hash alike and local services at different ports normally differ.
    const std::size_t caseHash = std::hash<std::size_t>()(m_storage.index());
    const auto port = localPort();
    return port ? hashCombine(caseHash, std::hash<std::int64_t>()(*port)) : caseHash;
}

JSON JSONCodec<VorlixClientEnvironment>::encode(const VorlixClientEnvironment& environment, const Encoding& e)
{
    JSON object = JSON::object();
    object["environmentType"] = environment.name();
    // Empty for the hosted cases, so the key appears for a local service alone, as in
    // {"environmentType": "local", "localPort": 3000}.
    if (const auto port = environment.localPort())
        object["localPort"] = e.encode(*port);
    return object;
}

VorlixClientEnvironment JSONCodec<VorlixClientEnvironment>::decode(const Decoding& d)
{
    d.expectObject();
    const auto type = d.decode<std::string>("environmentType");
    if (type == "production")
        return VorlixClientEnvironment::production;
    if (type == "staging")
        return VorlixClientEnvironment::staging;
    // The port is read in this branch alone and its range is not checked here.
    if (type == "local")
        return VorlixClientEnvironment::makeLocal(d.decode<std::int64_t>("localPort"));
    // The comparisons are exact, so "Production" ends here too. No return follows, so this call
    // has to throw.
    d.nested("environmentType").throwDataCorrupted("Cannot initialize EnvironmentType from invalid String value " + type);
}

} // namespace vorlix
