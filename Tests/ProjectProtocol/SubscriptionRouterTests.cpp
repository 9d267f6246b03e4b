/*
 * Hands wire events to a router and checks which subscriptions change and what they report. A
 * counter kind defined here gives simple arithmetic to follow, and a recorder writes observed
 * states and events into one log so that their relative order can be compared. Registration
 * decides who receives an event, by identifier; the tests cover replacing, removing and owning a
 * registered subscription, and also a state change made by the owner without any message.
 */
#include "ProjectProtocol/Subscriptions/FileSubscriptions.h"
#include "ProjectProtocol/Subscriptions/SubscriptionRouter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlix {

// A kind made for these tests: each message adds to a total and emits numbered events.
struct CounterSubscription {
    std::string name;
    bool operator==(const CounterSubscription&) const = default;
    static constexpr auto codingFields() { return std::tuple { jsonField("name", &CounterSubscription::name) }; }
};

// The specialisation must stand in the same namespace as the primary template, so it and the
// counter kind stay outside the unnamed namespace. It also has to come before the static
// assertions that rely on it.
template<>
struct SubscriptionTraits<CounterSubscription> {
    struct State {
        std::int64_t total = 0;
        bool operator==(const State&) const = default;
    };
    struct ServerMessage {
        std::int64_t add = 0;
        std::int64_t events = 0;
        static constexpr auto codingFields()
        {
            return std::tuple { jsonField("add", &ServerMessage::add), jsonField("events", &ServerMessage::events) };
        }
    };
    using Event = std::int64_t;
    static constexpr std::string_view kind = "counter";
    // Starting at 100 and not at zero distinguishes the kind's initial state from a
    // default-constructed State.
    static State initialState() { return { 100 }; }
    // For add 5 and events 2 the total goes from 100 to 105, and then 1 and 2 are emitted. A count
    // of zero changes the state without emitting anything.
    static void apply(const ServerMessage& message, State& state, SubscriptionContext<CounterSubscription>& context)
    {
        state.total += message.add;
        for (std::int64_t i = 1; i <= message.events; ++i)
            context.emitEvent(i);
    }
};

namespace {

// Checked at compile time, so that the test kind meets the same concept as a real one.
static_assert(SubscriptionResource<CounterSubscription>);
static_assert(SubscriptionResource<FileTextSubscription>);

// The payload is copied byte for byte and not checked, which lets the tests send empty or
// malformed text.
AppServerWireEvent wireEvent(const SubscriptionID& id, std::string_view payload)
{
    return AppServerWireEvent { id.base, AppServerWireEvent::EventType::message, Data(payload.begin(), payload.end()) };
}

// The callbacks capture this, so a recorder must stay in place and outlive the calls made to them.
// The tests declare it before the router and the subscriptions, so it is destroyed after them.
struct Recorder {
    std::vector<std::string> log;
    std::shared_ptr<Subscription<CounterSubscription>> subscribe(std::string name = "c")
    {
        auto subscription = std::make_shared<Subscription<CounterSubscription>>(CounterSubscription { name }, SubscriptionID(),
            [this, name](const std::int64_t& event) { log.push_back(name + " event " + std::to_string(event)); });
        // Observing does not report the current state: the log stays empty until a change, so its
        // first entry can be 105 and not 100.
        m_observations.push_back(subscription->observableState().observe(
            [this, name](const auto& state) { log.push_back(name + " state " + std::to_string(state.total)); }));
        return subscription;
    }

private:
    // Declared after the log, so the observations are destroyed before the strings their callbacks
    // append to.
    std::vector<ObservableSubscription> m_observations;
};

TEST(SubscriptionRouter, EventsFollowTheOneObservedChangeInEmissionOrder)
{
    Recorder recorder;
    SubscriptionRouter router;
    auto subscription = recorder.subscribe();
    EXPECT_EQ(subscription->state().total, 100); // the kind's initial state until a message comes
    router.registerSubscription(subscription);
    router.route(wireEvent(subscription->id(), R"({"add":5,"events":2})"));
    // The state appears once, already complete, and ahead of both events: a callback that reads
    // the state sees the new total.
    EXPECT_EQ(recorder.log, (std::vector<std::string> { "c state 105", "c event 1", "c event 2" }));
}

TEST(SubscriptionRouter, UnknownIdentifiersAndUnreadablePayloadsChangeNothing)
{
    Recorder recorder;
    SubscriptionRouter router;
    auto subscription = recorder.subscribe();
    // An event for an unregistered id is dropped, not queued. Had it been kept until registration,
    // the final total would be 103 and not 102.
    router.route(wireEvent(subscription->id(), R"({"add":1,"events":1})")); // not registered yet
    router.registerSubscription(subscription);
    router.route(wireEvent(SubscriptionID(), R"({"add":1,"events":1})"));
    // In turn: required keys missing, a string where a number belongs, text that is no JSON, and
    // no bytes at all.
    for (const char* bad : { "{}", R"({"add":"1","events":0})", "not json", "" })
        router.route(wireEvent(subscription->id(), bad));
    EXPECT_TRUE(recorder.log.empty());
    EXPECT_EQ(subscription->state().total, 100);
    // A good event still gets through afterwards, so the bad payloads did not end the
    // registration.
    router.route(wireEvent(subscription->id(), R"({"add":2,"events":0})"));
    EXPECT_EQ(subscription->state().total, 102);
    EXPECT_EQ(recorder.log, (std::vector<std::string> { "c state 102" }));
}

TEST(SubscriptionRouter, RegisteringAgainReplacesTheSinkAndUnregisterEndsDelivery)
{
    Recorder recorder;
    SubscriptionRouter router;
    auto first = recorder.subscribe("first");
    // Reuses the first subscription's id on purpose, so both compete for the same place in the
    // router.
    auto second = std::make_shared<Subscription<CounterSubscription>>(CounterSubscription { "second" }, first->id());
    router.registerSubscription(first);
    router.registerSubscription(second);
    router.route(wireEvent(first->id(), R"({"add":1,"events":1})"));
    EXPECT_EQ(first->state().total, 100);
    EXPECT_EQ(second->state().total, 101); // no callback: its events are dropped
    EXPECT_TRUE(recorder.log.empty());

    router.unregisterSubscription(*second);
    EXPECT_TRUE(router.isEmpty());
    router.route(wireEvent(first->id(), R"({"add":1,"events":1})"));
    EXPECT_EQ(second->state().total, 101);
    router.unregisterSubscription(*second); // nothing left to remove
}

TEST(SubscriptionRouter, KeepsSubscriptionsAliveWhileRegistered)
{
    SubscriptionRouter router;
    std::weak_ptr<Subscription<CounterSubscription>> weak;
    // Created outside the block so that events can still be addressed after the local pointer is
    // gone.
    SubscriptionID id;
    {
        auto subscription = std::make_shared<Subscription<CounterSubscription>>(CounterSubscription { "c" }, id);
        weak = subscription;
        router.registerSubscription(subscription);
    }
    ASSERT_FALSE(weak.expired());
    router.route(wireEvent(id, R"({"add":3,"events":0})"));
    EXPECT_EQ(weak.lock()->state().total, 103);
    // The temporary from lock() holds the object until the end of this statement, so it outlives
    // the call that removes it. Once that statement ends no owner is left, and the weak pointer
    // has expired.
    router.unregisterSubscription(*weak.lock());
    EXPECT_TRUE(weak.expired());
}

TEST(Subscription, IdentifiersAreUpperCaseUUIDsAndEqualParametersStayIndependent)
{
    SubscriptionRouter router;
    const FileTextSubscription resource { AgentProjectID("p"), ProjectFilePath("a.swift") };
    auto a = std::make_shared<Subscription<FileTextSubscription>>(resource, SubscriptionID());
    auto b = std::make_shared<Subscription<FileTextSubscription>>(resource, SubscriptionID());
    EXPECT_NE(a->id(), b->id());
    EXPECT_EQ(a->resource(), b->resource());
    for (const auto& id : { a->id(), b->id() }) {
        // A UUID in text form has 32 hexadecimal digits and 4 hyphens.
        EXPECT_EQ(id.base.rawValue.size(), 36u);
        EXPECT_TRUE(UUID::fromString(id.base.rawValue));
        EXPECT_EQ(id.base.rawValue.find_first_of("abcdef"), std::string::npos);
    }
    router.registerSubscription(a);
    router.registerSubscription(b);
    router.route(wireEvent(a->id(), R"({"content":"only a"})"));
    EXPECT_EQ(a->state().text, "only a");
    // Equal parameters do not join the two: delivery goes by id, so b still waits for its own
    // first snapshot.
    EXPECT_FALSE(b->state().hasReceivedSnapshot);
}

TEST(Subscription, OwnerWritesAreOneObservedChange)
{
    Recorder recorder;
    auto subscription = recorder.subscribe();
    // The owner's write reaches observers in the same way as a routed message, but emits no event.
    subscription->updateState([](auto& state) { state.total = 7; });
    EXPECT_EQ(recorder.log, (std::vector<std::string> { "c state 7" }));
}

} // namespace
} // namespace vorlix
