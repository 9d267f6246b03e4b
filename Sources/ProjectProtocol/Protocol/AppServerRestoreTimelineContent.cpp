#include "ProjectProtocol/Protocol/AppServerRestoreTimelineContent.h"

namespace vorlix {

JSON JSONCodec<AppServerRestoreTimelineContent::Entry>::encode(const AppServerRestoreTimelineContent::Entry& entry, const Encoding& e)
{
    JSON object = JSON::object();
    object.emplace("commitID", e.encode(entry.commitID));
    object.emplace("message", entry.message);
    object.emplace("date", e.encode(entry.date));
    object.emplace("isFuture", entry.isFuture);
    return object;
}

AppServerRestoreTimelineContent::Entry JSONCodec<AppServerRestoreTimelineContent::Entry>::decode(const Decoding& d)
{
    if (d.isNull())
        d.throwTypeMismatch(typeName);
    auto commitID = d.decode<GitCommit::ID>("commitID");
    auto message = d.decode<std::string>("message");
    const auto date = d.decode<Date>("date");
    const auto isFuture = d.decode<bool>("isFuture");
    return { std::move(commitID), std::move(message), date, isFuture };
}

} // namespace vorlix
