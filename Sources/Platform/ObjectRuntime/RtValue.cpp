#include "Platform/ObjectRuntime/RtValue.h"

#include "Platform/ObjectRuntime/ObjectRuntime.h"

namespace vorlix {

RtValue::RtValue(RtObject value)
{
    if (value)
        storage = std::move(value);
}

RtValue::RtValue(RtClassRef value)
{
    if (value)
        storage = std::move(value);
}

RtValue::RtValue(RtBlockRef value)
{
    if (value)
        storage = std::move(value);
}

RtValue::RtValue(std::shared_ptr<RtQueue> value)
{
    if (value)
        storage = std::move(value);
}

RtValue::RtValue(std::shared_ptr<const RtError> error)
{
    if (error)
        storage = std::move(error);
}

RtValue::RtValue(std::shared_ptr<const IOSurface> surface)
{
    if (surface)
        storage = std::move(surface);
}

RtValue invokeBlock(const RtBlock& block, std::span<const RtValue> arguments)
{
    if (block.answering)
        return block.answering(arguments);
    if (block.body)
        block.body(arguments);
    return {};
}

RtKind RtValue::kind() const
{
    // The order of the alternatives of Storage.
    static constexpr RtKind kinds[] = { RtKind::nil, RtKind::boolean, RtKind::int64, RtKind::uint64, RtKind::real, RtKind::text,
        RtKind::uuid, RtKind::url, RtKind::data, RtKind::array, RtKind::dictionary, RtKind::object, RtKind::classRef, RtKind::block,
        RtKind::queue, RtKind::errorSlot, RtKind::error, RtKind::surface };
    static_assert(std::size(kinds) == std::variant_size_v<Storage>);
    return kinds[storage.index()];
}

std::string_view kindName(RtKind kind)
{
    static constexpr std::string_view names[] = { "nil", "boolean", "int64", "uint64", "real", "text", "uuid", "url", "data", "array",
        "dictionary", "object", "class", "block", "queue", "error slot", "error", "surface" };
    return names[static_cast<std::size_t>(kind)];
}

} // namespace vorlix
