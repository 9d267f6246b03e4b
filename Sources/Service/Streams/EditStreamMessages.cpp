/*
 * Turns one edit-stream JSON object into a typed message, and one upload into the JSON object that
 * is sent. The "type" text of an incoming object picks the payload, and a missing or ill-typed
 * required key fails the whole decode, so callers never see a half-filled message.
 */
#include "Service/Streams/EditStreamMessages.h"

namespace vorlix {

EditStream::IncomingMessage JSONCodec<EditStream::IncomingMessage>::decode(const Decoding& d)
{
    using Incoming = EditStream::IncomingMessage;
    d.expectObject();
    const Decoding type = d.nested("type");
    const std::string kind = type.decode<std::string>();
    // The discriminator of an update is singular although it carries updates.
    if (kind == "changes_result") {
        Incoming::ChangesResult result;
        result.requestID = d.decode<std::string>("request_id");
        if (d.decode<bool>("success")) {
            result.outcome = d.decode<Incoming::ContentUpdates>("updates");
        } else {
            // The key is required; its value may be null.
            result.outcome = Incoming::ChangesError { d.decode<std::optional<std::string>>("error") };
        }
        return Incoming { std::move(result) };
    }
    if (kind == "content_update")
        return Incoming { d.decode<Incoming::ContentUpdates>("updates") };
    if (kind == "content_snapshot")
        return Incoming { d.decode<Incoming::ContentSnapshot>("content") };
    // The viewers and editors lists sit beside "type" in the same object, so the whole object is
    // decoded again instead of a nested key.
    if (kind == "presence_snapshot")
        return Incoming { d.decode<Incoming::PresenceSnapshot>() };
    if (kind == "error")
        return Incoming { Incoming::ErrorMessage { d.decode<std::string>("message") } };
    // An unknown kind throws from the "type" value, so the error points at that key and not at the
    // object.
    type.throwDataCorrupted("Cannot initialize MessageType from invalid String value " + kind);
}

JSON JSONCodec<EditStream::OutgoindMessage>::encode(const EditStream::OutgoindMessage& message, const Encoding& e)
{
    JSON object = JSON::object();
    object["type"] = "changes";
    object["request_id"] = message.applyChanges.requestID;
    object["operations"] = e.encode(message.applyChanges.operations);
    return object;
}

} // namespace vorlix
