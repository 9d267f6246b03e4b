#pragma once

#include "Base/Core/Data.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorlix {

// The stand-in for the platform's object runtime, which Linux lacks. Everything the private
// frameworks hand out is a PlatformObject; classes and their methods are found by name and
// called through an implementation, so a missing class, a missing selector, an initialiser
// that answers nothing or a method that raises can be arranged by name, exactly as the
// bridge would meet them on the real platform.

class PlatformObject;
using ObjectRef = std::shared_ptr<PlatformObject>;

// The arguments of one message send, in selector order (numbers and flags as
// PlatformNumber), and the error out-parameter when the selector has one.
struct Invocation {
    std::vector<ObjectRef> arguments;
    std::exception_ptr* error = nullptr;

    const ObjectRef& argument(std::size_t index) const;
};

using Implementation = std::function<ObjectRef(const ObjectRef& receiver, Invocation& invocation)>;

class PlatformObject : public std::enable_shared_from_this<PlatformObject> {
public:
    virtual ~PlatformObject() = default;
    virtual bool isNSObject() const { return true; }
    // The instance method for a selector, when the object answers it.
    virtual std::optional<Implementation> methodForSelector(const std::string&) const { return std::nullopt; }
    bool respondsToSelector(const std::string& selector) const { return methodForSelector(selector).has_value(); }
    // Key-value coding: null when the key has no value.
    virtual ObjectRef valueForKey(const std::string&) const { return nullptr; }
};

class PlatformNumber : public PlatformObject {
public:
    explicit PlatformNumber(double value) : m_value(value) { }
    double doubleValue() const { return m_value; }
    long long integerValue() const { return static_cast<long long>(m_value); }

private:
    double m_value;
};

class PlatformString : public PlatformObject {
public:
    explicit PlatformString(std::string value) : m_value(std::move(value)) { }
    const std::string& value() const { return m_value; }

private:
    std::string m_value;
};

class PlatformData : public PlatformObject {
public:
    explicit PlatformData(Data bytes) : m_bytes(std::move(bytes)) { }
    const Data& bytes() const { return m_bytes; }

private:
    Data m_bytes;
};

class PlatformURL : public PlatformObject {
public:
    explicit PlatformURL(std::filesystem::path path) : m_path(std::move(path)) { }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

class PlatformArray : public PlatformObject {
public:
    explicit PlatformArray(std::vector<ObjectRef> elements) : m_elements(std::move(elements)) { }
    const std::vector<ObjectRef>& elements() const { return m_elements; }

private:
    std::vector<ObjectRef> m_elements;
};

// Entries keep the order in which they were made; that is the order a walk sees.
class PlatformDictionary : public PlatformObject {
public:
    using Entries = std::vector<std::pair<ObjectRef, ObjectRef>>;
    explicit PlatformDictionary(Entries entries) : m_entries(std::move(entries)) { }
    const Entries& entries() const { return m_entries; }

private:
    Entries m_entries;
};

// A completion block: callable once or more from any thread.
class PlatformBlock : public PlatformObject {
public:
    explicit PlatformBlock(std::function<void()> body) : m_body(std::move(body)) { }
    void operator()() const { m_body(); }

private:
    std::function<void()> m_body;
};

template<typename T, typename... Args>
ObjectRef makeObject(Args&&... args)
{
    return std::make_shared<T>(std::forward<Args>(args)...);
}

// An exception of the object runtime, as a stand-in method raises it.
class PlatformException : public std::exception {
public:
    PlatformException(std::string name, std::optional<std::string> reason) : m_name(std::move(name)), m_reason(std::move(reason)) { }
    const std::string& name() const { return m_name; }
    const std::optional<std::string>& reason() const { return m_reason; }
    const char* what() const noexcept override { return m_reason ? m_reason->c_str() : m_name.c_str(); }

private:
    std::string m_name;
    std::optional<std::string> m_reason;
};

// A class: the receiver of class methods and the table of its instances' methods. Its tables
// may be changed by fault injection while it is registered, so every look-up locks.
class PlatformClass : public PlatformObject {
public:
    PlatformClass(std::string name, bool derivesFromNSObject = true);

    const std::string& name() const { return m_name; }
    bool derivesFromNSObject() const;
    void setDerivesFromNSObject(bool value);

    std::optional<Implementation> classMethod(const std::string& selector) const;
    std::optional<Implementation> instanceMethod(const std::string& selector) const;
    void setClassMethod(const std::string& selector, Implementation implementation);
    void setInstanceMethod(const std::string& selector, Implementation implementation);
    void removeClassMethod(const std::string& selector);
    void removeInstanceMethod(const std::string& selector);

    // A class object answers its class methods.
    std::optional<Implementation> methodForSelector(const std::string& selector) const override { return classMethod(selector); }

private:
    const std::string m_name;
    mutable std::mutex m_mutex;
    bool m_derivesFromNSObject;
    std::map<std::string, Implementation> m_classMethods;
    std::map<std::string, Implementation> m_instanceMethods;
};
using ClassRef = std::shared_ptr<PlatformClass>;

// An instance of a stand-in class: its methods come from the class, its key-value
// properties from a table the stand-in fills.
class PlatformInstance : public PlatformObject {
public:
    explicit PlatformInstance(ClassRef cls) : m_class(std::move(cls)) { }

    const ClassRef& platformClass() const { return m_class; }
    bool isNSObject() const override { return m_class->derivesFromNSObject(); }
    std::optional<Implementation> methodForSelector(const std::string& selector) const override
    {
        return m_class->instanceMethod(selector);
    }
    ObjectRef valueForKey(const std::string& key) const override;
    void setValue(const std::string& key, ObjectRef value);

private:
    ClassRef m_class;
    mutable std::mutex m_mutex;
    std::map<std::string, ObjectRef> m_properties;
};

// The registry of loaded classes and the outcome of each framework load.
class PlatformRuntime {
public:
    static PlatformRuntime& shared();

    // NSClassFromString: null when no loaded framework defines the name.
    ClassRef classNamed(const std::string& name) const;
    void registerClass(ClassRef cls);
    // Fault injection: the class is gone as if its framework never defined it.
    void removeClass(const std::string& name);

    // Loads the bundle at a fixed platform path (located under SystemPaths), once per path
    // for the life of the process: later calls get the same outcome, success or failure.
    void loadFrameworkOnce(const std::string& path, const std::function<void()>& load);

    // Forgets every class and load outcome, so the next use loads afresh. Tests only: the
    // platform itself never unloads a framework.
    void resetForTesting();

private:
    mutable std::mutex m_mutex;
    std::map<std::string, ClassRef> m_classes;
    std::map<std::string, std::exception_ptr> m_loadOutcomes;
    std::mutex m_loadMutex;
};

} // namespace vorlix
