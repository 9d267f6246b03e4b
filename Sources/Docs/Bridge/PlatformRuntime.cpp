/*
 * Keeps classes, their methods and instance properties in maps searched by name. A caller finds a
 * class in the shared registry, asks it for an implementation and calls that itself. Each map is
 * read and changed under its owner's mutex, and look-ups return copies, so the look-up's lock is
 * gone before a found method runs. Framework loading adds a second mutex, taken before the
 * registry's, so that one load runs at a time and its outcome is kept.
 */
#include "Docs/Bridge/PlatformRuntime.h"

namespace vorlix {

// An index past the end gives a null reference instead of failing: with two arguments, argument(2)
// is null. The null is static because a reference to it is returned.
const ObjectRef& Invocation::argument(std::size_t index) const
{
    static const ObjectRef nil;
    return index < arguments.size() ? arguments[index] : nil;
}

PlatformClass::PlatformClass(std::string name, bool derivesFromNSObject)
    : m_name(std::move(name))
    , m_derivesFromNSObject(derivesFromNSObject)
{ }

bool PlatformClass::derivesFromNSObject() const
{
    std::lock_guard lock(m_mutex);
    return m_derivesFromNSObject;
}

void PlatformClass::setDerivesFromNSObject(bool value)
{
    std::lock_guard lock(m_mutex);
    m_derivesFromNSObject = value;
}

std::optional<Implementation> PlatformClass::classMethod(const std::string& selector) const
{
    // The implementation is copied out under the lock, so removing or replacing the method later
    // cannot destroy it during a call.
    std::lock_guard lock(m_mutex);
    if (auto it = m_classMethods.find(selector); it != m_classMethods.end())
        return it->second;
    return std::nullopt;
}

std::optional<Implementation> PlatformClass::instanceMethod(const std::string& selector) const
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_instanceMethods.find(selector); it != m_instanceMethods.end())
        return it->second;
    return std::nullopt;
}

void PlatformClass::setClassMethod(const std::string& selector, Implementation implementation)
{
    std::lock_guard lock(m_mutex);
    m_classMethods[selector] = std::move(implementation);
}

void PlatformClass::setInstanceMethod(const std::string& selector, Implementation implementation)
{
    std::lock_guard lock(m_mutex);
    m_instanceMethods[selector] = std::move(implementation);
}

void PlatformClass::removeClassMethod(const std::string& selector)
{
    std::lock_guard lock(m_mutex);
    m_classMethods.erase(selector);
}

void PlatformClass::removeInstanceMethod(const std::string& selector)
{
    std::lock_guard lock(m_mutex);
    m_instanceMethods.erase(selector);
}

ObjectRef PlatformInstance::valueForKey(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_properties.find(key); it != m_properties.end())
        return it->second;
    return nullptr;
}

void PlatformInstance::setValue(const std::string& key, ObjectRef value)
{
    std::lock_guard lock(m_mutex);
    m_properties[key] = std::move(value);
}

PlatformRuntime& PlatformRuntime::shared()
{
    // Never destroyed: wrappers may still hold classes while the process ends.
    static auto* runtime = new PlatformRuntime;
    return *runtime;
}

ClassRef PlatformRuntime::classNamed(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_classes.find(name); it != m_classes.end())
        return it->second;
    return nullptr;
}

void PlatformRuntime::registerClass(ClassRef cls)
{
    std::lock_guard lock(m_mutex);
    // The class must not be null, since its name is the key. A class already registered under that
    // name is replaced.
    m_classes[cls->name()] = std::move(cls);
}

void PlatformRuntime::removeClass(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    m_classes.erase(name);
}

void PlatformRuntime::loadFrameworkOnce(const std::string& path, const std::function<void()>& load)
{
    // Concurrent first users wait here for the one load; everyone after sees its outcome.
    std::lock_guard loadLock(m_loadMutex);
    {
        std::lock_guard lock(m_mutex);
        // An entry holding a null exception means the load succeeded; no entry means it was never
        // tried.
        if (auto it = m_loadOutcomes.find(path); it != m_loadOutcomes.end()) {
            if (it->second)
                std::rethrow_exception(it->second);
            return;
        }
    }
    std::exception_ptr outcome;
    try {
        // Runs without m_mutex, so the load can register classes, which takes that lock. It must
        // not call loadFrameworkOnce itself, because m_loadMutex is held and not recursive.
        load();
    } catch (...) {
        outcome = std::current_exception();
    }
    {
        std::lock_guard lock(m_mutex);
        m_loadOutcomes[path] = outcome;
    }
    if (outcome)
        std::rethrow_exception(outcome);
}

void PlatformRuntime::resetForTesting()
{
    // Same lock order as loadFrameworkOnce; a load in progress finishes before anything is
    // cleared.
    std::lock_guard loadLock(m_loadMutex);
    std::lock_guard lock(m_mutex);
    m_classes.clear();
    m_loadOutcomes.clear();
}

} // namespace vorlix
