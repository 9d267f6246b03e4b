#pragma once

#include "Base/Core/Data.h"
#include "Base/Core/Error.h"
#include "Base/Core/UUID.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class QObject;

namespace vorlix {

class RtClass;
struct RtInstance;
struct RtValue;
class RtQueue;
class IOSurface;

using RtObject = std::shared_ptr<RtInstance>;
using RtClassRef = std::shared_ptr<const RtClass>;

// A file URL as the frameworks hand them out.
struct RtURL {
    std::string path;
    bool operator==(const RtURL&) const = default;
};

// A framework's error object. It is also an Error of ours, so the bridge can keep it as the
// underlying failure of its own errors.
class RtError : public Error {
public:
    RtError(std::string domain, std::int64_t code, std::string description, std::map<std::string, std::string> userInfo = {})
        : m_domain(std::move(domain))
        , m_code(code)
        , m_description(std::move(description))
        , m_userInfo(std::move(userInfo))
    { }

    const std::string& domain() const { return m_domain; }
    std::int64_t code() const { return m_code; }
    const std::map<std::string, std::string>& userInfo() const { return m_userInfo; }
    std::string description() const override { return m_description; }

private:
    std::string m_domain;
    std::int64_t m_code;
    std::string m_description;
    std::map<std::string, std::string> m_userInfo;
};

// Where a call that ends in "error:" leaves its error; empty before the call.
struct RtErrorSlot {
    std::shared_ptr<const RtError> error;
};

// A block handed to a framework call: it is called with the completion's arguments. A block
// that answers a value (a request handed its response back) has `answering` instead.
struct RtBlock {
    std::function<void(std::span<const RtValue>)> body;
    std::function<RtValue(std::span<const RtValue>)> answering {};
};
using RtBlockRef = std::shared_ptr<const RtBlock>;

// Calls a block as the platform does: its answer, or nil for a block that answers nothing.
RtValue invokeBlock(const RtBlock& block, std::span<const RtValue> arguments);

enum class RtKind {
    nil,
    boolean,
    int64,
    uint64,
    real,
    text,
    uuid,
    url,
    data,
    array,
    dictionary,
    object,
    classRef,
    block,
    queue,
    errorSlot,
    error,
    surface,
};

std::string_view kindName(RtKind kind);

// One value crossing the runtime: what a method takes, answers or a key holds.
struct RtValue {
    using Array = std::vector<RtValue>;
    using Dictionary = std::map<std::string, RtValue, std::less<>>;
    using Storage = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, UUID, RtURL, Data, Array,
        Dictionary, RtObject, RtClassRef, RtBlockRef, std::shared_ptr<RtQueue>, RtErrorSlot*, std::shared_ptr<const RtError>,
        std::shared_ptr<const IOSurface>>;

    Storage storage;

    RtValue() = default;
    RtValue(bool value) : storage(value) { }
    RtValue(int value) : storage(std::int64_t(value)) { }
    RtValue(std::int64_t value) : storage(value) { }
    RtValue(std::uint64_t value) : storage(value) { }
    RtValue(double value) : storage(value) { }
    RtValue(std::string value) : storage(std::move(value)) { }
    RtValue(const char* value) : storage(std::string(value)) { }
    RtValue(UUID value) : storage(value) { }
    RtValue(RtURL value) : storage(std::move(value)) { }
    RtValue(Data value) : storage(std::move(value)) { }
    RtValue(Array value) : storage(std::move(value)) { }
    RtValue(Dictionary value) : storage(std::move(value)) { }
    RtValue(RtObject value);
    RtValue(RtClassRef value);
    RtValue(RtBlockRef value);
    RtValue(std::shared_ptr<RtQueue> value);
    RtValue(RtErrorSlot* slot) : storage(slot) { }
    RtValue(std::shared_ptr<const RtError> error);
    // A display's pixels, as the frameworks hand out their surfaces.
    RtValue(std::shared_ptr<const IOSurface> surface);

    RtKind kind() const;
    bool isNil() const { return kind() == RtKind::nil; }

    template<typename T>
    const T* as() const
    {
        return std::get_if<T>(&storage);
    }
};

} // namespace vorlix
