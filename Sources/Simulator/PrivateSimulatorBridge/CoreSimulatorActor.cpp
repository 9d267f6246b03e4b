#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"

#include "Base/Async/Resumption.h"
#include "Base/Files/SystemPaths.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/PrivateSimulatorBridge/FrameworkLoader.h"

#include <mutex>
#include <stdexcept>

namespace vorlix {

namespace bridge {

std::string coreSimulatorPath()
{
    return SystemPaths::path("/Library/Developer/PrivateFrameworks/CoreSimulator.framework").string();
}

std::string simPasteboardPlusPath()
{
    return SystemPaths::path(
        "/Library/Developer/PrivateFrameworks/CoreSimulator.framework/Versions/A/Frameworks/SimPasteboardPlus.framework")
        .string();
}

Task<std::vector<RtValue>> callWithCompletion(RtValue receiver, Selector selector, std::vector<RtValue> arguments,
    CompletionQueue queue, std::stop_token stop)
{
    const CoreSimulatorActor& actor = CoreSimulatorActor::shared();
    actor.assertIsCurrent();
    const auto imp = methodImplementation(selector, receiver);
    if (!imp)
        throw selectorMissing(ObjectRuntime::classNameOf(receiver), selector);

    struct Delivery {
        std::mutex mutex;
        std::optional<std::vector<RtValue>> values;
    };
    auto delivery = std::make_shared<Delivery>();
    const Resumption resumption;
    constexpr int delivered = 1;
    constexpr int stopped = 2;
    // The first call wins; a framework that calls twice is told nothing.
    auto block = std::make_shared<RtBlock>(RtBlock { [delivery, resumption](std::span<const RtValue> values) {
        {
            std::lock_guard lock(delivery->mutex);
            if (delivery->values)
                return;
            delivery->values.emplace(values.begin(), values.end());
        }
        resumption.fire(delivered);
    } });
    if (queue == CompletionQueue::actor)
        arguments.push_back(actor.queue());
    arguments.push_back(RtBlockRef(block));
    ObjectRuntime::call(*imp, receiver, arguments);
    block.reset();

    std::stop_callback onStop(stop, [resumption] { resumption.fire(stopped); });
    // Resumes through this thread's event loop, so a block run on a framework thread hops here.
    const int reason = co_await resumption;
    CoreSimulatorActor::shared().assertIsCurrent();
    if (reason == stopped)
        throw CancelledError();
    std::lock_guard lock(delivery->mutex);
    co_return std::move(*delivery->values);
}

} // namespace bridge

CoreSimulatorActor::CoreSimulatorActor()
    : m_queue(std::make_shared<RtQueue>("com.vorlix.CoreSimulatorActor"))
{ }

CoreSimulatorActor& CoreSimulatorActor::shared()
{
    static CoreSimulatorActor instance;
    return instance;
}

void CoreSimulatorActor::assertIsCurrent() const
{
    if (!isCurrent())
        throw std::logic_error("simulator framework objects used off the CoreSimulatorActor's thread");
}

Task<> CoreSimulatorActor::loadFrameworks(std::stop_token stop)
{
    FrameworkLoader& loader = FrameworkLoader::shared();
    co_await loader.loadFramework(bridge::coreSimulatorPath(), stop);
    try {
        co_await loader.loadFramework(bridge::simPasteboardPlusPath(), stop);
    } catch (const SimulatorHostError&) {
        // The pasteboard is an extra: simulators work without it.
    }
}

Task<std::shared_ptr<CoreServiceContext>> CoreSimulatorActor::serviceContext(std::string developerDirectory, std::stop_token stop)
{
    if (m_cachedContext && m_cachedContextDeveloperDir == developerDirectory) {
        // A copy: QCoro moves from what it returns, which would empty the cache.
        auto cached = m_cachedContext;
        co_return cached;
    }
    co_await loadFrameworks(stop);
    // The actor lives for the whole process, so `this` outlives the suspension. The cache is not
    // looked at again: two first requests that both missed it each make a context, and the one
    // made later stays cached.
    static const Selector shared = Selector::named("sharedServiceContextForDeveloperDir:error:");
    const RtClassRef cls = ObjectRuntime::classNamed("SimServiceContext");
    if (!cls)
        throw bridge::classMissing("SimServiceContext");
    const auto imp = bridge::classMethodImplementation(shared, cls);
    if (!imp)
        throw bridge::incompatibleFramework("CoreSimulator shared context selector missing");
    RtErrorSlot slot;
    const RtValue context = callImp(*imp, cls, shared, developerDirectory, &slot);
    const auto* object = context.as<RtObject>();
    if (!object)
        throw SimulatorHostError(SimulatorHostError::Case::failedToCreateCoreSimulatorContext,
            { .underlyingError = slot.error ? std::make_exception_ptr(*slot.error) : nullptr });
    auto made = std::make_shared<CoreServiceContext>(*object);
    m_cachedContext = made;
    m_cachedContextDeveloperDir = std::move(developerDirectory);
    co_return made;
}

Task<std::shared_ptr<CoreServiceContext>> CoreSimulatorActor::activeServiceContext(std::stop_token stop)
{
    std::string developerDirectory = co_await DeveloperDirectory::developerDirectoryPath(false, stop);
    co_return co_await shared().serviceContext(std::move(developerDirectory), stop);
}

} // namespace vorlix
