// The accessibility translation framework and a simulated device's side of it. The translator
// asks its bridge-token delegate for a channel to the device the token names, sends its
// request down that channel (the device's accessibility connection, over XPC) and turns the
// answer, the device's element tree, into Mac platform elements. Their frames are converted to
// the host's screen by the delegate, and the application's parent is the delegate's root.

#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "Platform/XPC/XPCConnection.h"
#include "StandIns/SimFrameworks/StandInFrameworks.h"
#include "StandIns/SimRuntime/AccessibilityTree.h"
#include "StandIns/SimRuntime/RuntimeControl.h"

#include <mutex>

namespace vorlix::standin {

namespace {

namespace rc = runtimecontrol;
namespace tree = accessibilitytree;

// The module under which registerAccessibility defines the translator's classes.
constexpr std::string_view module = "AccessibilityPlatformTranslation";
constexpr std::string_view snapshotAttribute = "AXTestingSnapshotParameterizedAttribute";

// The shared translator and the classes its handlers make instances of. registerAccessibility
// fills them; until then they are empty. The mutex guards the other fields.
struct Registered {
    std::mutex mutex;
    RtObject translator;
    RtClassRef request;
    RtClassRef response;
    RtClassRef translation;
    RtClassRef element;
};

// Built on first use, which the language makes safe between threads, so no start-up order matters.
Registered& registered()
{
    static Registered instance;
    return instance;
}

// Takes a pointer to member so that one function does the locking for the four classes. It returns
// a copy, so the lock is free again before the caller makes an instance.
RtClassRef registeredClass(RtClassRef Registered::*which)
{
    auto& r = registered();
    std::lock_guard lock(r.mutex);
    return r.*which;
}

// Only for values known to hold an object, such as a method's receiver: neither the type nor the
// pointer is checked.
RtInstance& instanceOf(const RtValue& value)
{
    return **value.as<RtObject>();
}

// Returns a reference into the instance, or to one shared nil when the key is absent, so callers
// need no separate test for a missing key. The reference is good only as long as the instance
// keeps that property.
const RtValue& property(const RtInstance& instance, std::string_view key)
{
    static const RtValue none;
    const auto it = instance.properties.find(key);
    return it == instance.properties.end() ? none : it->second;
}

RtValue rect(double x, double y, double width, double height)
{
    return RtValue::Dictionary { { "x", x }, { "y", y }, { "width", width }, { "height", height } };
}

// Coordinates may be stored as reals or as integers, so both are accepted. A missing key or
// another type counts as 0.
double number(const RtValue::Dictionary& dictionary, std::string_view key)
{
    const auto it = dictionary.find(key);
    if (it == dictionary.end())
        return 0;
    if (const auto* real = it->second.as<double>())
        return *real;
    if (const auto* integer = it->second.as<std::int64_t>())
        return double(*integer);
    return 0;
}

// Sends a selector to an object that answers it; nil otherwise, as a delegate that lacks an
// optional method gives nothing.
RtValue sendIfResponds(const RtValue& receiver, std::string_view name, std::initializer_list<RtValue> arguments)
{
    const Selector selector = Selector::named(name);
    if (receiver.isNil() || !ObjectRuntime::respondsToSelector(receiver, selector))
        return {};
    // The class's own method is tried first, then the wider lookup by receiver. The Imp is copied,
    // so nothing points into the class's table while the called code runs.
    const Imp* imp = ObjectRuntime::instanceMethod(ObjectRuntime::classOf(receiver), selector);
    std::optional<Imp> found = imp ? std::optional<Imp>(*imp) : ObjectRuntime::methodForSelector(receiver, selector);
    if (!found)
        return {};
    // Keeps the arguments alive for the length of the call.
    const std::vector<RtValue> values(arguments);
    return ObjectRuntime::call(*found, receiver, values);
}

// Looked up at each use, so elements made earlier follow a delegate that is set later. The
// translator is copied out under the lock and its property read after it, since the mutex guards
// which translator is shared, not its contents.
RtValue currentDelegate()
{
    RtObject translator;
    {
        auto& r = registered();
        std::lock_guard lock(r.mutex);
        translator = r.translator;
    }
    return translator ? property(*translator, "bridgeTokenDelegate") : RtValue();
}

// --- The device's side -------------------------------------------------------------------

// The device's element tree as its process answers it; nil when the process cannot be asked.
RtValue askDevice(const UUID& udid)
{
    // A connection is opened for each question, with one second to connect and a separate limit
    // for the answer. No connection and no answer both end as nil.
    const auto connection = rc::Connection::open(udid, std::chrono::seconds(1), rc::Connection::Greeting::none);
    const auto answer = connection ? connection->request({ { "type", "accessibility-tree" } }, rc::answerTimeout) : std::nullopt;
    return answer ? rtValueFromJSON(*answer) : RtValue();
}

// The tree of a reply, as elements the translator keeps: role, label and frame in points.
std::optional<RtValue::Array> elementsOfReply(const RtValue& reply)
{
    // The reply has the shape accessibilityConnection produces, {"tree": ...}. A reply that is no
    // dictionary, lacks the key or does not decode gives nullopt.
    const auto* dictionary = reply.as<RtValue::Dictionary>();
    if (!dictionary)
        return std::nullopt;
    const auto it = dictionary->find("tree");
    if (it == dictionary->end())
        return std::nullopt;
    const auto decoded = tree::decode(jsonFromRtValue(it->second));
    if (!decoded)
        return std::nullopt;
    RtValue::Array elements;
    // Elements keep the order of the decoded tree, which matters later: index 0 is treated as the
    // application and the rest as its children.
    for (const AccessibilityElement& element : *decoded)
        elements.push_back(RtValue::Dictionary { { "role", std::string(tree::roleName(element.role)) }, { "label", element.label },
            { "frame", rect(element.x, element.y, element.width, element.height) } });
    return elements;
}

// --- The translator ----------------------------------------------------------------------

// One request down the channel the delegate gives for `token`; the response's elements, or
// none when delegate tokens are off, there is no delegate or channel, or nothing came back.
std::optional<RtValue::Array> request(const RtInstance& translator, const RtValue& token, RtValue::Dictionary fields)
{
    // The translator is created with this off, so requests give nothing until
    // setSupportsDelegateTokens: is sent with true.
    const auto* supports = property(translator, "supportsDelegateTokens").as<bool>();
    const RtValue& delegate = property(translator, "bridgeTokenDelegate");
    if (!supports || !*supports || delegate.isNil())
        return std::nullopt;
    // The delegate does not answer the request itself: it returns a block that takes the request
    // object and returns the response.
    const RtValue channel = sendIfResponds(delegate, "accessibilityTranslationDelegateBridgeCallbackWithToken:", { token });
    const auto* block = channel.as<RtBlockRef>();
    if (!block || !*block)
        return std::nullopt;
    const RtValue requestObject = ObjectRuntime::makeInstance(registeredClass(&Registered::request), std::move(fields));
    const RtValue response = invokeBlock(**block, std::span<const RtValue>(&requestObject, 1));
    const auto* object = response.as<RtObject>();
    // Whatever the block returns is unchecked until here; nil or an object of another class counts
    // as no answer.
    if (!object || !(*object)->cls->isKindOf("AXPTranslatorResponse"))
        return std::nullopt;
    const auto* elements = property(**object, "elements").as<RtValue::Array>();
    // Returned as a copy, so the result does not depend on the response object staying alive.
    return elements ? std::optional(*elements) : std::nullopt;
}

// Carries the whole element list plus an index that selects one entry, so moving to a parent or
// child only means another index. The token travels along because the delegate is asked for frames
// and the root parent by token.
RtValue translationObject(const RtValue& token, std::uint64_t display, RtValue::Array elements, std::int64_t index)
{
    return ObjectRuntime::makeInstance(registeredClass(&Registered::translation),
        { { "token", token }, { "displayId", display }, { "elements", std::move(elements) }, { "index", index } });
}

// The right and bottom edges are excluded, so neighbours never both claim a point: x 10 with width
// 20 covers 10 up to but not including 30. An element without a frame, or with a width of zero,
// contains nothing.
bool contains(const RtValue& element, double x, double y)
{
    const auto* fields = element.as<RtValue::Dictionary>();
    // The default iterator stands in when there are no fields; the next line tests `fields` first,
    // so it is never compared.
    const auto frame = fields ? fields->find("frame") : RtValue::Dictionary::const_iterator();
    const auto* box = fields && frame != fields->end() ? frame->second.as<RtValue::Dictionary>() : nullptr;
    if (!box)
        return false;
    const double left = number(*box, "x"), top = number(*box, "y");
    return x >= left && x < left + number(*box, "width") && y >= top && y < top + number(*box, "height");
}

void defineTranslator(RtClass& cls)
{
    cls.addKey("supportsDelegateTokens");
    cls.addKey("bridgeTokenDelegate");
    // Hands out the same object each time, so a delegate set by one caller serves them all.
    cls.addClassMethod("sharedInstance", {}, [](const RtValue&, Selector, std::span<const RtValue>) -> RtValue {
        auto& r = registered();
        std::lock_guard lock(r.mutex);
        return r.translator;
    });
    // The argument is dereferenced without a test, relying on the kind declared here. The setters
    // store under the very keys that request() and currentDelegate() read.
    cls.addInstanceMethod("setSupportsDelegateTokens:", { RtKind::boolean },
        [](const RtValue& receiver, Selector, std::span<const RtValue> arguments) -> RtValue {
            instanceOf(receiver).properties["supportsDelegateTokens"] = *arguments[0].as<bool>();
            return {};
        });
    cls.addInstanceMethod("setBridgeTokenDelegate:", { RtKind::object },
        [](const RtValue& receiver, Selector, std::span<const RtValue> arguments) -> RtValue {
            instanceOf(receiver).properties["bridgeTokenDelegate"] = arguments[0];
            return {};
        });
    cls.addInstanceMethod("frontmostApplicationWithDisplayId:bridgeDelegateToken:", { RtKind::uint64, RtKind::text },
        [](const RtValue& receiver, Selector, std::span<const RtValue> arguments) -> RtValue {
            const std::uint64_t display = *arguments[0].as<std::uint64_t>();
            auto elements
                = request(instanceOf(receiver), arguments[1], { { "requestType", "frontmostApplication" }, { "displayId", display } });
            // Index 0 selects the application. The token is kept in the result for later calls to
            // the delegate.
            return elements ? translationObject(arguments[1], display, std::move(*elements), 0) : RtValue();
        });
    // The topmost element under the point, else the application when the point is on its screen.
    cls.addInstanceMethod("objectAtPoint:displayId:bridgeDelegateToken:", { RtKind::dictionary, RtKind::uint64, RtKind::text },
        [](const RtValue& receiver, Selector, std::span<const RtValue> arguments) -> RtValue {
            const auto* point = arguments[0].as<RtValue::Dictionary>();
            if (!point)
                return {};
            const double x = number(*point, "x"), y = number(*point, "y");
            const std::uint64_t display = *arguments[1].as<std::uint64_t>();
            // The point is sent along, but the hit is worked out here from the returned frames.
            auto elements = request(
                instanceOf(receiver), arguments[2], { { "requestType", "hitTest" }, { "displayId", display }, { "point", arguments[0] } });
            if (!elements)
                return {};
            // Walks from the last element down to index 1, so later ones win where frames overlap.
            // The test comes before the decrement: with 4 elements the body sees 3, 2 and 1, and
            // the application at 0 is left for the fallback below.
            for (std::size_t i = elements->size(); i-- > 1;)
                if (contains((*elements)[i], x, y))
                    return translationObject(arguments[2], display, std::move(*elements), std::int64_t(i));
            return contains(elements->front(), x, y) ? translationObject(arguments[2], display, std::move(*elements), 0) : RtValue();
        });
    cls.addInstanceMethod("macPlatformElementFromTranslation:", { RtKind::object },
        [](const RtValue&, Selector, std::span<const RtValue> arguments) -> RtValue {
            const auto* object = arguments[0].as<RtObject>();
            if (!object || !(*object)->cls->isKindOf("AXPTranslationObject"))
                return {};
            // The properties are copied over, so the platform element works without the
            // translation object it came from.
            return ObjectRuntime::makeInstance(registeredClass(&Registered::element), (*object)->properties);
        });
}

// --- Mac platform elements ---------------------------------------------------------------

struct ElementView {
    // Points into the element's properties and owns nothing, so a view must not outlive its
    // element. A null `fields` means there is no usable element, and that is what callers test.
    const RtValue::Array* elements = nullptr;
    std::size_t index = 0;
    const RtValue::Dictionary* fields = nullptr;
};

ElementView viewOf(const RtInstance& element)
{
    ElementView view;
    view.elements = property(element, "elements").as<RtValue::Array>();
    const auto* index = property(element, "index").as<std::int64_t>();
    // A missing list or an index outside it gives an entirely empty view.
    if (!view.elements || !index || *index < 0 || std::size_t(*index) >= view.elements->size())
        return {};
    view.index = std::size_t(*index);
    // Stays null when the entry is not a dictionary, even though `elements` is set.
    view.fields = (*view.elements)[view.index].as<RtValue::Dictionary>();
    return view;
}

// Anything missing reads as an empty string, so role and label are answered as text, not nil.
std::string field(const ElementView& view, std::string_view key)
{
    if (!view.fields)
        return {};
    const auto it = view.fields->find(key);
    const auto* text = it == view.fields->end() ? nullptr : it->second.as<std::string>();
    return text ? *text : std::string();
}

RtValue frameOf(const ElementView& view)
{
    if (!view.fields)
        return {};
    const auto it = view.fields->find("frame");
    return it == view.fields->end() ? RtValue() : it->second;
}

// Another entry of the same list, as a new element of the same class that keeps the token. Each
// call makes a fresh object, so the same child fetched twice is two objects.
RtValue sibling(const RtInstance& element, std::size_t index)
{
    RtValue::Dictionary properties = element.properties;
    properties["index"] = std::int64_t(index);
    return ObjectRuntime::makeInstance(element.cls, std::move(properties));
}

// The list is flat, so the recursion goes one level deep: index 0 gathers the others, and those
// have no children. Three elements give a root with two children, each with an empty child list.
RtValue snapshot(const RtInstance& element)
{
    const ElementView view = viewOf(element);
    if (!view.fields)
        return {};
    RtValue::Array children;
    if (view.index == 0)
        for (std::size_t i = 1; i < view.elements->size(); ++i)
            children.push_back(snapshot(*sibling(element, i).as<RtObject>()->get()));
    return RtValue::Dictionary { { "role", field(view, "role") }, { "label", field(view, "label") }, { "frame", frameOf(view) },
        { "children", std::move(children) } };
}

// Any other role, an empty one included, counts as the application.
std::string macRole(const std::string& role)
{
    if (role == "staticText")
        return "AXStaticText";
    if (role == "button")
        return "AXButton";
    return "AXApplication";
}

void definePlatformElement(RtClass& cls)
{
    // The children are a property: read by key as well as by message.
    cls.addKey("accessibilityChildren", [](const RtInstance& element) -> RtValue {
        const ElementView view = viewOf(element);
        RtValue::Array children;
        // Only the application has children; other elements answer an empty array, not nil.
        if (view.fields && view.index == 0)
            for (std::size_t i = 1; i < view.elements->size(); ++i)
                children.push_back(sibling(element, i));
        return children;
    });
    cls.addInstanceMethod("accessibilityChildren", {}, [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
        // Goes through the key, so message and key access share one computation.
        return ObjectRuntime::valueForKey(receiver, "accessibilityChildren");
    });
    cls.addInstanceMethod("accessibilityRole", {}, [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
        return macRole(field(viewOf(instanceOf(receiver)), "role"));
    });
    cls.addInstanceMethod("accessibilityLabel", {}, [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
        return field(viewOf(instanceOf(receiver)), "label");
    });
    // In the host's screen coordinates, as the delegate converts them; in the device's points
    // when the delegate cannot.
    cls.addInstanceMethod("accessibilityFrame", {}, [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
        const RtInstance& element = instanceOf(receiver);
        const RtValue frame = frameOf(viewOf(element));
        const RtValue converted = sendIfResponds(
            currentDelegate(), "accessibilityTranslationConvertPlatformFrameToSystem:withToken:", { frame, property(element, "token") });
        // Only a dictionary is taken as a converted frame. Without a delegate, or with one that
        // lacks the method, the result is nil and the device's own frame is returned.
        return converted.as<RtValue::Dictionary>() ? converted : frame;
    });
    cls.addInstanceMethod("accessibilityParent", {}, [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
        const RtInstance& element = instanceOf(receiver);
        const ElementView view = viewOf(element);
        if (!view.fields)
            return {};
        // Every element but the first has the application as its parent; the application's own
        // parent lies outside the list and must come from the delegate.
        if (view.index > 0)
            return sibling(element, 0);
        return sendIfResponds(currentDelegate(), "accessibilityTranslationRootParentWithToken:", { property(element, "token") });
    });
    cls.addInstanceMethod("accessibilityAttributeValue:forParameter:", { RtKind::text, RtKind::dictionary },
        [](const RtValue& receiver, Selector, std::span<const RtValue> arguments) -> RtValue {
            // Any other attribute gives nil. The parameter dictionary is not read, so the snapshot
            // is the same whatever it holds.
            if (*arguments[0].as<std::string>() != snapshotAttribute)
                return {};
            return snapshot(instanceOf(receiver));
        });
}

} // namespace

// Supplies the steps a bridge delegate's block can chain: _xpcMessageWithAXRequest: packs the
// request, the accessibility connection carries it to the device, and _axResponseFromXPCMessage:
// unpacks the reply into the response object that request() expects.
void addDeviceAccessibility(RtClass& cls)
{
    // Requires a receiver with a UDID property; this is not tested. The handlers capture the
    // lambda by value because they outlive this function.
    const auto udidOf = [](const RtValue& receiver) { return *property(instanceOf(receiver), "UDID").as<UUID>(); };
    // The token that names this device to the translator.
    cls.addInstanceMethod(
        "accessibilityPlatformTranslationToken", {}, [udidOf](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
            return "com.apple.CoreSimulator.AXToken." + udidOf(receiver).uuidString();
        });
    // A connection to the device's accessibility server: the device's process, asked afresh for
    // every message. A reply is the message's request answered with the tree.
    cls.addInstanceMethod("accessibilityConnection", {}, [udidOf](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
        // Captures the UDID alone, so the connection needs nothing further from the device object.
        return XPCConnection::make([udid = udidOf(receiver)](const RtValue& message) -> RtValue {
            const auto* fields = message.as<RtValue::Dictionary>();
            // Only the presence of the key matters. A hit test and a request for the frontmost
            // application get the same whole tree, which is why objectAtPoint picks the element
            // itself.
            if (!fields || !fields->contains("axRequest"))
                return {};
            RtValue answer = askDevice(udid);
            // No answer is passed on as nil, not as a reply with an empty tree, so the two stay
            // distinguishable.
            if (answer.isNil())
                return {};
            return RtValue::Dictionary { { "tree", std::move(answer) } };
        });
    });
    // Fire and forget: the answer is dropped.
    cls.addInstanceMethod(
        "sendAccessibilityRequestAsync:completionQueue:completionHandler:", { RtKind::object, RtKind::queue, RtKind::block },
        [](const RtValue&, Selector selector, std::span<const RtValue> arguments) -> RtValue {
            // The handler is given a single nil, on the queue the caller named.
            ObjectRuntime::deliverCompletion("SimDevice", selector.name(), arguments[1], arguments[2], { RtValue() });
            return {};
        });
    cls.addClassMethod(
        "_xpcMessageWithAXRequest:", { RtKind::object }, [](const RtValue&, Selector, std::span<const RtValue> arguments) -> RtValue {
            // Other objects give nil, so only a translator request becomes a message.
            const auto* object = arguments[0].as<RtObject>();
            if (!object || !(*object)->cls->isKindOf("AXPTranslatorRequest"))
                return {};
            // The request's properties travel as a plain dictionary under the key the connection
            // looks for.
            return RtValue::Dictionary { { "axRequest", RtValue((*object)->properties) } };
        });
    cls.addClassMethod(
        "_axResponseFromXPCMessage:", { RtKind::dictionary }, [](const RtValue&, Selector, std::span<const RtValue> arguments) -> RtValue {
            // An undecodable reply gives nil, which request() then treats as no answer.
            auto elements = elementsOfReply(arguments[0]);
            if (!elements)
                return {};
            return ObjectRuntime::makeInstance(registeredClass(&Registered::response), { { "elements", std::move(*elements) } });
        });
}

// Must run before the translator or the message helpers are used, since they take their classes
// from here. The classes are defined before the lock is taken, so the define callbacks run without
// it.
void registerAccessibility()
{
    const auto request = ObjectRuntime::defineClass(module, "AXPTranslatorRequest", "NSObject", {});
    const auto response = ObjectRuntime::defineClass(module, "AXPTranslatorResponse", "NSObject", {});
    const auto translation = ObjectRuntime::defineClass(module, "AXPTranslationObject", "NSObject", {});
    const auto element = ObjectRuntime::defineClass(module, "AXPMacPlatformElement", "NSObject", definePlatformElement);
    const auto translator = ObjectRuntime::defineClass(module, "AXPTranslator", "NSObject", defineTranslator);
    auto& r = registered();
    std::lock_guard lock(r.mutex);
    // Starts with delegate tokens off and no delegate, so a client has to set both before anything
    // is asked.
    r.translator = ObjectRuntime::makeInstance(translator, { { "supportsDelegateTokens", false } });
    r.request = request;
    r.response = response;
    r.translation = translation;
    r.element = element;
}

} // namespace vorlix::standin
