/*
 * Keeps typed settings in memory, backed by one JSON file per suite, with readers that convert
 * between stored types. A change updates the map, raises a change count and queues its observers
 * under a single hold of m_mutex. A writer thread then saves a snapshot after a short delay, and
 * the callbacks run with the lock released, on the application's thread if there is an
 * application. Comparing the change count with the last saved and last failed counts tells whether
 * a write is due. A process-wide registry shares one live store per file and makes a reopening
 * wait for the final write of the store going away.
 */
#include "Base/Settings/UserDefaults.h"

#include "Base/Files/AppPaths.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Files/PathSafety.h"
#include "Base/Files/PrivateDirectory.h"
#include "Base/Logging/Logger.h"
#include "Base/Settings/UserDefaultsCoding.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace vorlix {

namespace {

const Logger& userDefaultsLogger()
{
    static const Logger instance("vorlix", "Settings");
    return instance;
}

std::string_view skipLeadingBlanks(std::string_view text)
{
    // isspace is undefined for negative values, so a byte above 127 has to be made unsigned first.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    return text;
}

std::int64_t clampedInteger(double value)
{
    // NaN fails every comparison below and would reach the cast, which is undefined for values
    // that do not fit.
    if (std::isnan(value))
        return 0;
    // As a double this constant rounds up to 2^63, one more than the largest integer, so >=
    // catches every value too large to cast. The lower bound, -2^63, is exact.
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// The leading decimal integer of a text, as the platform's text-to-integer reading finds it.
std::int64_t integerFromText(std::string_view text)
{
    text = skipLeadingBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::int64_t result = 0;
    // Reading stops at the first character that is no digit: " -12abc" gives -12, and "abc" gives
    // 0.
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        const int digit = c - '0';
        // Tested before multiplying, so the sum never overflows. At 922337203685477580 a further 7
        // still fits and gives the maximum, while an 8 exceeds the bound and returns the maximum
        // at once. Negative numbers are built downwards, because the minimum has no positive
        // counterpart.
        if (!negative && result > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return std::numeric_limits<std::int64_t>::max();
        if (negative && result < (std::numeric_limits<std::int64_t>::min() + digit) / 10)
            return std::numeric_limits<std::int64_t>::min();
        result = result * 10 + (negative ? -digit : digit);
    }
    return result;
}

// Locale-independent on purpose: the application runs with the user's locale, whose decimal
// separator must not change how a stored "1.5" reads.
double doubleFromText(std::string_view text)
{
    text = skipLeadingBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars takes a sign of its own, which would let "--5" read as 5.
    if (!text.empty() && text.front() == '-')
        return 0;
    double value = 0;
    // Trailing characters are left unread, so "1.5x" gives 1.5. Text without a number is an error
    // and gives 0.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too large reads as HUGE_VAL, too small as 0; from_chars reports both alike, so the
        // C library, held to the "C" locale, tells them apart on the same characters.
        static const locale_t cLocale = ::newlocale(LC_NUMERIC_MASK, "C", nullptr);
        const std::string number(text.data(), end);
        value = cLocale ? ::strtod_l(number.c_str(), nullptr, cLocale) : 0;
    } else if (error != std::errc()) {
        return 0;
    }
    return negative ? -value : value;
}

std::string textFromDouble(double value)
{
    char buffer[64];
    // Without a format or precision, to_chars writes the shortest text that reads back as the same
    // double: 0.1 becomes "0.1".
    auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

std::filesystem::path suiteFile(std::string_view name)
{
    // The name becomes part of a path, so anything but a single component is refused. "editor"
    // gives vorlix/editor.json under the configuration folder.
    if (!PathSafety::isSingleComponent(name))
        throw std::invalid_argument("Invalid settings suite name: " + std::string(name));
    return AppPaths::configuration() / "vorlix" / (std::string(name) + ".json");
}

// Changes that arrive within this time of the first unsaved one share one write.
constexpr auto writeDelay = std::chrono::milliseconds(100);

// The live file-backed stores, one per file. A store leaves when its last user lets go, after
// its final write; until then a new store for the same file waits, so it reads that write.
struct StoreRegistry {
    std::mutex mutex;
    std::condition_variable storeGone;
    // Weak, so the registry keeps no store alive. An entry that has expired but is still listed
    // means the final write has not finished.
    std::map<std::filesystem::path, std::weak_ptr<UserDefaults>> stores;
    // The application whose quit signal is already connected. It turns null when that object is
    // destroyed, so a later application is connected afresh even at the same address.
    QPointer<QCoreApplication> flushesAtQuit;
};

StoreRegistry& storeRegistry()
{
    static StoreRegistry* instance = new StoreRegistry; // outlives stores released during exit
    return *instance;
}

bool isMainThread()
{
    // Without an application every thread counts as the main one, so changes are announced
    // directly instead of being posted to an event loop that does not exist.
    const auto* application = QCoreApplication::instance();
    return !application || QThread::currentThread() == application->thread();
}

} // namespace

// MARK: - Value

UserDefaults::Value::Value(UserDefaults::Array value) : m_storage(std::make_shared<const UserDefaults::Array>(std::move(value)))
{ }

// Arrays and dictionaries sit behind a shared pointer to const, so copying a Value shares the
// container instead of copying its contents.
UserDefaults::Value::Value(UserDefaults::Dictionary value) : m_storage(std::make_shared<const UserDefaults::Dictionary>(std::move(value)))
{ }

// The pointer is borrowed: it holds only while this value, or a copy sharing the array, keeps it.
// Null means another kind is stored.
const UserDefaults::Array* UserDefaults::Value::ifArray() const
{
    auto* array = std::get_if<std::shared_ptr<const UserDefaults::Array>>(&m_storage);
    return array ? array->get() : nullptr;
}

const UserDefaults::Dictionary* UserDefaults::Value::ifDictionary() const
{
    auto* dictionary = std::get_if<std::shared_ptr<const UserDefaults::Dictionary>>(&m_storage);
    return dictionary ? dictionary->get() : nullptr;
}

bool UserDefaults::Value::operator==(const Value& other) const
{
    // Integer 1 and double 1.0 therefore differ, and replacing one with the other counts as a
    // change.
    if (kind() != other.kind())
        return false;
    switch (kind()) {
    // Containers are compared by content. Comparing m_storage would compare the shared pointers
    // and call equal copies different.
    case Kind::Array: return *ifArray() == *other.ifArray();
    case Kind::Dictionary: return *ifDictionary() == *other.ifDictionary();
    case Kind::Double:
        // Bitwise for NaN's sake: writing the same NaN again is no change.
        return *ifDouble() == *other.ifDouble() || (std::isnan(*ifDouble()) && std::isnan(*other.ifDouble()));
    default: return m_storage == other.m_storage;
    }
}

// MARK: - Observation

UserDefaults::Observation::Observation(Observation&& other) noexcept : m_store(std::move(other.m_store)), m_id(std::exchange(other.m_id, 0))
{ }

UserDefaults::Observation& UserDefaults::Observation::operator=(Observation&& other) noexcept
{
    if (this != &other) {
        // The observation held so far is ended first; otherwise its id would be lost and its
        // callback would stay registered.
        cancel();
        m_store = std::move(other.m_store);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void UserDefaults::Observation::cancel()
{
    // An id of 0 marks an empty observation, so a second cancel does nothing. A store that is
    // already gone needs no removal.
    if (auto store = m_store.lock(); store && m_id != 0)
        store->removeObserver(m_id);
    m_store.reset();
    m_id = 0;
}

// MARK: - Store

struct UserDefaults::Notification {
    // The observers are copied when the change happens, so one registered later does not hear of
    // it. An absent value means the key was removed.
    std::vector<Observer> observers;
    std::optional<Value> value;
};

// An empty path makes a store that lives in memory only: its changes are not counted, and neither
// flush nor the destructor saves it.
UserDefaults::UserDefaults(std::filesystem::path file)
    : m_file(std::move(file))
    , m_values(std::make_unique<Dictionary>())
    , m_notifications(std::make_unique<std::deque<Notification>>())
{ }

UserDefaults::~UserDefaults()
{
    {
        // Set under the lock, so the writer cannot miss it between testing its condition and going
        // to sleep.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_writerWake.notify_all();
    // The writer uses the members, so it has to end before they go. The save below then stores any
    // change it had not written yet.
    if (m_writer.joinable())
        m_writer.join();
    if (!m_file.empty())
        save();
}

std::shared_ptr<UserDefaults> UserDefaults::standard()
{
    return suite(standardSuiteName);
}

std::shared_ptr<UserDefaults> UserDefaults::suite(std::string_view name)
{
    const auto file = suiteFile(name);
    auto& shared = storeRegistry();
    std::unique_lock lock(shared.mutex);
    // Connected once per application object. The direct connection makes the writes finish inside
    // the quit signal.
    if (auto* application = QCoreApplication::instance(); application && shared.flushesAtQuit != application) {
        shared.flushesAtQuit = application;
        QObject::connect(application, &QCoreApplication::aboutToQuit, application, &UserDefaults::flushAll, Qt::DirectConnection);
    }
    // Looked up again after each wake, because another waiting thread may have made the new store
    // first. The wait releases the registry lock, which the leaving store's deleter needs.
    for (;;) {
        auto found = shared.stores.find(file);
        if (found == shared.stores.end())
            break;
        if (auto existing = found->second.lock())
            return existing;
        // Its last user has let go and its final write is under way.
        shared.storeGone.wait(lock);
    }
    // Read before the registry's deleter owns it: that deleter takes the lock held here.
    std::unique_ptr<UserDefaults> made(new UserDefaults(file));
    made->load();
    std::shared_ptr<UserDefaults> store(made.release(), [](UserDefaults* leaving) {
        auto& registered = storeRegistry();
        // Held through the delete, whose destructor does the final write. Only then does the entry
        // go and the waiters wake, so a reopened store reads a finished file.
        std::lock_guard registryLock(registered.mutex);
        const auto leavingFile = leaving->file();
        delete leaving;
        registered.stores.erase(leavingFile);
        registered.storeGone.notify_all();
    });
    shared.stores[file] = store;
    return store;
}

void UserDefaults::flushAll()
{
    // Declared outside the locked block on purpose. If one of these turns out to be the last
    // reference, its release runs the deleter, which takes the registry lock itself.
    std::vector<std::shared_ptr<UserDefaults>> live;
    {
        auto& shared = storeRegistry();
        std::lock_guard lock(shared.mutex);
        for (const auto& [file, store] : shared.stores) {
            if (auto alive = store.lock())
                live.push_back(std::move(alive));
        }
    }
    for (const auto& store : live)
        store->flush();
}

std::shared_ptr<UserDefaults> UserDefaults::makeInMemory()
{
    return std::shared_ptr<UserDefaults>(new UserDefaults({}));
}

void UserDefaults::load()
{
    std::ifstream in(m_file, std::ios::binary);
    // A file that cannot be opened, such as one not yet written, leaves the store empty.
    if (!in)
        return;
    std::stringstream contents;
    contents << in.rdbuf();
    auto values = UserDefaultsCoding::decodeFile(contents.str());
    if (!values) {
        // Keep the unreadable file for the user rather than overwriting it on the next write.
        auto aside = m_file;
        aside += ".unreadable";
        std::error_code error;
        std::filesystem::rename(m_file, aside, error);
        userDefaultsLogger().error("Settings file {} is not readable; moved aside to {}", m_file.string(), aside.string());
        return;
    }
    *m_values = std::move(*values);
}

void UserDefaults::flush()
{
    if (!m_file.empty())
        save();
}

void UserDefaults::save()
{
    // Held for the whole save, so two saves cannot overlap and put an older snapshot over a newer
    // file. m_mutex is held only for the copy, so readers and setters do not wait for the disk.
    std::lock_guard saving(m_saveMutex);
    Dictionary snapshot;
    std::uint64_t changeCount = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_savedChangeCount == m_changeCount)
            return;
        changeCount = m_changeCount;
        snapshot = *m_values;
    }
    bool saved = false;
    try {
        // The folder may hold tokens of other parts of the program: only its owner enters.
        PrivateDirectory::create(m_file.parent_path());
        AtomicFile::write(m_file, UserDefaultsCoding::encodeFile(snapshot), FileAccess::OwnerOnly);
        saved = true;
    } catch (const std::exception& error) {
        // The values stay in memory; the next change or flush (at the latest, at quit) tries
        // again. The failure must not pass unnoticed.
        userDefaultsLogger().error("Could not save settings: {}", error.what());
    }
    {
        // Records the count of the snapshot, not the current one. If count 7 was written while a
        // change raised it to 8, 7 is stored and the next write is still due.
        std::lock_guard lock(m_mutex);
        (saved ? m_savedChangeCount : m_failedChangeCount) = changeCount;
    }
    // A writer waiting out its delay wakes here and finds that a flush has already done its work.
    m_writerWake.notify_all();
}

// Called with the lock held.
bool UserDefaults::isWriteDue() const
{
    // A failed count is not due again, or the writer would retry in a loop. After a failure at 5,
    // the change to 6 makes a write due. flush still retries 5, because save looks only at the
    // saved count.
    return m_changeCount != m_savedChangeCount && m_changeCount != m_failedChangeCount;
}

void UserDefaults::writeInBackground()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_writerWake.wait(lock, [&] { return m_stopping || isWriteDue(); });
        if (m_stopping)
            return; // the destructor writes what is left
        // Runs the full delay to gather further changes, and ends early only on stopping or when
        // another save has settled the count.
        m_writerWake.wait_for(lock, writeDelay, [&] { return m_stopping || !isWriteDue(); });
        if (m_stopping)
            return;
        if (!isWriteDue())
            continue; // flushed in the meantime
        // save takes m_mutex itself, so it has to be free here.
        lock.unlock();
        save();
        lock.lock();
    }
}

bool UserDefaults::hasValue(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    return m_values->find(key) != m_values->end();
}

std::optional<UserDefaults::Value> UserDefaults::object(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_values->find(key);
    if (found == m_values->end())
        return std::nullopt;
    // A copy, so the typed readers built on this can inspect the value without holding the lock.
    return found->second;
}

UserDefaults::Dictionary UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(m_mutex);
    return *m_values;
}

bool UserDefaults::boolValue(std::string_view key) const
{
    auto value = object(key);
    if (!value)
        return false;
    if (auto* b = value->ifBool())
        return *b;
    if (auto* i = value->ifInteger())
        return *i != 0;
    if (auto* d = value->ifDouble())
        return *d != 0;
    // Only these two exact texts are true: "yes", "true" and "2" all read as false.
    if (auto* s = value->ifString())
        return *s == "YES" || *s == "1";
    return false;
}

namespace {

// Integers and doubles read every stored type the same way, differing only in how a double
// and a text become the result.
template<typename Number>
Number numberFrom(const std::optional<UserDefaults::Value>& value, Number (*fromDouble)(double), Number (*fromText)(std::string_view))
{
    // A missing key reads as 0, the same as a stored 0; hasValue tells them apart.
    if (!value)
        return 0;
    if (auto* b = value->ifBool())
        return *b ? 1 : 0;
    if (auto* i = value->ifInteger())
        return static_cast<Number>(*i);
    if (auto* d = value->ifDouble())
        return fromDouble(*d);
    if (auto* s = value->ifString())
        return fromText(*s);
    return 0;
}

} // namespace

std::int64_t UserDefaults::integer(std::string_view key) const
{
    return numberFrom<std::int64_t>(object(key), clampedInteger, integerFromText);
}

double UserDefaults::doubleValue(std::string_view key) const
{
    // Number is given explicitly, since it could not be deduced from a lambda. With it, the lambda
    // converts to the plain function pointer.
    return numberFrom<double>(
        object(key), [](double d) { return d; }, doubleFromText);
}

std::optional<std::string> UserDefaults::string(std::string_view key) const
{
    auto value = object(key);
    if (!value)
        return std::nullopt;
    if (auto* s = value->ifString())
        return *s;
    // Written as digits, not words, so that the text of a stored true reads back as true in
    // boolValue.
    if (auto* b = value->ifBool())
        return *b ? "1" : "0";
    if (auto* i = value->ifInteger())
        return std::to_string(*i);
    if (auto* d = value->ifDouble())
        return textFromDouble(*d);
    return std::nullopt;
}

std::optional<QUrl> UserDefaults::url(std::string_view key) const
{
    auto value = object(key);
    if (!value)
        return std::nullopt;
    if (auto* u = value->ifURL())
        return *u;
    // Text is taken as a local file path, even if it looks like a web address. With home /home/u,
    // "~/a" gives /home/u/a, while "~other" stays as written. substr(2) drops the slash too,
    // because appending the absolute path "/a" would replace the home folder.
    if (auto* s = value->ifString(); s && !s->empty()) {
        std::filesystem::path path(*s);
        if (*s == "~")
            path = AppPaths::home();
        else if (s->starts_with("~/"))
            path = AppPaths::home() / s->substr(2);
        return QUrl::fromLocalFile(QString::fromStdString(path.string()));
    }
    return std::nullopt;
}

std::optional<Data> UserDefaults::data(std::string_view key) const
{
    auto value = object(key);
    // No conversion here or in the date, array and dictionary readers: another stored kind reads
    // as absent. The pointer leads into the local copy, so its target is copied out before
    // returning.
    if (auto* d = value ? value->ifData() : nullptr)
        return *d;
    return std::nullopt;
}

std::optional<Date> UserDefaults::date(std::string_view key) const
{
    auto value = object(key);
    if (auto* d = value ? value->ifDate() : nullptr)
        return *d;
    return std::nullopt;
}

std::optional<UserDefaults::Array> UserDefaults::array(std::string_view key) const
{
    auto value = object(key);
    if (auto* a = value ? value->ifArray() : nullptr)
        return *a;
    return std::nullopt;
}

std::optional<UserDefaults::Dictionary> UserDefaults::dictionary(std::string_view key) const
{
    auto value = object(key);
    if (auto* d = value ? value->ifDictionary() : nullptr)
        return *d;
    return std::nullopt;
}

// Called with the lock held.
std::vector<UserDefaults::Observer> UserDefaults::observersOf(std::string_view key) const
{
    // The copies share each callback through its shared pointer, so a callback stays alive while
    // it runs even if its observer is removed meanwhile.
    std::vector<Observer> matching;
    for (const auto& observer : m_observers) {
        if (observer.key == key)
            matching.push_back(observer);
    }
    return matching;
}

bool UserDefaults::isActive(std::uint64_t observerID) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_observers.begin(), m_observers.end(), [&](const Observer& current) { return current.id == observerID; });
}

void UserDefaults::changed(std::string_view key, std::optional<Value> value)
{
    // set and remove call this with m_mutex held, so the map, the count and the queue change
    // together and notifications keep the order of the changes.
    if (!m_file.empty()) {
        // Only the first unsaved change wakes the writer: a burst of changes stays cheap.
        const bool wasDue = isWriteDue();
        ++m_changeCount;
        if (!wasDue) {
            // The thread starts with the first change that needs saving, so a store that is only
            // read never has one.
            if (!m_writer.joinable())
                m_writer = std::thread([this] { writeInBackground(); });
            m_writerWake.notify_all();
        }
    }
    auto observers = observersOf(key);
    if (!observers.empty())
        m_notifications->push_back({ std::move(observers), std::move(value) });
}

void UserDefaults::announceChanges()
{
    // Called after m_mutex is released, since delivery takes it again. On the main thread the
    // callbacks normally run before set or remove returns.
    if (isMainThread()) {
        deliverNotifications();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // One posted delivery empties the whole queue, so further changes before it runs need no
        // post of their own.
        if (m_notifications->empty() || m_deliveryPosted)
            return;
        m_deliveryPosted = true;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [store = shared_from_this()] {
            {
                // Cleared before delivering, so that a change made on another thread from here on
                // posts again. The captured reference keeps the store alive until the call runs.
                std::lock_guard lock(store->m_mutex);
                store->m_deliveryPosted = false;
            }
            store->deliverNotifications();
        },
        Qt::QueuedConnection);
}

void UserDefaults::deliverNotifications()
{
    {
        std::lock_guard lock(m_mutex);
        // An observer's own change waits for the delivery under way, which keeps the order.
        if (m_delivering || m_notifications->empty())
            return;
        m_delivering = true;
    }
    // A callback may let go of the last other reference to this store.
    const auto keepAlive = shared_from_this();
    for (;;) {
        Notification next;
        {
            std::lock_guard lock(m_mutex);
            // The empty test and the clearing of the flag share one lock. Otherwise a change
            // queued between them would see a delivery under way and be left in the queue.
            if (m_notifications->empty()) {
                m_delivering = false;
                return;
            }
            next = std::move(m_notifications->front());
            m_notifications->pop_front();
        }
        // No lock is held here, so a callback may read, set, observe or cancel. What it changes
        // joins the queue and is delivered by a later round of the outer loop.
        for (const auto& observer : next.observers) {
            // An earlier observer may have cancelled this one (destroying what its callback uses).
            if (!isActive(observer.id))
                continue;
            // An exception that escaped would skip the remaining observers and leave m_delivering
            // set, which would stop every later delivery.
            try {
                (*observer.onChange)(next.value);
            } catch (const std::exception& error) {
                userDefaultsLogger().fault("A settings observer of \"{}\" failed: {}", observer.key, error.what());
            } catch (...) {
                userDefaultsLogger().fault("A settings observer of \"{}\" failed", observer.key);
            }
        }
    }
}

void UserDefaults::set(std::string_view key, Value value)
{
    {
        std::lock_guard lock(m_mutex);
        auto found = m_values->find(key);
        // Setting an equal value causes neither a write nor a notification.
        if (found != m_values->end() && found->second == value)
            return;
        if (found != m_values->end())
            found->second = value;
        else
            m_values->emplace(std::string(key), value);
        changed(key, std::move(value));
    }
    announceChanges();
}

void UserDefaults::remove(std::string_view key)
{
    {
        std::lock_guard lock(m_mutex);
        auto found = m_values->find(key);
        if (found == m_values->end())
            return;
        m_values->erase(found);
        // The absent value tells observers that the key is gone. It also counts as a change to be
        // saved.
        changed(key, std::nullopt);
    }
    announceChanges();
}

UserDefaults::Observation UserDefaults::observe(std::string_view key, std::function<void(const std::optional<Value>&)> onChange)
{
    std::lock_guard lock(m_mutex);
    const auto id = m_nextObserverID++;
    m_observers.push_back(
        { id, std::string(key), std::make_shared<std::function<void(const std::optional<Value>&)>>(std::move(onChange)) });
    // The observation refers to the store weakly, so holding one does not keep the store alive.
    // Nothing is called at registration, only on later changes.
    return Observation(weak_from_this(), id);
}

void UserDefaults::removeObserver(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    // A queued notification may still list this observer. The isActive test before each callback
    // is what skips it.
    std::erase_if(m_observers, [id](const Observer& observer) { return observer.id == id; });
}

} // namespace vorlix
