#pragma once

#include "Platform/ObjectRuntime/RtValue.h"

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

namespace vorlix {

// A method name, made once from its text and compared by identity afterwards.
class Selector {
public:
    static Selector named(std::string_view name);

    const std::string& name() const { return *m_name; }
    // The number of arguments the name says the method takes (its colons).
    std::size_t arity() const;

    bool operator==(const Selector& other) const { return m_name == other.m_name; }
    auto operator<=>(const Selector& other) const { return m_name <=> other.m_name; }

private:
    explicit Selector(const std::string* name) : m_name(name) { }
    const std::string* m_name;
};

// The function behind a method: receiver, selector, then the method's own arguments.
using ImpFunction = std::function<RtValue(const RtValue& receiver, Selector selector, std::span<const RtValue> arguments)>;

// A method's implementation with the signature it was declared with, so a call with the wrong
// number or kinds of arguments is caught instead of reaching the code.
struct Imp {
    std::string className;
    Selector selector;
    std::vector<RtKind> arguments;
    ImpFunction function;
};

// Raised by the runtime where the platform raises an exception: a key the class lacks.
class RtException : public std::runtime_error {
public:
    RtException(std::string name, const std::string& reason) : std::runtime_error(reason), m_name(std::move(name)) { }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
};

// An instance: its class and the state the class's methods keep in it.
struct RtInstance {
    RtClassRef cls;
    RtValue::Dictionary properties;
};

class RtClass {
public:
    using Getter = std::function<RtValue(const RtInstance&)>;

    RtClass(std::string name, RtClassRef superclass) : m_name(std::move(name)), m_superclass(std::move(superclass)) { }

    const std::string& name() const { return m_name; }
    const RtClassRef& superclass() const { return m_superclass; }

    // Declaring: a method's argument kinds follow its selector; keys read by "valueForKey:"
    // come from the instance's properties unless a getter is given.
    void addInstanceMethod(std::string_view selector, std::vector<RtKind> arguments, ImpFunction function);
    void addClassMethod(std::string_view selector, std::vector<RtKind> arguments, ImpFunction function);
    void addKey(std::string key, Getter getter = {});

    // Found on this class or a superclass; nothing else.
    const Imp* instanceMethod(Selector selector) const;
    const Imp* classMethod(Selector selector) const;
    const Getter* key(std::string_view key, bool& declared) const;

    bool isKindOf(std::string_view className) const;

private:
    std::string m_name;
    RtClassRef m_superclass;
    std::map<Selector, Imp> m_instanceMethods;
    std::map<Selector, Imp> m_classMethods;
    std::map<std::string, Getter, std::less<>> m_keys;
};

// A serial queue's handle: work posted to it runs on the thread that made it, from that
// thread's event loop.
class RtQueue {
public:
    explicit RtQueue(std::string label);
    const std::string& label() const { return m_label; }
    bool isCurrent() const;
    void async(std::function<void()> work) const;

private:
    std::string m_label;
    QObject* m_context;
    std::thread::id m_thread;
};

// A free function a module exports, found by its symbol name as the platform's symbol lookup
// finds a C function: its argument kinds are declared, so a call of the wrong shape is caught.
struct RtFunction {
    using Body = std::function<RtValue(std::span<const RtValue> arguments)>;
    std::string module;
    std::string name;
    std::vector<RtKind> arguments;
    Body body;
};

// What opening a module's executable answers: the module, or none for the running program,
// whose lookups see every loaded module.
struct RtImage {
    std::optional<std::string> module;
};

// The failures a test asks the runtime to play, as data (see ObjectRuntime::faults()).
struct RuntimeFaults {
    enum class Answer { nil, errorOut };
    struct CallFault {
        std::string className;
        std::string selector;
        Answer answer = Answer::nil;
        std::optional<RtError> error {};
        // Applies to this many matching calls; always when absent.
        std::optional<int> remaining {};
    };
    // withoutValues: the block is called once, on its queue, with nil for every argument, as a
    // framework that lost both its answer and its error does.
    enum class Delivery { twice, onWorker, withoutValues };
    struct KeyFault {
        std::string className;
        std::string key;
        // Absent: the key reads as nothing; present: it reads as this value instead.
        std::optional<RtValue> value {};
    };

    std::set<std::string> removedClasses {};
    std::set<std::pair<std::string, std::string>> removedSelectors {};
    // Exported functions that are not there, by symbol name.
    std::set<std::string> removedFunctions {};
    std::vector<CallFault> calls {};
    std::map<std::pair<std::string, std::string>, Delivery> deliveries {};
    std::map<std::pair<std::string, std::string>, RtError> completionErrors {};
    // A completion error listed here applies to this many matching calls only.
    std::map<std::pair<std::string, std::string>, int> completionErrorLimits {};
    std::vector<KeyFault> keys {};
};

// One message that reached an object: the receiver's class and the selector.
struct RtSend {
    std::string className;
    std::string selector;
    bool operator==(const RtSend&) const = default;
};

// The stand-in of the platform's object runtime: classes by name, grouped in modules that a
// bundle load makes visible, and the fault plan. Safe from any thread.
class ObjectRuntime {
public:
    ObjectRuntime() = delete;

    // Classes of the root module are always visible (the runtime's own and Foundation's);
    // a module's classes only once it is loaded. A class is built with its superclass by name.
    static RtClassRef defineClass(std::string_view module, std::string name, std::string_view superclass,
        const std::function<void(RtClass&)>& build);
    static constexpr std::string_view rootModule = "Foundation";
    static bool hasModule(std::string_view module);
    static void loadModule(std::string_view module);

    // Exports a function of a module, visible to lookups once the module is loaded.
    static void defineFunction(std::string_view module, std::string name, std::vector<RtKind> arguments, RtFunction::Body body);
    // The module whose executable a file is: the one-line manifest "vorlix-standin-framework
    // <Module> 1" of a module the runtime has; none for any other file.
    static std::optional<std::string> moduleOfExecutable(const std::filesystem::path& file);
    // Opens a module's executable, loading the module, as dlopen does; none when the file is no
    // module's executable.
    static std::optional<RtImage> openImage(const std::filesystem::path& file);
    static RtImage runningProgram() { return {}; }
    // The function of that name in the image (in the running program: of any loaded module);
    // none when there is no such export, or the fault plan removed it.
    static std::optional<RtFunction> lookupSymbol(const RtImage& image, std::string_view name);
    // Calls a function; a wrong number or kind of argument is a programming error.
    static RtValue callFunction(const RtFunction& function, std::span<const RtValue> arguments);

    static RtClassRef classNamed(std::string_view name);
    static RtClassRef classOf(const RtValue& receiver);
    static std::string classNameOf(const RtValue& receiver);
    static RtObject makeInstance(const RtClassRef& cls, RtValue::Dictionary properties = {});

    // Message sends as the platform makes them; each is recorded.
    static bool respondsToSelector(const RtValue& receiver, Selector selector);
    static const Imp* instanceMethod(const RtClassRef& cls, Selector selector);
    static const Imp* classMethod(const RtClassRef& cls, Selector selector);
    // What "methodForSelector:" answers; nothing when the receiver has no such method.
    static std::optional<Imp> methodForSelector(const RtValue& receiver, Selector selector);
    // Raises RtException("NSUnknownKeyException") for a key the class does not have.
    static RtValue valueForKey(const RtValue& receiver, std::string_view key);
    // "setValue:forKey:": the instance keeps the value, which a getter-less key then reads.
    // Raises as valueForKey() does for a key the class does not have.
    static void setValueForKey(const RtValue& receiver, std::string_view key, RtValue value);

    // Calls an implementation; a wrong number or kind of argument is a programming error.
    static RtValue call(const Imp& imp, const RtValue& receiver, std::span<const RtValue> arguments);

    // How a framework object hands a completion block its arguments: on `queue`, unless the
    // fault plan has it delivered twice or on a worker thread.
    static void deliverCompletion(const std::string& className, const std::string& selector, const RtValue& queue,
        const RtValue& block, std::vector<RtValue> arguments);
    // The error the fault plan gives a completion of this method, if any.
    static std::optional<RtError> completionError(const std::string& className, const std::string& selector);

    // The fault plan; replaced as a whole.
    static void setFaults(RuntimeFaults faults);
    // From now on every message is recorded (tests check what reached an object); off at
    // start, so the application keeps no log of its calls.
    static void recordSends();
    static std::vector<RtSend> sends();
    // Unloads every module and clears the faults and sends, for a test's fresh start.
    static void reset();
};

template<typename... Args>
RtValue callImp(const Imp& imp, const RtValue& receiver, Selector selector, Args&&... arguments)
{
    if (!(selector == imp.selector))
        throw std::logic_error("called " + imp.selector.name() + " as " + selector.name());
    const RtValue values[] = { RtValue(std::forward<Args>(arguments))..., RtValue() };
    return ObjectRuntime::call(imp, receiver, std::span<const RtValue>(values, sizeof...(Args)));
}

template<typename... Args>
RtValue callFunction(const RtFunction& function, Args&&... arguments)
{
    const RtValue values[] = { RtValue(std::forward<Args>(arguments))..., RtValue() };
    return ObjectRuntime::callFunction(function, std::span<const RtValue>(values, sizeof...(Args)));
}

} // namespace vorlix
