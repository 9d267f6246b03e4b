/*
 * Holds a process-wide registry of classes, functions and modules, and runs lookups, key reads and
 * method calls against it. Definitions enter the registry first; a module's classes become visible
 * by name, and its functions through an image that names no module, only once it is loaded. Calls
 * and key access consult the registry's faults and send record only while its active flag is set,
 * and otherwise run without the lock. Method bodies, getters and completion blocks run outside the
 * lock, so they may call back into the runtime.
 */
#include "Platform/ObjectRuntime/ObjectRuntime.h"

#include "Base/Async/PostTo.h"
#include "Base/Async/Thread.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>

namespace vorlix {

namespace {

// The mutex guards every member but the atomic flag, which is read without it. Modules lists what
// has been defined, loaded what has been opened since the last reset; a class or function can be
// defined and still not be found.
struct Registry {
    std::mutex mutex;
    std::map<std::string, RtClassRef, std::less<>> classes;
    std::map<std::string, std::string, std::less<>> moduleOfClass;
    std::set<std::string, std::less<>> modules;
    std::set<std::string, std::less<>> loaded;
    std::map<std::string, RtFunction, std::less<>> functions;
    RuntimeFaults faults;
    bool recording = false;
    // Set while there are faults or sends to record: key reads skip the lock without them.
    std::atomic<bool> active { false };
    std::vector<RtSend> sends;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

constexpr std::string_view respondsToSelectorName = "respondsToSelector:";
constexpr std::string_view methodForSelectorName = "methodForSelector:";
constexpr std::string_view valueForKeyName = "valueForKey:";

// The selectors the runtime answers itself, without an entry in a class's method tables.
bool isBuiltIn(Selector selector)
{
    const auto& name = selector.name();
    return name == respondsToSelectorName || name == methodForSelectorName || name == valueForKeyName;
}

// The caller holds the registry's mutex, since this appends to the shared list.
void record(Registry& r, std::string className, std::string_view selector)
{
    if (!r.recording)
        return;
    r.sends.push_back({ std::move(className), std::string(selector) });
}

// Walks up from the receiver's class, so a selector removed from a base class is gone from its
// subclasses too, even where one overrides it. Removed from a subclass, it still works on the
// base.
bool selectorRemoved(const Registry& r, const RtClass& cls, Selector selector)
{
    for (const RtClass* c = &cls; c; c = c->superclass().get())
        if (r.faults.removedSelectors.contains({ c->name(), selector.name() }))
            return true;
    return false;
}

void checkArguments(const std::string& callee, const std::vector<RtKind>& declared, std::span<const RtValue> arguments);

// Numbers, booleans and error slots must be passed as what they are; for the remaining kinds nil
// is a legal argument.
bool acceptsNil(RtKind kind)
{
    switch (kind) {
    case RtKind::boolean:
    case RtKind::int64:
    case RtKind::uint64:
    case RtKind::real:
    case RtKind::errorSlot:
        return false;
    default:
        return true;
    }
}

// Throws logic_error because a mismatch is a mistake in the calling code, not a state of the
// runtime. The count is compared first, so the loop can index both lists together. Nil passes for
// a declared kind that accepts it, but nil for an int64 throws.
void checkArguments(const std::string& callee, const std::vector<RtKind>& declared, std::span<const RtValue> arguments)
{
    if (arguments.size() != declared.size())
        throw std::logic_error(callee + " takes " + std::to_string(declared.size()) + " arguments, called with "
            + std::to_string(arguments.size()));
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const RtKind kind = arguments[i].kind();
        if (kind != declared[i] && !(kind == RtKind::nil && acceptsNil(declared[i])))
            throw std::logic_error(callee + " argument " + std::to_string(i + 1) + " is " + std::string(kindName(declared[i]))
                + ", called with " + std::string(kindName(kind)));
    }
}

constexpr std::size_t manifestSizeLimit = 4096;
constexpr std::string_view manifestPrefix = "vorlix-standin-framework ";
constexpr std::string_view manifestSuffix = " 1";

} // namespace

Selector Selector::named(std::string_view name)
{
    // Each distinct name is stored once. Set nodes do not move when others are added and names are
    // never erased, so selectors made from equal text share one stable pointer.
    static std::mutex mutex;
    static std::set<std::string, std::less<>> names;
    std::lock_guard lock(mutex);
    auto it = names.find(name);
    if (it == names.end())
        it = names.emplace(name).first;
    return Selector(&*it);
}

std::size_t Selector::arity() const
{
    // One argument per colon: "valueForKey:" takes 1, "setValue:forKey:" takes 2, and a name
    // without a colon takes none.
    return static_cast<std::size_t>(std::ranges::count(*m_name, ':'));
}

void RtClass::addInstanceMethod(std::string_view selector, std::vector<RtKind> arguments, ImpFunction function)
{
    const Selector sel = Selector::named(selector);
    // Checked at definition, so a wrong declaration fails here and not at the first call.
    if (arguments.size() != sel.arity())
        throw std::logic_error("method " + std::string(selector) + " declared with the wrong number of arguments");
    // The Imp carries the name of the class that defines it, which an inherited method keeps.
    // Adding the same selector again replaces the earlier method.
    m_instanceMethods.insert_or_assign(sel, Imp { m_name, sel, std::move(arguments), std::move(function) });
}

void RtClass::addClassMethod(std::string_view selector, std::vector<RtKind> arguments, ImpFunction function)
{
    const Selector sel = Selector::named(selector);
    if (arguments.size() != sel.arity())
        throw std::logic_error("method " + std::string(selector) + " declared with the wrong number of arguments");
    m_classMethods.insert_or_assign(sel, Imp { m_name, sel, std::move(arguments), std::move(function) });
}

void RtClass::addKey(std::string key, Getter getter)
{
    m_keys.insert_or_assign(std::move(key), std::move(getter));
}

// The nearest class wins, so a subclass overrides its ancestors. The pointer leads into that
// class's own table, so it is good only while the class lives and the entry stays.
const Imp* RtClass::instanceMethod(Selector selector) const
{
    for (const RtClass* c = this; c; c = c->superclass().get())
        if (auto it = c->m_instanceMethods.find(selector); it != c->m_instanceMethods.end())
            return &it->second;
    return nullptr;
}

const Imp* RtClass::classMethod(Selector selector) const
{
    for (const RtClass* c = this; c; c = c->superclass().get())
        if (auto it = c->m_classMethods.find(selector); it != c->m_classMethods.end())
            return &it->second;
    return nullptr;
}

// Has three outcomes: declared with a getter gives the getter, declared without one gives null and
// the value is in the instance's properties, and undeclared gives null with the flag false.
// Callers must look at the flag, as null alone does not tell the last two apart.
const RtClass::Getter* RtClass::key(std::string_view key, bool& declared) const
{
    for (const RtClass* c = this; c; c = c->superclass().get()) {
        if (auto it = c->m_keys.find(key); it != c->m_keys.end()) {
            declared = true;
            // An empty getter ends the search as well, so a subclass can redeclare a key as a
            // stored property and hide an ancestor's getter.
            return it->second ? &it->second : nullptr;
        }
    }
    declared = false;
    return nullptr;
}

bool RtClass::isKindOf(std::string_view className) const
{
    for (const RtClass* c = this; c; c = c->superclass().get())
        if (c->m_name == className)
            return true;
    return false;
}

// Binds the queue to the thread that constructs it: async posts to that thread's context and
// isCurrent compares against its id. It must therefore be made on the thread where its work should
// run.
RtQueue::RtQueue(std::string label)
    : m_label(std::move(label))
    , m_context(currentThreadContext())
    , m_thread(std::this_thread::get_id())
{ }

bool RtQueue::isCurrent() const
{
    return std::this_thread::get_id() == m_thread;
}

void RtQueue::async(std::function<void()> work) const
{
    postTo(m_context, std::move(work));
}

RtClassRef ObjectRuntime::defineClass(std::string_view module, std::string name, std::string_view superclass,
    const std::function<void(RtClass&)>& build)
{
    auto& r = registry();
    RtClassRef super;
    {
        // The superclass is looked up in the table directly, so neither an unloaded module nor a
        // removed-class fault prevents the definition.
        std::lock_guard lock(r.mutex);
        if (!superclass.empty()) {
            auto it = r.classes.find(superclass);
            if (it == r.classes.end())
                throw std::logic_error("superclass " + std::string(superclass) + " is not defined");
            super = it->second;
        }
    }
    auto cls = std::make_shared<RtClass>(name, super);
    // Runs without the lock, so the builder may use the runtime itself. The class is not in the
    // registry yet, so no other thread can find it half built.
    if (build)
        build(*cls);
    std::lock_guard lock(r.mutex);
    r.modules.emplace(module);
    // Defining a name again replaces the entry, while instances made earlier keep the class they
    // refer to.
    r.classes.insert_or_assign(name, cls);
    r.moduleOfClass.insert_or_assign(name, std::string(module));
    return cls;
}

bool ObjectRuntime::hasModule(std::string_view module)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.modules.contains(module);
}

void ObjectRuntime::loadModule(std::string_view module)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Only notes the name, whether or not such a module is defined; its classes and functions then
    // pass the loaded checks in classNamed and lookupSymbol.
    r.loaded.emplace(module);
}

void ObjectRuntime::defineFunction(std::string_view module, std::string name, std::vector<RtKind> arguments, RtFunction::Body body)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.modules.emplace(module);
    // The name is copied here because the next statement moves it into the key. Functions are
    // keyed by name alone, so the same name from another module replaces this one.
    RtFunction function { std::string(module), name, std::move(arguments), std::move(body) };
    r.functions.insert_or_assign(std::move(name), std::move(function));
}

// Recognises a small text file of the form prefix, module name, suffix: "vorlix-standin-framework
// Example 1" yields "Example" if a module of that name is defined. A file that cannot be read or
// has another form gives nothing, and the root module is refused.
std::optional<std::string> ObjectRuntime::moduleOfExecutable(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    // One byte more than the limit, so that an oversized file shows itself by filling the buffer:
    // 4096 bytes are accepted, 4097 are not.
    std::string text(manifestSizeLimit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > manifestSizeLimit)
        return std::nullopt;
    text.resize(got);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    // The size test matters because prefix and suffix can share a space. "vorlix-standin-framework
    // 1" passes both text tests with 26 characters, but the two parts need 25 + 2, and the length
    // computed below would wrap around.
    if (!text.starts_with(manifestPrefix) || !text.ends_with(manifestSuffix) || text.size() < manifestPrefix.size() + manifestSuffix.size())
        return std::nullopt;
    std::string module = text.substr(manifestPrefix.size(), text.size() - manifestPrefix.size() - manifestSuffix.size());
    if (module.empty() || module == rootModule || !hasModule(module))
        return std::nullopt;
    return module;
}

// Opening has a lasting effect: the module counts as loaded until reset, so its classes can be
// found by name even after the image is dropped.
std::optional<RtImage> ObjectRuntime::openImage(const std::filesystem::path& file)
{
    auto module = moduleOfExecutable(file);
    if (!module)
        return std::nullopt;
    loadModule(*module);
    return RtImage { std::move(module) };
}

std::optional<RtFunction> ObjectRuntime::lookupSymbol(const RtImage& image, std::string_view name)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.functions.find(name);
    if (it == r.functions.end() || r.faults.removedFunctions.contains(std::string(name)))
        return std::nullopt;
    const std::string& module = it->second.module;
    // An image with a module sees that module's functions only; one without a module sees those of
    // each loaded module.
    if (image.module ? *image.module != module : !r.loaded.contains(module))
        return std::nullopt;
    // Returned as a copy, so the caller can go on using it after the lock is released or the entry
    // is replaced.
    return it->second;
}

// Removed functions are refused in lookupSymbol only, so one obtained earlier still runs here.
RtValue ObjectRuntime::callFunction(const RtFunction& function, std::span<const RtValue> arguments)
{
    checkArguments(function.name, function.arguments, arguments);
    return function.body(arguments);
}

RtClassRef ObjectRuntime::classNamed(std::string_view name)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(name);
    if (it == r.classes.end() || r.faults.removedClasses.contains(std::string(name)))
        return nullptr;
    // The entry is there whenever the class is, because defineClass writes both under one hold of
    // the lock.
    const std::string& module = r.moduleOfClass.find(name)->second;
    // Root classes need no loading; those of other modules stay hidden until theirs is loaded.
    if (module != rootModule && !r.loaded.contains(module))
        return nullptr;
    return it->second;
}

// An object gives its class and a class gives itself; other values give null, which callers treat
// as a receiver without methods.
RtClassRef ObjectRuntime::classOf(const RtValue& receiver)
{
    if (const auto* object = receiver.as<RtObject>())
        return (*object)->cls;
    if (const auto* cls = receiver.as<RtClassRef>())
        return *cls;
    return nullptr;
}

std::string ObjectRuntime::classNameOf(const RtValue& receiver)
{
    const auto cls = classOf(receiver);
    return cls ? cls->name() : std::string();
}

RtObject ObjectRuntime::makeInstance(const RtClassRef& cls, RtValue::Dictionary properties)
{
    return std::make_shared<RtInstance>(RtInstance { cls, std::move(properties) });
}

bool ObjectRuntime::respondsToSelector(const RtValue& receiver, Selector selector)
{
    const auto cls = classOf(receiver);
    if (!cls)
        return false;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    record(r, cls->name(), respondsToSelectorName);
    // Answered ahead of the removal check, so a fault cannot make the built-in selectors
    // disappear.
    if (isBuiltIn(selector))
        return true;
    if (selectorRemoved(r, *cls, selector))
        return false;
    // A class as receiver is asked for class methods, an instance for instance methods.
    if (receiver.as<RtClassRef>())
        return cls->classMethod(selector) != nullptr;
    return cls->instanceMethod(selector) != nullptr;
}

// Honours removed selectors but records nothing, unlike methodForSelector, which counts as a send.
const Imp* ObjectRuntime::instanceMethod(const RtClassRef& cls, Selector selector)
{
    if (!cls)
        return nullptr;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return selectorRemoved(r, *cls, selector) ? nullptr : cls->instanceMethod(selector);
}

const Imp* ObjectRuntime::classMethod(const RtClassRef& cls, Selector selector)
{
    if (!cls)
        return nullptr;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return selectorRemoved(r, *cls, selector) ? nullptr : cls->classMethod(selector);
}

std::optional<Imp> ObjectRuntime::methodForSelector(const RtValue& receiver, Selector selector)
{
    const auto cls = classOf(receiver);
    if (!cls)
        return std::nullopt;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    record(r, cls->name(), methodForSelectorName);
    if (selectorRemoved(r, *cls, selector))
        return std::nullopt;
    const Imp* imp = receiver.as<RtClassRef>() ? cls->classMethod(selector) : cls->instanceMethod(selector);
    // Copied out under the lock, so the result does not depend on the class's table afterwards.
    return imp ? std::optional<Imp>(*imp) : std::nullopt;
}

// Looks in a fixed order: a matching key fault, then the class's getter, then the stored property.
// A declared key that was never set reads as an empty value, an undeclared one throws, and a
// receiver that is not an object gives an empty value without a record.
RtValue ObjectRuntime::valueForKey(const RtValue& receiver, std::string_view key)
{
    const auto* object = receiver.as<RtObject>();
    if (!object)
        return {};
    const RtInstance& instance = **object;
    auto& r = registry();
    if (r.active.load(std::memory_order_acquire)) {
        std::lock_guard lock(r.mutex);
        record(r, instance.cls->name(), valueForKeyName);
        for (const auto& fault : r.faults.keys)
            if (fault.key == key && instance.cls->isKindOf(fault.className))
                return fault.value.value_or(RtValue());
    }
    // A class is complete before it is published, so its keys are read without the lock.
    bool declared = false;
    const RtClass::Getter* getter = instance.cls->key(key, declared);
    if (!declared)
        throw RtException("NSUnknownKeyException",
            "[<" + instance.cls->name() + "> valueForUndefinedKey:]: this class is not key value coding-compliant for the key "
                + std::string(key) + ".");
    if (getter)
        return (*getter)(instance);
    auto it = instance.properties.find(key);
    return it == instance.properties.end() ? RtValue() : it->second;
}

void ObjectRuntime::setValueForKey(const RtValue& receiver, std::string_view key, RtValue value)
{
    const auto* object = receiver.as<RtObject>();
    if (!object)
        return;
    RtInstance& instance = **object;
    auto& r = registry();
    if (r.active.load(std::memory_order_acquire)) {
        std::lock_guard lock(r.mutex);
        record(r, instance.cls->name(), "setValue:forKey:");
    }
    // Only the declaration matters here; it keeps a misspelt key from being stored unnoticed.
    bool declared = false;
    instance.cls->key(key, declared);
    if (!declared)
        throw RtException("NSUnknownKeyException",
            "[<" + instance.cls->name() + "> setValue:forUndefinedKey:]: this class is not key value coding-compliant for the key "
                + std::string(key) + ".");
    instance.properties.insert_or_assign(std::string(key), std::move(value));
}

RtValue ObjectRuntime::call(const Imp& imp, const RtValue& receiver, std::span<const RtValue> arguments)
{
    // Checked ahead of the faults, so a wrong call throws even where a fault would have answered
    // it.
    checkArguments(imp.className + " " + imp.selector.name(), imp.arguments, arguments);
    auto& r = registry();
    // Without faults or a record to keep, a call goes straight to its code: input sends one
    // message per touch move through here.
    if (r.active.load(std::memory_order_acquire)) {
        // Released at the end of this block, before the method runs: a body that sends messages of
        // its own would otherwise lock the same mutex twice.
        std::lock_guard lock(r.mutex);
        const std::string className = classNameOf(receiver);
        record(r, className, imp.selector.name());
        for (auto& fault : r.faults.calls) {
            // A fault without a count applies for good. With a count of 2 it answers two calls,
            // then is skipped at 0, and the third call reaches a later matching fault or the
            // method itself.
            if (fault.selector != imp.selector.name() || fault.className != className || (fault.remaining && *fault.remaining <= 0))
                continue;
            if (fault.remaining)
                --*fault.remaining;
            // Fills the error slots among the arguments before the empty answer goes back, so the
            // caller sees a failure with its reason. Each slot gets its own copy of the error.
            if (fault.answer == RuntimeFaults::Answer::errorOut && fault.error) {
                for (const RtValue& argument : arguments)
                    if (auto* const* slot = argument.as<RtErrorSlot*>())
                        (*slot)->error = std::make_shared<RtError>(*fault.error);
            }
            return {};
        }
    }
    return imp.function(receiver, imp.selector, arguments);
}

// Runs a completion block as its framework would, or the way a delivery fault for this class and
// selector demands. The fault is copied under the lock and acted on after it, since posting work
// needs no registry.
void ObjectRuntime::deliverCompletion(const std::string& className, const std::string& selector, const RtValue& queue,
    const RtValue& block, std::vector<RtValue> arguments)
{
    const auto* blockRef = block.as<RtBlockRef>();
    if (!blockRef)
        return;
    std::optional<RuntimeFaults::Delivery> delivery;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        if (auto it = r.faults.deliveries.find({ className, selector }); it != r.faults.deliveries.end())
            delivery = it->second;
    }
    if (delivery == RuntimeFaults::Delivery::withoutValues)
        arguments.assign(arguments.size(), RtValue());
    // Captures its own copies of the block and the arguments, because it runs after this function
    // has returned, and possibly twice.
    auto run = [body = *blockRef, arguments = std::move(arguments)] { body->body(arguments); };
    // Takes precedence over the queue, so the block arrives on a thread its receiver did not ask
    // for.
    if (delivery == RuntimeFaults::Delivery::onWorker) {
        Thread::detached(run);
        return;
    }
    const auto* target = queue.as<std::shared_ptr<RtQueue>>();
    if (!target) {
        // No queue given: the framework calls back on a thread of its own.
        Thread::detached(run);
        return;
    }
    (*target)->async(run);
    // Reached only with a queue; a completion without one is delivered once even under this fault.
    if (delivery == RuntimeFaults::Delivery::twice)
        (*target)->async(run);
}

// Gives the error a completion should report, and uses up one of its turns. With a limit of 1 the
// first call returns the error and the second nothing; without a limit each call returns it.
std::optional<RtError> ObjectRuntime::completionError(const std::string& className, const std::string& selector)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.faults.completionErrors.find({ className, selector });
    if (it == r.faults.completionErrors.end())
        return std::nullopt;
    if (auto limit = r.faults.completionErrorLimits.find({ className, selector }); limit != r.faults.completionErrorLimits.end()) {
        if (limit->second <= 0)
            return std::nullopt;
        --limit->second;
    }
    return it->second;
}

void ObjectRuntime::setFaults(RuntimeFaults faults)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Replaces the earlier faults as a whole, so counts that were partly used up start over with
    // the new set.
    r.faults = std::move(faults);
    // Set after the faults are in place, so a thread that sees the flag and takes the lock finds
    // them.
    r.active = true;
}

std::vector<RtSend> ObjectRuntime::sends()
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.sends;
}

void ObjectRuntime::recordSends()
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Each recording starts from an empty list, so sends returns only what happened since the
    // latest call.
    r.sends.clear();
    r.recording = true;
    r.active = true;
}

// Returns to the state before anything was loaded, with no faults and no record. Definitions stay,
// so classes outside the root module need only be loaded again, not defined again.
void ObjectRuntime::reset()
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.loaded.clear();
    r.faults = {};
    r.recording = false;
    r.active = false;
    r.sends.clear();
}

} // namespace vorlix
