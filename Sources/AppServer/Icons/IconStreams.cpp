// Project icons stream from the server's cache: one metadata message, then the bytes in chunks
// of at most chunkSize, each its own event, so an icon never holds up a connection's other
// subscriptions. A change of the icon restarts every stream of the project; each send carries
// a generation, and a send that was superseded leaves its successor's bookkeeping alone.
#include "AppServer/Icons/IconStreams.h"

#include "AppServer/Connection/AppServerConnections.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>

namespace vorlix {

IconStreams::IconStreams(AppServerConnections& connections)
    : m_connections(connections)
{
}

IconStreams::~IconStreams() = default;

const AppIcon* IconStreams::cachedIcon(const AgentProject::ID& projectID) const
{
    const auto found = m_cachedIcons.find(projectID);
    return found == m_cachedIcons.end() ? nullptr : &found->second;
}

void IconStreams::setCachedIcon(const AgentProject::ID& projectID, std::optional<AppIcon> icon)
{
    const auto* current = cachedIcon(projectID);
    if (icon ? current && *current == *icon : !current)
        return;
    if (icon)
        m_cachedIcons.insert_or_assign(projectID, std::move(*icon));
    else
        m_cachedIcons.erase(projectID);
    iconDidChange(projectID);
}

void IconStreams::removeProject(const AgentProject::ID& projectID)
{
    m_cachedIcons.erase(projectID);
}

void IconStreams::iconDidChange(const AgentProject::ID& projectID)
{
    std::vector<std::pair<ConnectionID, AppServerSubscriptionID>> streams;
    m_connections.forEachConnection([&](const ConnectionID& connectionID, const AppServerConnectionState& state) {
        for (const auto& [subscriptionID, icon] : state.iconSubscriptions) {
            if (icon.projectID == projectID)
                streams.emplace_back(connectionID, subscriptionID);
        }
    });
    for (const auto& [connectionID, subscriptionID] : streams)
        restartIconSend(connectionID, subscriptionID, projectID);
}

void IconStreams::restartIconSend(
    const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID, const AgentProject::ID& projectID)
{
    const UUID generation = UUID::random();
    m_connections.beginIconTransfer(connectionID, subscriptionID, generation);
    // The transfer starts from the event loop, once its handle is in place: a transfer that
    // ran inside this call would report its end before there was a handle to clear.
    Event started;
    TaskHandle transfer(
        [streams = QPointer<IconStreams>(this), started, connectionID, subscriptionID, projectID, generation](
            std::stop_token stop) { return runIconSend(streams, started, connectionID, subscriptionID, projectID, generation, stop); });
    if (m_connections.setIconTransfer(connectionID, subscriptionID, std::move(transfer), generation))
        started.set();
}

Task<> IconStreams::runIconSend(QPointer<IconStreams> streams, Event started, ConnectionID connectionID,
    AppServerSubscriptionID subscriptionID, AgentProject::ID projectID, UUID generation, std::stop_token stop)
{
    co_await started.wait(stop);
    if (streams)
        streams->sendIcon(connectionID, subscriptionID, projectID, stop);
    if (streams)
        streams->iconSendDidFinish(connectionID, subscriptionID, generation);
}

void IconStreams::sendIcon(const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID,
    const AgentProject::ID& projectID, std::stop_token stop)
{
    using Message = ProjectIconSubscription::ServerMessage;
    if (stop.stop_requested())
        return;
    const auto state = m_connections.state(connectionID);
    if (!state)
        return;
    const auto subscription = state->iconSubscriptions.find(subscriptionID);
    const bool preferCompressed = subscription != state->iconSubscriptions.end() && subscription->second.preferCompressed;

    const AppIcon* icon = cachedIcon(projectID);
    std::optional<Data> bytes = icon ? icon->imageData() : std::nullopt;
    if (!bytes || bytes->empty()) {
        m_connections.send(connectionID, subscriptionID, Message(Message::Metadata { std::nullopt, 0 }));
        return;
    }
    auto mediaType = ProjectIconSubscription::mediaType(icon->mediaType);
    if (mediaType == ProjectIconSubscription::MediaType::png && preferCompressed) {
        if (auto compressed = compressedIconData(*bytes)) {
            mediaType = ProjectIconSubscription::MediaType::heic;
            bytes = std::move(compressed);
        }
    }
    const auto size = static_cast<std::int64_t>(bytes->size());
    m_connections.send(connectionID, subscriptionID, Message(Message::Metadata { mediaType, size }));
    for (std::int64_t offset = 0; offset < size;) {
        // A restart cancels this send; the new one begins again with its own metadata.
        if (stop.stop_requested())
            return;
        const std::int64_t end = std::min(offset + chunkSize, size);
        Message::Chunk chunk { Data(bytes->begin() + offset, bytes->begin() + end), offset + chunkSize >= size };
        m_connections.send(connectionID, subscriptionID, Message(std::move(chunk)));
        offset = end;
    }
}

void IconStreams::iconSendDidFinish(const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID, const UUID& generation)
{
    m_connections.finishIconTransfer(connectionID, subscriptionID, generation);
}

std::optional<Data> IconStreams::compressedIconData(const Data& imageData)
{
    if (!QImageWriter::supportedImageFormats().contains("heic"))
        return std::nullopt;
    // The bytes are a project's, which an agent or a peer wrote: a small file may claim a huge
    // picture, so decoding is held to what an icon could need.
    constexpr int allocationLimitMegabytes = 64;
    auto raw = QByteArray::fromRawData(reinterpret_cast<const char*>(imageData.data()), qsizetype(imageData.size()));
    QBuffer input(&raw);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    reader.setAllocationLimit(allocationLimitMegabytes);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "heic");
    writer.setQuality(80);
    if (!writer.write(image))
        return std::nullopt;
    return Data(encoded.begin(), encoded.end());
}

} // namespace vorlix
