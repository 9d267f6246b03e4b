/*
 * Loads the two frameworks and gives wrappers their checked access to runtime objects. Each
 * framework goes through the runtime's once-only load, after which classes and methods are found
 * by name. A missing class or +alloc becomes a BridgeError, while the plain method look-ups return
 * nothing and leave the error to the caller. Property readers all pass through value() and turn a
 * missing key or a value of another type into their own empty result.
 */
#include "Docs/Bridge/PrivateObject.h"

#include "Base/Files/SystemPaths.h"
#include "Docs/Bridge/BridgeError.h"
#include "Docs/Bridge/FrameworkStandIns.h"
#include "Docs/Bridge/PlatformError.h"

#include <filesystem>
#include <map>
#include <system_error>

namespace vorlix {

void loadFramework(const std::string& path)
{
    // A bundle is a folder; its executable is the file named after the framework inside it.
    const auto place = SystemPaths::path(path);
    // With an error code the file checks report false instead of throwing, so a path that cannot
    // be examined counts as missing.
    std::error_code ignored;
    if (!std::filesystem::is_directory(place, ignored))
        throw BridgeError(BridgeErrorCode::frameworkUnavailable, "Framework bundle missing at " + path);
    const std::string name = std::filesystem::path(path).stem().string();
    if (!std::filesystem::is_regular_file(place / name, ignored) || !registerFrameworkStandIn(name, PlatformRuntime::shared()))
        throw BridgeError(BridgeErrorCode::frameworkUnavailable, "Failed to load framework at " + path);
}

void mediaAnalysisFramework()
{
    PlatformRuntime::shared().loadFrameworkOnce(kMediaAnalysisFrameworkPath, [] { loadFramework(kMediaAnalysisFrameworkPath); });
}

void vectorSearchFramework()
{
    PlatformRuntime::shared().loadFrameworkOnce(kVectorSearchFrameworkPath, [] { loadFramework(kVectorSearchFrameworkPath); });
}

// Only a PlatformException is translated; anything else the body throws, such as a BridgeError,
// passes through unchanged.
void catchPlatformException(const std::function<void()>& body)
{
    try {
        body();
    } catch (const PlatformException& exception) {
        std::map<std::string, std::string> userInfo;
        // Without a reason the description falls back to the fixed text and the reason key is left
        // out, so a reader can tell that none was given.
        userInfo[PlatformError::kLocalizedDescriptionKey] = exception.reason().value_or("Objective-C exception");
        userInfo[kExceptionNameKey] = exception.name();
        if (exception.reason())
            userInfo[kExceptionReasonKey] = *exception.reason();
        throw PlatformError(kExceptionCatcherDomain, 1, std::move(userInfo));
    }
}

ClassRef PrivateObject::requireClass(const std::string& name)
{
    if (auto cls = PlatformRuntime::shared().classNamed(name))
        return cls;
    throw BridgeError(BridgeErrorCode::classUnavailable, "Missing Objective-C class " + name);
}

ObjectRef PrivateObject::allocateInstance(const ClassRef& cls, const std::string& className)
{
    // A null class also ends in the missing +alloc error, because the look-up answers nothing for
    // it.
    auto alloc = classMethodImplementation("alloc", cls);
    if (!alloc)
        throw BridgeError(BridgeErrorCode::selectorUnavailable, "Missing +alloc on " + className);
    Invocation invocation;
    return (*alloc)(cls, invocation);
}

std::optional<Implementation> PrivateObject::classMethodImplementation(const std::string& selector, const ClassRef& cls)
{
    if (!cls)
        return std::nullopt;
    return cls->classMethod(selector);
}

std::optional<Implementation> PrivateObject::instanceMethodImplementation(const ObjectRef& object, const std::string& selector)
{
    if (!object)
        return std::nullopt;
    return object->methodForSelector(selector);
}

ObjectRef PrivateObject::value(const std::string& key) const
{
    // The NSObject test comes before the key is read, so an object of another root class is never
    // asked for a value.
    if (!m_base || !m_base->isNSObject())
        return nullptr;
    return m_base->valueForKey(key);
}

Data PrivateObject::dataValue(const std::string& key) const
{
    if (auto data = std::dynamic_pointer_cast<PlatformData>(value(key)))
        return data->bytes();
    return {};
}

long long PrivateObject::integerValue(const std::string& key) const
{
    // The cast of a null or non-number gives null, so both read as 0, just like a stored 0.
    // Fractions are cut towards zero: 2.9 reads as 2.
    if (auto number = std::dynamic_pointer_cast<PlatformNumber>(value(key)))
        return number->integerValue();
    return 0;
}

std::optional<double> PrivateObject::doubleValue(const std::string& key) const
{
    if (auto number = std::dynamic_pointer_cast<PlatformNumber>(value(key)))
        return number->doubleValue();
    return std::nullopt;
}

std::optional<std::string> PrivateObject::stringValue(const std::string& key) const
{
    // Held in a local because stringIn returns a pointer into the object, which must outlive the
    // copy made below.
    const ObjectRef held = value(key);
    if (const auto* text = stringIn(held))
        return *text;
    return std::nullopt;
}

std::vector<ObjectRef> PrivateObject::objectList(const std::string& key) const
{
    if (auto list = std::dynamic_pointer_cast<PlatformArray>(value(key)))
        return list->elements();
    return {};
}

ObjectRef platformString(std::string text)
{
    return makeObject<PlatformString>(std::move(text));
}
ObjectRef platformNumber(double value)
{
    return makeObject<PlatformNumber>(value);
}
ObjectRef platformList(std::vector<ObjectRef> elements)
{
    return makeObject<PlatformArray>(std::move(elements));
}

// The pointer belongs to the string object and is valid only while the caller keeps that object
// alive.
const std::string* stringIn(const ObjectRef& object)
{
    if (auto text = std::dynamic_pointer_cast<PlatformString>(object))
        return &text->value();
    return nullptr;
}

} // namespace vorlix
