/*
 * Takes a snapshot of a classic project's code and settings from its edit stream. load() picks the
 * stream: the caller's if it serves the same project, or else a new one. loadFrom() then waits for
 * the first content, has make() copy it, and disconnects only a stream that load() opened.
 */
#include "App/Projects/ClassicProjectContent.h"

#include "Service/Session/Session.h"
#include "Service/Streams/EditorSocketConnection.h"

namespace vorlix {

Task<ClassicProjectContent> ClassicProjectContent::load(
    std::string projectID, VorlixClient::Session& session, std::shared_ptr<EditorSocketConnection> socketConnection, std::stop_token stop)
{
    if (socketConnection && socketConnection->projectID().rawValue() == projectID)
        return loadFrom(std::move(socketConnection), false, std::move(stop));
    auto owned = std::make_shared<EditorSocketConnection>(session, ClassicProjectID(projectID));
    owned->connect();
    return loadFrom(std::move(owned), true, std::move(stop));
}

Task<ClassicProjectContent> ClassicProjectContent::loadFrom(
    std::shared_ptr<EditorSocketConnection> connection, bool owned, std::stop_token stop)
{
    // Result and failure are both held past the try block, so that an owned stream is disconnected
    // on either path before the error is thrown on.
    std::exception_ptr failure;
    std::optional<ClassicProjectContent> content;
    try {
        co_await connection->waitForInitialContentLoad(stop);
        if (connection->content().code.empty())
            throw LoadError::codeUnavailable();
        content = make(*connection);
    } catch (...) {
        failure = std::current_exception();
    }
    if (owned)
        connection->disconnect();
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*content);
}

ClassicProjectContent ClassicProjectContent::make(const EditorSocketConnection& connection)
{
    const auto live = connection.content();
    ClassicProjectContent content;
    content.code = live.code;
    content.version = live.version;
    content.minOSVersion = live.minOSVersion;
    content.accentColor = live.accentColor;
    // Every key is listed, with or without a message, so capabilityKeys can be longer than
    // capabilityMessages.
    for (const auto& [key, settings] : live.capabilities.dictionary) {
        content.capabilityKeys.push_back(key);
        if (auto message = live.capabilities.message(key))
            content.capabilityMessages.emplace(key, std::move(*message));
    }
    return content;
}

} // namespace vorlix
