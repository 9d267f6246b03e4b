#pragma once

#include "Base/JSON/JSONCodec.h"

namespace vorlix {

// A preview group's state and its changes travel between the project server and its clients
// as JSON objects. Until the group state is modelled here, the server passes them on as they
// are: each holds its object unchanged, and reading refuses anything but an object.
template<class Tag>
struct PreviewGroupWireValue {
    JSON object = JSON::object();

    bool operator==(const PreviewGroupWireValue&) const = default;
};

namespace preview_tags {
struct Snapshot;
struct Event;
} // namespace preview_tags

using PreviewGroupSnapshot = PreviewGroupWireValue<preview_tags::Snapshot>;
using PreviewGroupEvent = PreviewGroupWireValue<preview_tags::Event>;

template<class Tag>
struct JSONCodec<PreviewGroupWireValue<Tag>> {
    static JSON encode(const PreviewGroupWireValue<Tag>& value, const Encoding&) { return value.object; }
    static PreviewGroupWireValue<Tag> decode(const Decoding& d)
    {
        d.expectObject();
        return { d.json() };
    }
};

} // namespace vorlix
