#include "Platform/XPC/XPCConnection.h"

#include "Platform/ObjectRuntime/ObjectRuntime.h"

namespace vorlix {

namespace {

constexpr std::string_view className = "OS_xpc_connection";
constexpr std::string_view peerKey = "peer";

RtClassRef connectionClass()
{
    // The library is part of the system: its class is there whatever else is loaded.
    if (auto cls = ObjectRuntime::classNamed(className))
        return cls;
    return ObjectRuntime::defineClass(ObjectRuntime::rootModule, std::string(className), "", {});
}

} // namespace

RtObject XPCConnection::make(Peer peer)
{
    auto block = std::make_shared<const RtBlock>(RtBlock { {},
        [peer = std::move(peer)](std::span<const RtValue> arguments) { return arguments.empty() ? RtValue() : peer(arguments.front()); } });
    return ObjectRuntime::makeInstance(connectionClass(), { { std::string(peerKey), RtValue(RtBlockRef(block)) } });
}

RtValue XPCConnection::sendMessageWithReplySync(const RtValue& connection, const RtValue& message)
{
    const auto* object = connection.as<RtObject>();
    if (!object || !*object || !(*object)->cls || (*object)->cls->name() != className)
        return {};
    const auto it = (*object)->properties.find(peerKey);
    const auto* block = it == (*object)->properties.end() ? nullptr : it->second.as<RtBlockRef>();
    if (!block || !*block)
        return {};
    return invokeBlock(**block, std::span<const RtValue>(&message, 1));
}

} // namespace vorlix
