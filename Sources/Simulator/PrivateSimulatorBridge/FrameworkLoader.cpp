/*
 * Creates the NSBundle of a framework through the Objective-C runtime on a worker and remembers
 * which paths have loaded. loadFramework looks the path up before it suspends, makeBundle does the
 * work from copies without touching the loader, and the set is updated after the await. A path
 * already in the set still gets a new bundle object, but is not sent "load" again.
 */
#include "Simulator/PrivateSimulatorBridge/FrameworkLoader.h"

#include "Base/Async/Background.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorObject.h"

namespace vorlix {

namespace {

constexpr std::string_view bundleClassName = "NSBundle";

struct Outcome {
    RtObject bundle;
    bool loaded = false;
};

// The bundle for `path` and, unless it was loaded before, the answer to "load".
Outcome makeBundle(const std::string& path, bool alreadyLoaded)
{
    static const Selector alloc = Selector::named("alloc");
    static const Selector initWithPath = Selector::named("initWithPath:");
    static const Selector load = Selector::named("load");
    const RtClassRef cls = ObjectRuntime::classNamed(bundleClassName);
    if (!cls)
        throw bridge::classMissing(bundleClassName);
    const auto allocate = bridge::classMethodImplementation(alloc, cls);
    if (!allocate)
        throw bridge::selectorMissing(bundleClassName, alloc);
    const RtValue instance = callImp(*allocate, cls, alloc);
    const auto initialise = bridge::methodImplementation(initWithPath, instance);
    if (!initialise)
        throw bridge::selectorMissing(bundleClassName, initWithPath);
    // An initialiser may return another object than the allocated one, or none, so everything
    // below uses its result and not `instance`.
    const RtValue bundle = callImp(*initialise, instance, initWithPath, path);
    Outcome outcome;
    if (const auto* object = bundle.as<RtObject>())
        outcome.bundle = *object;
    // Here `loaded` stays false even for a path loaded earlier, which is why loadFramework tests
    // alreadyLoaded before it looks at `loaded`.
    if (!outcome.bundle || alreadyLoaded)
        return outcome;
    const auto loader = bridge::methodImplementation(load, bundle);
    if (!loader)
        throw bridge::selectorMissing(bundleClassName, load);
    // An answer that cannot be read as a boolean counts as a failed load.
    outcome.loaded = bridge::boolValue(callImp(*loader, bundle, load)).value_or(false);
    return outcome;
}

} // namespace

FrameworkLoader& FrameworkLoader::shared()
{
    static FrameworkLoader instance;
    return instance;
}

Task<RtObject> FrameworkLoader::loadFramework(std::string path, std::stop_token stop)
{
    // The loader lives for the whole process, so `this` outlives the suspension.
    const bool alreadyLoaded = m_loadedFrameworks.contains(path);
    // Named, not a temporary inside the co_await: g++ 12 destroys those twice.
    auto work = [path, alreadyLoaded] { return makeBundle(path, alreadyLoaded); };
    const Outcome outcome = co_await runInBackground(std::move(work), stop);
    if (!outcome.bundle)
        throw bridge::incompatibleFramework("Framework bundle missing at " + path);
    if (alreadyLoaded)
        co_return outcome.bundle;
    if (!outcome.loaded)
        throw bridge::incompatibleFramework("Failed to load framework at " + path);
    // Recorded only after a successful load, so a path that failed is tried in full on the next
    // call.
    m_loadedFrameworks.insert(path);
    co_return outcome.bundle;
}

} // namespace vorlix
