#pragma once

#include "Docs/Bridge/PlatformRuntime.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// The only two places the bridge loads code from (found under SystemPaths).
inline constexpr const char* kMediaAnalysisFrameworkPath = "/System/Library/PrivateFrameworks/MediaAnalysisServices.framework";
inline constexpr const char* kVectorSearchFrameworkPath = "/System/Library/PrivateFrameworks/VectorSearch.framework";

// Loads the bundle at a platform path; throws BridgeError frameworkUnavailable.
void loadFramework(const std::string& path);
// The kept outcome of the one load of each framework: returns when it loaded, otherwise
// throws the same error as the first attempt, for the rest of the process.
void mediaAnalysisFramework();
void vectorSearchFramework();

// Runs body at once; an exception of the object runtime comes out as the runtime-exception
// error: a PlatformError of domain "ExceptionCatcherObjC.Exception", code 1.
void catchPlatformException(const std::function<void()>& body);
inline constexpr const char* kExceptionCatcherDomain = "ExceptionCatcherObjC.Exception";
inline constexpr const char* kExceptionNameKey = "VAVudeExceptionName";
inline constexpr const char* kExceptionReasonKey = "VAVudeExceptionReason";

// What every wrapper of a private object shares: the object itself, the look-ups by name
// with the error each miss gives, and key-value property reading.
class PrivateObject {
public:
    explicit PrivateObject(ObjectRef base) : m_base(std::move(base)) { }
    const ObjectRef& base() const { return m_base; }

    // Throws classUnavailable "Missing Objective-C class <name>". Looked up anew every time.
    static ClassRef requireClass(const std::string& name);
    // A new, uninitialised instance made by +alloc; throws selectorUnavailable
    // "Missing +alloc on <name>".
    static ObjectRef allocateInstance(const ClassRef& cls, const std::string& className);
    static std::optional<Implementation> classMethodImplementation(const std::string& selector, const ClassRef& cls);
    static std::optional<Implementation> instanceMethodImplementation(const ObjectRef& object, const std::string& selector);
    std::optional<Implementation> instanceMethodImplementation(const std::string& selector) const
    {
        return instanceMethodImplementation(m_base, selector);
    }

    // Readers by key; each value counts as absent unless the object is an NSObject.
    Data dataValue(const std::string& key) const; // else empty
    long long integerValue(const std::string& key) const; // else 0
    std::optional<double> doubleValue(const std::string& key) const;
    std::optional<std::string> stringValue(const std::string& key) const;
    std::vector<ObjectRef> objectList(const std::string& key) const; // else empty
    ObjectRef value(const std::string& key) const;

private:
    ObjectRef m_base;
};

// Platform values from ours and back.
ObjectRef platformString(std::string text);
ObjectRef platformNumber(double value);
ObjectRef platformList(std::vector<ObjectRef> elements);
const std::string* stringIn(const ObjectRef& object);

} // namespace vorlix
