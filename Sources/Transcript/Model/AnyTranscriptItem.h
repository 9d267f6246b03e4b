#pragma once

#include "Transcript/Model/TranscriptItem.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace vorlix {

class AnyTranscriptItem;

// The boxes behind an erased item. A box holds its own copy of the item and never changes it,
// so erased items share one box however often they are copied.
class TranscriptItemBoxBase {
public:
    virtual ~TranscriptItemBoxBase() = default;
    virtual TranscriptItemID id() const = 0;
    // Whether `other`'s item may join this box's item in one aggregated run.
    virtual bool canAggregate(const TranscriptItemBoxBase& other) const = 0;
    // Both boxes of the same class over equal items of the same kind.
    virtual bool isEqual(const TranscriptItemBoxBase& other) const = 0;
    virtual std::string description() const = 0;

protected:
    TranscriptItemBoxBase() = default;
};

template<TranscriptItem Item>
class TranscriptItemBox final : public TranscriptItemBoxBase {
public:
    explicit TranscriptItemBox(Item item) : m_item(std::move(item)) { }

    const Item& item() const { return m_item; }
    TranscriptItemID id() const override { return m_item.id(); }
    bool canAggregate(const TranscriptItemBoxBase&) const override { return false; }
    bool isEqual(const TranscriptItemBoxBase& other) const override
    {
        const auto* same = dynamic_cast<const TranscriptItemBox*>(&other);
        return same && same->m_item == m_item;
    }
    std::string description() const override { return itemDescription(m_item); }

private:
    const Item m_item;
};

class AggregatableTranscriptItemBoxBase : public TranscriptItemBoxBase {
public:
    // The run's boxes in order, all over this box's kind, as one erased aggregate.
    virtual AnyTranscriptItem aggregate(std::span<const std::shared_ptr<const AggregatableTranscriptItemBoxBase>> run) const = 0;

protected:
    AggregatableTranscriptItemBoxBase() = default;
};

// An erased item: one shared, immutable box. Equal exactly when both boxes are of the same
// class over items of one kind that are equal; items of different kinds never are.
class AnyTranscriptItem {
public:
    // An item of any kind; an aggregatable kind goes into a box that the aggregation pass finds.
    template<TranscriptItem Item>
        requires(!std::is_same_v<std::decay_t<Item>, AnyTranscriptItem>)
    explicit AnyTranscriptItem(Item item);

    explicit AnyTranscriptItem(std::shared_ptr<const TranscriptItemBoxBase> box) : m_box(std::move(box)) { }

    const std::shared_ptr<const TranscriptItemBoxBase>& box() const { return m_box; }
    TranscriptItemID id() const { return m_box->id(); }
    std::string description() const { return fmt::format("AnyTranscriptItem({})", m_box->description()); }

    // The wrapped item when it is of this kind (through either box), else none.
    template<TranscriptItem Item>
    const Item* as() const;

    friend bool operator==(const AnyTranscriptItem& lhs, const AnyTranscriptItem& rhs)
    {
        return lhs.m_box == rhs.m_box || lhs.m_box->isEqual(*rhs.m_box);
    }

private:
    std::shared_ptr<const TranscriptItemBoxBase> m_box;
};

template<AggregatableTranscriptItem Item>
class AggregatableTranscriptItemBox final : public AggregatableTranscriptItemBoxBase {
public:
    explicit AggregatableTranscriptItemBox(Item item) : m_item(std::move(item)) { }

    const Item& item() const { return m_item; }
    TranscriptItemID id() const override { return m_item.id(); }
    bool canAggregate(const TranscriptItemBoxBase& other) const override
    {
        const auto* same = dynamic_cast<const AggregatableTranscriptItemBox*>(&other);
        return same && Item::canAggregate(m_item, same->m_item);
    }
    bool isEqual(const TranscriptItemBoxBase& other) const override
    {
        const auto* same = dynamic_cast<const AggregatableTranscriptItemBox*>(&other);
        return same && same->m_item == m_item;
    }
    std::string description() const override { return itemDescription(m_item); }
    AnyTranscriptItem aggregate(std::span<const std::shared_ptr<const AggregatableTranscriptItemBoxBase>> run) const override
    {
        std::vector<Item> items;
        items.reserve(run.size());
        for (const auto& box : run)
            items.push_back(static_cast<const AggregatableTranscriptItemBox&>(*box).m_item);
        return AnyTranscriptItem(Item::aggregate(items));
    }

private:
    const Item m_item;
};

template<TranscriptItem Item>
    requires(!std::is_same_v<std::decay_t<Item>, AnyTranscriptItem>)
AnyTranscriptItem::AnyTranscriptItem(Item item)
{
    if constexpr (AggregatableTranscriptItem<Item>)
        m_box = std::make_shared<const AggregatableTranscriptItemBox<Item>>(std::move(item));
    else
        m_box = std::make_shared<const TranscriptItemBox<Item>>(std::move(item));
}

template<TranscriptItem Item>
const Item* AnyTranscriptItem::as() const
{
    if constexpr (AggregatableTranscriptItem<Item>) {
        if (const auto* box = dynamic_cast<const AggregatableTranscriptItemBox<Item>*>(m_box.get()))
            return &box->item();
    }
    if (const auto* box = dynamic_cast<const TranscriptItemBox<Item>*>(m_box.get()))
        return &box->item();
    return nullptr;
}

// An erased item of an aggregatable kind, over the same kind of box.
class AnyAggregatableTranscriptItem {
public:
    template<AggregatableTranscriptItem Item>
    explicit AnyAggregatableTranscriptItem(Item item) : m_box(std::make_shared<const AggregatableTranscriptItemBox<Item>>(std::move(item)))
    {
    }

    // The same box, when the erased item's box is an aggregatable one.
    static std::optional<AnyAggregatableTranscriptItem> make(const AnyTranscriptItem& item);

    const std::shared_ptr<const AggregatableTranscriptItemBoxBase>& box() const { return m_box; }
    TranscriptItemID id() const { return m_box->id(); }
    std::string description() const { return fmt::format("AnyTranscriptItem({})", m_box->description()); }
    AnyTranscriptItem erased() const { return AnyTranscriptItem(std::shared_ptr<const TranscriptItemBoxBase>(m_box)); }

    friend bool operator==(const AnyAggregatableTranscriptItem& lhs, const AnyAggregatableTranscriptItem& rhs)
    {
        return lhs.m_box == rhs.m_box || lhs.m_box->isEqual(*rhs.m_box);
    }

private:
    explicit AnyAggregatableTranscriptItem(std::shared_ptr<const AggregatableTranscriptItemBoxBase> box) : m_box(std::move(box)) { }

    std::shared_ptr<const AggregatableTranscriptItemBoxBase> m_box;
};

} // namespace vorlix
