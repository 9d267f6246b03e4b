/*
 * Checks how the accessibility elements of a simulated device reach the host, from the translator
 * through the bridge to the view's QAccessible interface. A test boots a device, launches an app
 * with known texts and compares labels, frames and hit tests with what the app shows. Runtime
 * faults remove classes and selectors or replace answers, to show where each path stops. The
 * translator is shared between tests and the faults are global, so a test that sets faults clears
 * them and delegates have to be detached again.
 */
#include "Simulator/EmbeddedSimulatorTest.h"
#include "SimulatorViews/SimulatorAccessibilityBridge.h"
#include "SimulatorViews/SimulatorBridgePlatformView.h"
#include "Simulator/PrivateSimulatorBridge/CoreAXTranslator.h"
#include "Simulator/StandInAppLaunch.h"
#include "StandIns/SimFrameworks/DeviceIO.h"
#include "Support/ObjectRuntimeSends.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QWidget>

#include <functional>

namespace vorlix {
namespace {

using test::awaitTask;
using test::countSends;
using test::detailsOf;
using test::failureAs;
using test::spinUntil;

// Selector names have to match exactly, colons included, because faults and send counts look them
// up as text.
constexpr std::string_view frontmostSelector = "frontmostApplicationWithDisplayId:bridgeDelegateToken:";
constexpr std::string_view platformElementSelector = "macPlatformElementFromTranslation:";
constexpr std::string_view asyncRequestSelector = "sendAccessibilityRequestAsync:completionQueue:completionHandler:";

std::vector<std::string> labelsOf(const std::vector<CoreAXPlatformElement>& elements)
{
    // A missing label becomes "?" and not a skipped entry, so the list keeps its length and a
    // comparison shows which element lacks one.
    std::vector<std::string> labels;
    for (const auto& element : elements)
        labels.push_back(element.label().value_or("?"));
    return labels;
}

std::vector<std::string> labelsOf(const RtValue::Array& elements)
{
    // Each value must hold an RtObject, which is dereferenced unchecked; wrapping them lets the
    // other overload read the labels.
    std::vector<CoreAXPlatformElement> wrapped;
    for (const RtValue& element : elements)
        wrapped.emplace_back(*element.as<RtObject>());
    return labelsOf(wrapped);
}

RtValue rectValue(double x, double y, double width, double height)
{
    // The four keys are those rectOf reads back, so the two functions have to change together.
    return RtValue::Dictionary { { "x", x }, { "y", y }, { "width", width }, { "height", height } };
}

QRectF rectOf(const RtValue& value)
{
    // The value has to be a dictionary with all four keys holding numbers, as nothing here checks
    // for a missing one.
    const auto& fields = *value.as<RtValue::Dictionary>();
    const auto number = [&](const char* key) { return *bridge::doubleValue(fields.find(key)->second); };
    return QRectF(number("x"), number("y"), number("width"), number("height"));
}

// An iPhone (1206 by 2622 pixels, 3 to a point) shown by an embedded view 400 by 800 in a
// window of its own: the screen is fitted 368 wide at x = 16.
class SimulatorAccessibilityTest : public test::EmbeddedSimulatorTest {
protected:
    void SetUp() override
    {
        // The base class sets up first, since the tests boot devices through it.
        EmbeddedSimulatorTest::SetUp();
        window.resize(400, 800);
        // The window is the parent and owns the view, so the fixture keeps a plain pointer and
        // never deletes it.
        view = new SimulatorBridgePlatformView(&window);
        view->setGeometry(0, 0, 400, 800);
        window.show();
    }

    // Boots a device, shows it in the view and returns once the connection is usable. Both
    // conditions are waited for because tests read the bridge and the drawn rectangle straight
    // afterwards, and neither is there as soon as update returns.
    CoreDevice connected(const std::string& name)
    {
        const CoreDevice device = booted(name);
        view->update(device, device.mainDisplayDescriptor(), false);
        EXPECT_TRUE(spinUntil([&] { return view->accessibilityBridge() && view->displayRect(); }));
        return device;
    }

    void launch(const CoreDevice& device, const std::string& name, std::vector<std::string> texts, JSON infoPlist = JSON::object())
    {
        test::launchStandInApp(sandbox, device, name, std::move(texts), std::move(infoPlist));
    }

    std::shared_ptr<CoreAXTranslator> translator() { return awaitTask(CoreAXTranslator::make()); }

    // Members are destroyed in reverse order, so standing before the window makes this one go
    // after it and drain the events the window leaves behind. Moving it below the window would
    // drain too early.
    test::DrainEventsAtEnd drainAfterWindow;
    QWidget window;
    SimulatorBridgePlatformView* view = nullptr;
};

TEST_F(SimulatorAccessibilityTest, TheTranslatorAnswersFromTheDeviceAndEachFaultEndsItsOwnStep)
{
    // The device and its token are taken once, before a fault is set, and serve all rows.
    const CoreDevice device = booted("Phone");
    launch(device, "Notes", { "Groceries", "Call the bank" });
    const auto token = device.accessibilityPlatformTranslationToken();
    ASSERT_TRUE(token);

    // A row's plan fills in the faults before they are installed, and its check then runs under
    // them with the shared device and its token.
    struct Row {
        std::string name;
        std::function<void(RuntimeFaults&)> plan;
        std::function<void(const CoreDevice&, const std::optional<std::string>&)> check;
    };
    const std::vector<Row> rows {
        { "nothing missing", [](RuntimeFaults&) {},
            [this](const CoreDevice& phone, const std::optional<std::string>& deviceToken) {
                const auto shared = translator();
                // No view is needed here: the bridge only has to carry the translator's requests
                // to the device.
                const auto bridge = SimulatorAccessibilityBridge::make(nullptr, phone, shared, 0);
                shared->installBridgeTokenDelegate(bridge->object());
                const auto application = shared->frontmostApplication(0, deviceToken);
                ASSERT_TRUE(application);
                EXPECT_EQ(application->label(), "Notes");
                EXPECT_EQ(application->role(), "AXApplication");
                const auto children = application->children();
                ASSERT_TRUE(children);
                EXPECT_EQ(labelsOf(*children), (std::vector<std::string> { "Groceries", "Call the bank" }));
                // The second text's line, in points: 40 high, below the first at 140.
                const auto second = shared->object({ 100, 200 }, 0, deviceToken);
                ASSERT_TRUE(second);
                EXPECT_EQ(second->label(), "Call the bank");
                EXPECT_EQ(second->role(), "AXStaticText");
                shared->removeBridgeTokenDelegate();
                // The same question that was answered above gets nothing once the delegate is
                // gone, so the delegate is what links the translator to the device.
                EXPECT_FALSE(shared->frontmostApplication(0, deviceToken));
            } },
        { "no translator class", [](RuntimeFaults& faults) { faults.removedClasses.insert("AXPTranslator"); },
            [](const CoreDevice&, const std::optional<std::string>&) {
                // The missing class shows as a failure of the task that makes the translator, with
                // the class and selector named in its details.
                const auto failure = failureAs<SimulatorHostError>(CoreAXTranslator::make());
                ASSERT_TRUE(failure);
                EXPECT_EQ(failure->cause(), SimulatorHostError::Case::incompatibleFramework);
                EXPECT_EQ(detailsOf(*failure), "AXPTranslator.sharedInstance unavailable");
            } },
        { "delegate without delegate tokens",
            [](RuntimeFaults& faults) {
                faults.removedSelectors.insert({ "AXPTranslator", "setSupportsDelegateTokens:" });
            },
            [this](const CoreDevice& phone, const std::optional<std::string>&) {
                const auto shared = translator();
                const auto bridge = SimulatorAccessibilityBridge::make(nullptr, phone, shared, 0);
                try {
                    shared->installBridgeTokenDelegate(bridge->object());
                    ADD_FAILURE() << "the delegate was installed";
                } catch (const SimulatorHostError& error) {
                    EXPECT_EQ(detailsOf(error), "AXPTranslator bridge token delegate selectors missing");
                }
                // Support is checked before anything is changed: the refused delegate was not set
                // even for a moment, as the setter was never sent.
                EXPECT_TRUE(ObjectRuntime::valueForKey(shared->base(), "bridgeTokenDelegate").isNil());
                EXPECT_EQ(countSends("setBridgeTokenDelegate:"), 0);
            } },
        { "no frontmost application",
            [](RuntimeFaults& faults) {
                faults.calls.push_back({ "AXPTranslator", std::string(frontmostSelector) });
            },
            [this](const CoreDevice& phone, const std::optional<std::string>& deviceToken) {
                const auto shared = translator();
                const auto bridge = SimulatorAccessibilityBridge::make(nullptr, phone, shared, 0);
                shared->installBridgeTokenDelegate(bridge->object());
                // The translator is asked once and gives nothing, so the step that turns a
                // translation into a platform element must not be reached.
                EXPECT_FALSE(shared->frontmostApplication(0, deviceToken));
                EXPECT_EQ(countSends(frontmostSelector), 1);
                EXPECT_EQ(countSends(platformElementSelector), 0);
            } },
        { "children that are no array",
            [](RuntimeFaults& faults) {
                // A text takes the place of the array, as a value of the wrong type under the
                // right key.
                faults.keys.push_back({ "AXPMacPlatformElement", "accessibilityChildren", RtValue("Groceries") });
            },
            [this](const CoreDevice& phone, const std::optional<std::string>& deviceToken) {
                const auto shared = translator();
                const auto bridge = SimulatorAccessibilityBridge::make(nullptr, phone, shared, 0);
                shared->installBridgeTokenDelegate(bridge->object());
                const auto application = shared->frontmostApplication(0, deviceToken);
                ASSERT_TRUE(application);
                // A wrong type gives no list at all, which keeps it apart from an application that
                // has an empty one.
                EXPECT_FALSE(application->children());
            } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RuntimeFaults faults;
        row.plan(faults);
        // Faults go in before recording begins and before the check, so the counts a check reads
        // come from its own calls under its own faults.
        ObjectRuntime::setFaults(std::move(faults));
        ObjectRuntime::recordSends();
        row.check(device, token);
        // The shared translator keeps its delegate between rows unless a row clears it.
        ObjectRuntime::setFaults({});
        // Faults are lifted first, as the translator class or a selector needed for the removal
        // may be one the row took away.
        translator()->removeBridgeTokenDelegate();
    }
}

// A project renamed after its first build keeps its target's name for the bundle; the screen's
// title and the app's element carry the name the app shows, its display name.
TEST_F(SimulatorAccessibilityTest, AnAppIsTitledByItsDisplayName)
{
    const CoreDevice device = booted("Phone");
    // The bundle is named NewProject while its Info.plist shows Tip Jar, so the label tells which
    // of the two was used.
    launch(device, "NewProject", { "Total" }, JSON { { "CFBundleDisplayName", "Tip Jar" } });
    const auto token = device.accessibilityPlatformTranslationToken();
    ASSERT_TRUE(token);
    const auto shared = translator();
    const auto bridge = SimulatorAccessibilityBridge::make(nullptr, device, shared, 0);
    shared->installBridgeTokenDelegate(bridge->object());
    const auto application = shared->frontmostApplication(0, token);
    ASSERT_TRUE(application);
    EXPECT_EQ(application->label(), "Tip Jar");
    shared->removeBridgeTokenDelegate();
}

TEST_F(SimulatorAccessibilityTest, ARequestTakesTheDeviceConnectionElseGoesWithoutAnAnswer)
{
    const CoreDevice device = booted("Phone");
    launch(device, "Notes", { "Groceries" });
    const auto shared = translator();
    const RtValue request
        = ObjectRuntime::makeInstance(ObjectRuntime::classNamed("AXPTranslatorRequest"), { { "requestType", "frontmostApplication" } });

    // The removed pairs are class and selector. The count of asynchronous sends tells apart rows
    // that both end without an answer.
    struct Row {
        std::string name;
        std::set<std::pair<std::string, std::string>> removed;
        bool answered;
        long asyncSends;
    };
    // Only a missing connection leads to the asynchronous request, which is sent once and still
    // returns nil to the caller. If the connection is there but the request yields no message,
    // nothing else is tried. With both ways removed the call returns nil without a send.
    const Row rows[] = {
        { "connection", {}, true, 0 },
        { "no message from the request", { { "SimDevice", "_xpcMessageWithAXRequest:" } }, false, 0 },
        { "no connection", { { "SimDevice", "accessibilityConnection" } }, false, 1 },
        { "neither way", { { "SimDevice", "accessibilityConnection" }, { "SimDevice", std::string(asyncRequestSelector) } }, false, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RuntimeFaults faults;
        faults.removedSelectors = row.removed;
        ObjectRuntime::setFaults(std::move(faults));
        ObjectRuntime::recordSends();
        const RtValue response = device.sendAccessibilityRequest(request);
        EXPECT_EQ(!response.isNil(), row.answered);
        // The class is looked at only when an answer is due, since nil has no class to compare.
        if (row.answered) {
            EXPECT_EQ(ObjectRuntime::classNameOf(response), "AXPTranslatorResponse");
        }
        EXPECT_EQ(countSends(asyncRequestSelector), row.asyncSends);
    }
    ObjectRuntime::setFaults({});
    // The asynchronous send of the third row may have left work queued, so events run while the
    // device and request still exist.
    test::drainEvents();
}

TEST_F(SimulatorAccessibilityTest, TheBridgeServesOnlyItsOwnDevicesToken)
{
    const CoreDevice device = connected("Phone");
    launch(device, "Notes", { "Groceries" });
    const auto bridge = view->accessibilityBridge();
    ASSERT_TRUE(bridge);
    const auto token = device.accessibilityPlatformTranslationToken();
    ASSERT_TRUE(token);
    const RtValue request
        = ObjectRuntime::makeInstance(ObjectRuntime::classNamed("AXPTranslatorRequest"), { { "requestType", "frontmostApplication" } });
    // The whole screen, in points.
    const RtValue frame = rectValue(0, 0, 402, 874);
    const QRectF drawn = *view->displayRect();
    // The rectangle of the view is moved to global coordinates, as a converted frame is given in
    // those. The 402 by 874 points (1206 / 3 by 2622 / 3) shrink to about 368 by 800, a factor of
    // about 0.915, starting 16 to the right of the view's edge.
    const QRectF onScreen(view->mapToGlobal(drawn.topLeft()), drawn.size());

    // The device's token and the asked one vary separately, and served is the single outcome that
    // the callback, the frame and the parent must agree on.
    struct Row {
        std::string name;
        bool deviceHasToken;
        RtValue token;
        bool served;
    };
    // A request is served when both tokens are the same text or both are absent. A token that is
    // no text counts as absent, so the number 7 is served by a device without a token.
    const Row rows[] = {
        { "its own token", true, *token, true },
        { "another device's token", true, "com.apple.CoreSimulator.AXToken.other", false },
        { "no token for a device with one", true, RtValue(), false },
        { "no token for a device without one", false, RtValue(), true },
        { "a token for a device without one", false, *token, false },
        { "a token that is no text", false, std::int64_t(7), true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RuntimeFaults faults;
        // Taking the selector away makes the same device one without a token, with no need to boot
        // another.
        if (!row.deviceHasToken)
            faults.removedSelectors.insert({ "SimDevice", "accessibilityPlatformTranslationToken" });
        ObjectRuntime::setFaults(std::move(faults));
        const RtValue channel = bridge->bridgeCallback(row.token);
        // A block is returned even for a foreign token. The refusal shows only when it is invoked,
        // as a nil response.
        ASSERT_TRUE(channel.as<RtBlockRef>());
        const RtValue response = invokeBlock(**channel.as<RtBlockRef>(), std::span<const RtValue>(&request, 1));
        EXPECT_EQ(!response.isNil(), row.served);
        const QRectF converted = rectOf(bridge->convertPlatformFrameToSystem(frame, row.token));
        // Served, the whole screen is where the view draws it.
        const QRectF expected = row.served ? onScreen : QRectF(0, 0, 402, 874);
        EXPECT_NEAR(converted.x(), expected.x(), 1e-6);
        EXPECT_NEAR(converted.y(), expected.y(), 1e-6);
        EXPECT_NEAR(converted.width(), expected.width(), 1e-6);
        EXPECT_NEAR(converted.height(), expected.height(), 1e-6);
        // The parent follows the same rule: an element with a foreign token gets none from this
        // view.
        const RtValue parent = bridge->rootParent(row.token);
        EXPECT_EQ(!parent.isNil(), row.served);
        // The bridge may still serve a caller that brings no token, but the view itself offers no
        // children, hit or snapshot for such a device.
        if (!row.deviceHasToken) {
            // Without a device token the view's own answers stand.
            EXPECT_FALSE(view->accessibilityChildren());
            EXPECT_FALSE(view->accessibilityHitTest(view->mapToGlobal(QPointF(200, 400))));
            EXPECT_TRUE(
                view->accessibilityAttributeValue(std::string(SimulatorBridgePlatformView::snapshotAttribute), std::nullopt).isNil());
        }
    }
    ObjectRuntime::setFaults({});
}

TEST_F(SimulatorAccessibilityTest, TheViewHandsOverToTheTranslatorOnlyWhileABridgeIsAttached)
{
    // Names and child count are taken before a device is attached, to compare with them both
    // during the connection and after it.
    const std::vector<std::string> standardNames = view->accessibilityParameterizedAttributeNames();
    const std::string snapshot(SimulatorBridgePlatformView::snapshotAttribute);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::Grouping);
    EXPECT_EQ(accessible->text(QAccessible::Description), "iOSContentGroup");
    const int standardChildren = accessible->childCount();

    const CoreDevice device = connected("Phone");
    launch(device, "Notes", { "Groceries", "Call the bank", "Water the plants" });
    std::vector<std::string> attached = standardNames;
    attached.push_back(snapshot);
    EXPECT_EQ(view->accessibilityParameterizedAttributeNames(), attached);

    const RtValue value = view->accessibilityAttributeValue(snapshot, std::nullopt);
    const auto* tree = value.as<RtValue::Dictionary>();
    ASSERT_TRUE(tree);
    // The root of the snapshot is the application and its three texts are the children.
    EXPECT_EQ(*tree->find("label")->second.as<std::string>(), "Notes");
    EXPECT_EQ(tree->find("children")->second.as<RtValue::Array>()->size(), 3U);
    EXPECT_TRUE(view->accessibilityAttributeValue("AXSomethingElse", std::nullopt).isNil());

    // If the widget had three children of its own, the count below would prove nothing about the
    // device's elements.
    ASSERT_NE(standardChildren, 3);
    ASSERT_EQ(accessible->childCount(), 3);
    EXPECT_EQ(accessible->child(1)->text(QAccessible::Name), "Call the bank");
    EXPECT_EQ(accessible->child(1)->role(), QAccessible::StaticText);
    EXPECT_EQ(accessible->child(1)->parent(), accessible);
    // Parent and index have to lead back the same way, since an accessibility client walks the
    // tree in both directions.
    EXPECT_EQ(accessible->indexOfChild(accessible->child(1)), 1);
    // A second count of the same screen keeps the same children.
    QAccessibleInterface* first = accessible->child(0);
    ASSERT_EQ(accessible->childCount(), 3);
    // The pointers are compared, not the labels: a client may hold on to a child, so counting
    // again must not replace it.
    EXPECT_EQ(accessible->child(0), first);

    // On the margin beside the drawn screen the device has nothing: the widget's own hit test.
    const QPoint margin = view->mapToGlobal(QPoint(8, 400));
    // At x = 8 the point lies left of the drawn screen, which begins at 16, and halfway down the
    // view.
    EXPECT_FALSE(view->accessibilityHitTest(margin));
    QAccessibleInterface* beside = accessible->childAt(margin.x(), margin.y());
    EXPECT_NE(beside, first);
    EXPECT_NE(beside, accessible->child(1));
    const QRect second = accessible->child(1)->rect();
    // The middle of a child's own global rectangle must hit that child, so frames and hit test use
    // the same mapping.
    EXPECT_EQ(accessible->childAt(second.center().x(), second.center().y()), accessible->child(1));

    view->update(std::nullopt, std::nullopt, false);
    EXPECT_FALSE(view->accessibilityBridge());
    EXPECT_EQ(view->accessibilityParameterizedAttributeNames(), standardNames);
    EXPECT_TRUE(view->accessibilityAttributeValue(snapshot, std::nullopt).isNil());
    // The translator outlives this connection, so detaching must also take the bridge off it, not
    // just off the view.
    EXPECT_TRUE(ObjectRuntime::valueForKey(translator()->base(), "bridgeTokenDelegate").isNil());
    EXPECT_EQ(accessible->childCount(), standardChildren);
}

TEST_F(SimulatorAccessibilityTest, AConnectionStandsWithoutAccessibilityWhenTheTranslatorFailsOrRefuses)
{
    // Both rows expect the same outcome, a working connection without a bridge, so only the faults
    // differ.
    struct Row {
        std::string name;
        RuntimeFaults faults;
    };
    RuntimeFaults noTranslator;
    noTranslator.removedClasses.insert("AXPTranslator");
    RuntimeFaults noDelegateTokens;
    noDelegateTokens.removedSelectors.insert({ "AXPTranslator", "setSupportsDelegateTokens:" });
    const Row rows[] = { { "no translator", noTranslator }, { "a translator refusing the delegate", noDelegateTokens } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The faults must be in place before update, as that is what starts the connection.
        ObjectRuntime::setFaults(row.faults);
        std::vector<SimulatorBridgePlatformView::Event::Kind> events;
        // The handler refers to a list local to this pass, which is why it is cleared before the
        // pass ends.
        view->onEvent = [&](const SimulatorBridgePlatformView::Event& event) { events.push_back(event.kind); };
        // Each row gets a device of its own, so nothing carries over from the connection before.
        const CoreDevice device = booted(row.name == "no translator" ? "First" : "Second");
        view->update(device, device.mainDisplayDescriptor(), false);
        // An input device alone could mean that the connection is still being made. With no task
        // left as well, a bridge that is missing now is not just late.
        ASSERT_TRUE(spinUntil([&] { return view->inputDevice() && !view->hasConnectionTask(); }));
        EXPECT_FALSE(view->accessibilityBridge());
        EXPECT_TRUE(view->accessibilityParameterizedAttributeNames().empty());
        // Missing accessibility is not reported as an error, and the connection is announced
        // exactly once.
        EXPECT_EQ(std::ranges::count(events, SimulatorBridgePlatformView::Event::Kind::error), 0);
        EXPECT_EQ(std::ranges::count(events, SimulatorBridgePlatformView::Event::Kind::connected), 1);
        view->onEvent = nullptr;
        // Disconnecting after the handler is cleared keeps its events out of the list and leaves
        // the view empty for the next row.
        view->update(std::nullopt, std::nullopt, false);
    }
    ObjectRuntime::setFaults({});
}

TEST_F(SimulatorAccessibilityTest, WithoutADrawnScreenOrAViewTheBridgeAnswersItsInput)
{
    const CoreDevice device = booted("Phone");
    const auto shared = translator();
    const auto token = RtValue(*device.accessibilityPlatformTranslationToken());
    const RtValue frame = rectValue(10, 20, 30, 40);

    // A view that shows no screen: the conversion has nothing to map to.
    SimulatorBridgePlatformView idle;
    // It has a size but was never given a device, so only the drawn rectangle is missing.
    idle.resize(400, 800);
    const auto undrawn = SimulatorAccessibilityBridge::make(&idle, device, shared, 0);
    EXPECT_EQ(rectOf(undrawn->convertPlatformFrameToSystem(frame, token)), QRectF(10, 20, 30, 40));
    // The parent needs only a view, not a drawn screen, so it is there although the frame came
    // back unchanged.
    EXPECT_FALSE(undrawn->rootParent(token).isNil());

    auto* released = new SimulatorBridgePlatformView(&window);
    const auto orphan = SimulatorAccessibilityBridge::make(released, device, shared, 0);
    // Deleting a child widget also takes it out of its parent, so the window will not delete it a
    // second time.
    delete released;
    // The bridge does not keep its view alive and notices that it is gone. After that it has no
    // parent to give and returns frames as they came.
    EXPECT_FALSE(orphan->view());
    EXPECT_TRUE(orphan->rootParent(token).isNil());
    EXPECT_EQ(rectOf(orphan->convertPlatformFrameToSystem(frame, token)), QRectF(10, 20, 30, 40));
}

// Where the dark pixels of the app's text lines (below its title) are, against the frames of the
// elements mapped back from the screen to the framebuffer: how many lie in no frame, and the
// fewest any frame holds.
struct Ink {
    // Dark pixels covered by no frame; a pixel counts once here.
    int outside = 0;
    // The smallest count among the frames, so a single frame lying over blank screen is enough to
    // show.
    int fewestInAFrame = 0;
};

// Maps each element's frame from global coordinates through the view to pixels of the framebuffer,
// then walks the pixels and counts the dark ones against those frames.
Ink inkAgainstFrames(const SimulatorBridgePlatformView& view, QAccessibleInterface& accessible, const UUID& udid)
{
    const IOSurfaceRef surface = standin::currentSurface(udid);
    const auto shown = view.displayRect();
    // With nothing to compare, the result is one that cannot pass, so the caller keeps waiting
    // instead of taking an empty screen for a match.
    if (!surface || !shown || accessible.childCount() == 0)
        return { 1, 0 };
    // Pixels of the framebuffer for one pixel of the view: upright this is 1206 / 368, about 3.28,
    // in both directions.
    const double sx = double(surface->width()) / shown->width();
    const double sy = double(surface->height()) / shown->height();
    std::vector<QRectF> frames;
    for (int i = 0; i < accessible.childCount(); ++i) {
        const QRect global = accessible.child(i)->rect();
        // Subtracting the corner of the drawn rectangle removes the margin, so the screen's own
        // corner becomes 0, 0 before scaling.
        const QPointF topLeft = view.mapFromGlobal(QPointF(global.topLeft())) - shown->topLeft();
        frames.emplace_back(topLeft.x() * sx, topLeft.y() * sy, global.width() * sx, global.height() * sy);
    }
    // A rounded global frame is off by at most one view pixel on each side.
    const double slack = std::max(sx, sy) + 1;
    // A twentieth of the shorter side, so turning the device does not change it: 1206 / 20 gives
    // 60. The scan starts at six units, row 360, which leaves out the title.
    const int unit = int(std::min(surface->width(), surface->height())) / 20;
    std::vector<int> inked(frames.size(), 0);
    Ink ink;
    surface->readConsistent([&](const std::uint8_t* pixels) {
        for (int y = unit * 6; y < int(surface->height()); ++y)
            for (int x = 0; x < int(surface->width()); ++x) {
                // Rows are stepped by bytesPerRow, since a row may be longer than its visible
                // pixels, and a pixel takes four bytes.
                const std::uint8_t* at = pixels + std::size_t(y) * surface->bytesPerRow() + std::size_t(x) * 4;
                // The sum of three channels runs from 0 for black to 765 for white; above 300 a
                // pixel counts as background.
                if (int(at[0]) + at[1] + at[2] > 300)
                    continue;
                bool covered = false;
                // The loop does not stop at the first match, because widened neighbouring frames
                // may overlap and a pixel then counts for each of them.
                for (std::size_t i = 0; i < frames.size(); ++i)
                    if (frames[i].adjusted(-slack, -slack, slack, slack).contains(QPointF(x, y))) {
                        covered = true;
                        ++inked[i];
                    }
                ink.outside += covered ? 0 : 1;
            }
    });
    // There is at least one frame here, as a screen without children returned early; min_element
    // would otherwise have nothing to point at.
    ink.fewestInAFrame = *std::ranges::min_element(inked);
    return ink;
}

// Waits for the frame that shows what the elements say (the device draws it on its own time).
void expectFramesCoverTheirText(const SimulatorBridgePlatformView& view, QAccessibleInterface& accessible, const UUID& udid)
{
    Ink ink;
    // The result of the wait is not looked at: on a timeout the last measurement stays in ink, and
    // the expectations below then show its numbers.
    spinUntil([&] {
        ink = inkAgainstFrames(view, accessible, udid);
        return ink.outside == 0 && ink.fewestInAFrame > 20;
    });
    EXPECT_EQ(ink.outside, 0);
    // More than 20 dark pixels are asked for, so a few stray ones do not pass for a line of text.
    EXPECT_GT(ink.fewestInAFrame, 20);
}

TEST_F(SimulatorAccessibilityTest, TheTextsOfALaunchedAppAreElementsOverTheirPixelsAlsoWhenTurned)
{
    const CoreDevice device = connected("Phone");
    const std::vector<std::string> texts { "Groceries", "Call the bank", "Water the plants" };
    launch(device, "Notes", texts);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view);
    // The app's elements are waited for, as launching does not promise that its screen is ready.
    ASSERT_TRUE(spinUntil([&] { return accessible->childCount() == 3; }));
    std::vector<std::string> labels;
    for (int i = 0; i < 3; ++i)
        labels.push_back(accessible->child(i)->text(QAccessible::Name).toStdString());
    // The labels are compared in order, so the elements must follow the lines from top to bottom.
    EXPECT_EQ(labels, texts);
    expectFramesCoverTheirText(*view, *accessible, device.id().rawValue);

    device.setOrientation(DeviceOrientation::landscapeLeft);
    // The view and the device are waited for separately: inkAgainstFrames combines the view's
    // rectangle with the device's current surface, and a mix of old and new orientation would give
    // wrong scales.
    ASSERT_TRUE(spinUntil([&] { return view->framebufferView()->surfaceSize() == QSizeF(2622, 1206); }));
    ASSERT_TRUE(spinUntil([&] { return standin::currentSurface(device.id().rawValue)->width() == 2622; }));
    ASSERT_EQ(accessible->childCount(), 3);
    // Turned, the lines are as long as the screen is wide now.
    EXPECT_GT(accessible->child(0)->rect().width(), view->displayRect()->width() * 0.9);
    // Turned, the screen is fitted to the full width, 400 by about 184, so a view pixel now covers
    // about 6.6 framebuffer pixels and the slack grows with it to about 7.6.
    expectFramesCoverTheirText(*view, *accessible, device.id().rawValue);
}

} // namespace
} // namespace vorlix
