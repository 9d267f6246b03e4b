#include "Service/Relay/RelayWire.h"

#include "Base/Core/UUID.h"
#include "Service/Streams/ServiceSocketURL.h"

#include <QString>

namespace vorlix {

namespace {
constexpr std::size_t muxHeaderSize = 17;
constexpr std::uint8_t textFrame = 1;
constexpr std::uint8_t binaryFrame = 2;

[[noreturn]] void unknownType(const Decoding& type, std::string_view typeName, const std::string& text)
{
    type.throwDataCorrupted("Cannot initialize " + std::string(typeName) + ".MessageType from invalid String value " + text);
}
} // namespace

RelayClientID JSONCodec<RelayClientID>::decode(const Decoding& d)
{
    return RelayClientID { QString::fromStdString(d.decode<std::string>()).toLower().toStdString() };
}

RelayServerToHostMessage JSONCodec<RelayServerToHostMessage>::decode(const Decoding& d)
{
    const Decoding type = d.nested("type");
    const std::string kind = type.decode<std::string>();
    if (kind == "registered")
        return { RelayServerToHostMessage::Registered { d.decode<RelayHostID>("host_id") } };
    if (kind == "client_connected")
        return { RelayServerToHostMessage::ClientConnected { d.decode<RelayClientID>("client_id") } };
    if (kind == "client_disconnected")
        return { RelayServerToHostMessage::ClientDisconnected { d.decode<RelayClientID>("client_id") } };
    unknownType(type, typeName, kind);
}

RelayDiscoveryMessage JSONCodec<RelayDiscoveryMessage>::decode(const Decoding& d)
{
    const Decoding type = d.nested("type");
    const std::string kind = type.decode<std::string>();
    if (kind == "snapshot")
        return { RelayDiscoveryMessage::Snapshot { d.decode<std::vector<RelayHost>>("hosts") } };
    if (kind == "host_connected")
        return { RelayDiscoveryMessage::HostConnected { d.decode<RelayHost>("host") } };
    if (kind == "host_disconnected")
        return { RelayDiscoveryMessage::HostDisconnected { d.decode<RelayHostID>("host_id") } };
    if (kind == "host_updated")
        return { RelayDiscoveryMessage::HostUpdated { d.decode<RelayHost>("host") } };
    unknownType(type, typeName, kind);
}

std::string RelayError::description() const
{
    switch (m_case) {
    case Case::notConnected: return "Not connected to relay";
    case Case::disconnected: return "Disconnected from relay";
    case Case::alreadyConnected: return "Already connected or connecting";
    case Case::invalidClientId: return "Client ID is not a valid UUID";
    }
    return "Relay error";
}

QUrl relayURL(std::string_view path, const VorlixClientEnvironment& environment)
{
    return serviceSocketURL(environment, path);
}

std::optional<Data> makeMuxHeader(std::string_view clientId, bool isBinary)
{
    const auto uuid = UUID::fromString(clientId);
    if (!uuid)
        return std::nullopt;
    Data header(uuid->bytes().begin(), uuid->bytes().end());
    header.push_back(isBinary ? binaryFrame : textFrame);
    return header;
}

std::optional<MuxFrame> parseMuxFrame(const Data& message)
{
    if (message.size() < muxHeaderSize)
        return std::nullopt;
    const std::uint8_t type = message[16];
    if (type != textFrame && type != binaryFrame)
        return std::nullopt;
    UUID::Bytes bytes {};
    std::copy(message.begin(), message.begin() + 16, bytes.begin());
    return MuxFrame { UUID(bytes).lowercased(), type == binaryFrame, Data(message.begin() + muxHeaderSize, message.end()) };
}

} // namespace vorlix
