#pragma once

#include "Base/Core/Data.h"
#include "Base/Core/Date.h"

#include <QUrl>

#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

namespace vorlix {

// The per-user key-value settings store. Each suite is one JSON file,
// $XDG_CONFIG_HOME/vorlix/<suite>.json (0600, in a 0700 folder; a link in the folder's place is
// refused), that keeps every value with its type, so a value reads back as what was written (an
// integer stays an integer, bytes stay bytes). Every write replaces the file atomically, but
// not on the caller's time: a change marks the suite as changed and a worker writes the whole
// suite shortly afterwards, so a burst of changes costs one write. Reads see a change at once.
// flush() writes what is pending before returning; the application flushes every suite when it
// quits, and a store flushes when it goes. A memory-only store serves tests.
//
// Typed reads convert the way the platform's settings store does:
//
//   read as   | stored bool  | stored integer | stored double        | stored text                          | other
//   ----------+--------------+----------------+----------------------+--------------------------------------+------
//   boolValue | as is        | non-zero       | non-zero             | true for "YES" and "1", else false   | false
//   integer   | 1 / 0        | as is          | truncated toward 0,  | leading decimal integer after blanks | 0
//             |              |                | clamped; NaN gives 0 | ("12", " -3x"), clamped; none: 0     |
//   double    | 1 / 0        | as is          | as is                | leading decimal number after blanks; | 0
//             |              |                |                      | none: 0                              |
//   string    | "1" / "0"    | decimal text   | shortest decimal     | as is                                | absent
//             |              |                | text ("1.5", "2")    |                                      |
//   url       | absent; a stored URL as is; a stored text is a file path ("~/" expands to the home) | absent
//
// Missing keys read as false, 0, 0.0 or absent. data(), date(), array() and dictionary() give
// only values stored as that type.
//
// Safe to use from any thread. Observers run on the main (application) thread, in the order of
// the changes: a change made there notifies before set() returns, one made on another thread is
// handed over to the main thread. They may read or write the store; an observer's own change
// is announced after it returns. Without an application object they run on the changing thread.
class UserDefaults : public std::enable_shared_from_this<UserDefaults> {
public:
    class Value;
    using Array = std::vector<Value>;
    using Dictionary = std::map<std::string, Value, std::less<>>;

    // The suite of the application's own settings.
    static constexpr std::string_view standardSuiteName = "app.vorlix.vorlix";

    // Stores backed by the file of a suite; one shared store per file within this process, so
    // every part of the program sees the others' writes and observers. The folder is looked up
    // at the time of the call. A suite name must be a single path component (else
    // std::invalid_argument).
    static std::shared_ptr<UserDefaults> standard();
    static std::shared_ptr<UserDefaults> suite(std::string_view name);
    // A store that lives only in memory.
    static std::shared_ptr<UserDefaults> makeInMemory();

    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The file behind the store; empty for a memory store.
    const std::filesystem::path& file() const { return m_file; }

    bool hasValue(std::string_view key) const;
    std::optional<Value> object(std::string_view key) const;
    Dictionary dictionaryRepresentation() const;

    bool boolValue(std::string_view key) const;
    std::int64_t integer(std::string_view key) const;
    double doubleValue(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    std::optional<QUrl> url(std::string_view key) const;
    std::optional<Data> data(std::string_view key) const;
    std::optional<Date> date(std::string_view key) const;
    std::optional<Array> array(std::string_view key) const;
    std::optional<Dictionary> dictionary(std::string_view key) const;

    void set(std::string_view key, Value value);
    void remove(std::string_view key);

    // Writes every change made so far to the file before returning (a failure is logged, and
    // the values stay in memory). Nothing to do for a memory store.
    void flush();

    // Calls `onChange` with the new value (absent after a removal) whenever the value under
    // `key` really changes; writing an equal value notifies nobody. Stops when the returned
    // Observation is destroyed or cancelled.
    class Observation;
    [[nodiscard]] Observation observe(std::string_view key, std::function<void(const std::optional<Value>&)> onChange);

private:
    explicit UserDefaults(std::filesystem::path file);
    static void flushAll();
    void load();
    void removeObserver(std::uint64_t id);

    struct Observer {
        std::uint64_t id;
        std::string key;
        std::shared_ptr<std::function<void(const std::optional<Value>&)>> onChange;
    };
    struct Notification;
    // Both called with the lock held.
    void changed(std::string_view key, std::optional<Value> value);
    std::vector<Observer> observersOf(std::string_view key) const;
    void announceChanges();
    void deliverNotifications();
    bool isActive(std::uint64_t observerID) const;
    void writeInBackground();
    void save();

    const std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    std::unique_ptr<Dictionary> m_values;
    std::vector<Observer> m_observers;
    std::uint64_t m_nextObserverID = 1;

    // Changes made and changes in the file, counted; they differ while a write is pending. A
    // failed write is not retried by the worker until a newer change (flush() always tries).
    std::uint64_t m_changeCount = 0;
    std::uint64_t m_savedChangeCount = 0;
    std::uint64_t m_failedChangeCount = 0;
    bool isWriteDue() const;
    bool m_stopping = false;
    std::condition_variable m_writerWake;
    std::thread m_writer;
    // Held for a whole write, so a write of an older state never lands after a newer one.
    std::mutex m_saveMutex;

    std::unique_ptr<std::deque<Notification>> m_notifications;
    bool m_delivering = false;
    bool m_deliveryPosted = false;
};

// One stored value: a truth value, a 64-bit integer, a double, text, bytes, a date, a URL, or an
// array or dictionary of values. Integers and doubles are different values: 1 and 1.0 are not
// equal, as they are stored differently.
class UserDefaults::Value {
public:
    enum class Kind { Bool, Integer, Double, String, Data, Date, URL, Array, Dictionary };

    Value(bool value) : m_storage(value) { }
    template<std::integral T>
    requires(!std::is_same_v<T, bool>) Value(T value) : m_storage(static_cast<std::int64_t>(value)) { }
    Value(double value) : m_storage(value) { }
    Value(std::string value) : m_storage(std::move(value)) { }
    Value(std::string_view value) : m_storage(std::string(value)) { }
    Value(const char* value) : m_storage(std::string(value)) { }
    Value(vorlix::Data value) : m_storage(std::move(value)) { }
    Value(vorlix::Date value) : m_storage(value) { }
    Value(QUrl value) : m_storage(std::move(value)) { }
    Value(UserDefaults::Array value);
    Value(UserDefaults::Dictionary value);

    Kind kind() const { return static_cast<Kind>(m_storage.index()); }

    const bool* ifBool() const { return std::get_if<bool>(&m_storage); }
    const std::int64_t* ifInteger() const { return std::get_if<std::int64_t>(&m_storage); }
    const double* ifDouble() const { return std::get_if<double>(&m_storage); }
    const std::string* ifString() const { return std::get_if<std::string>(&m_storage); }
    const vorlix::Data* ifData() const { return std::get_if<vorlix::Data>(&m_storage); }
    const vorlix::Date* ifDate() const { return std::get_if<vorlix::Date>(&m_storage); }
    const QUrl* ifURL() const { return std::get_if<QUrl>(&m_storage); }
    const UserDefaults::Array* ifArray() const;
    const UserDefaults::Dictionary* ifDictionary() const;

    bool operator==(const Value& other) const;

private:
    // Containers are held through pointers so the type can contain itself; they are never
    // shared-and-mutated, since Value is immutable once built.
    std::variant<bool, std::int64_t, double, std::string, vorlix::Data, vorlix::Date, QUrl, std::shared_ptr<const UserDefaults::Array>,
        std::shared_ptr<const UserDefaults::Dictionary>>
        m_storage;
};

class UserDefaults::Observation {
public:
    Observation() = default;
    Observation(Observation&& other) noexcept;
    Observation& operator=(Observation&& other) noexcept;
    ~Observation() { cancel(); }

    void cancel();

private:
    friend class UserDefaults;
    Observation(std::weak_ptr<UserDefaults> store, std::uint64_t id) : m_store(std::move(store)), m_id(id) { }

    std::weak_ptr<UserDefaults> m_store;
    std::uint64_t m_id = 0;
};

} // namespace vorlix
