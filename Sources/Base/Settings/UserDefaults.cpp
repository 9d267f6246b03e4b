#include "Base/Settings/UserDefaults.h"

#include "Base/Files/AppPaths.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Files/PathSafety.h"
#include "Base/Logging/Logger.h"
#include "Base/Settings/UserDefaultsCoding.h"

#include <algorithm>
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

const Logger& logger()
{
    static const Logger instance("vorlix", "Settings");
    return instance;
}

std::string_view skipLeadingBlanks(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    return text;
}

std::int64_t clampedInteger(double value)
{
    if (std::isnan(value))
        return 0;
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
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        const int digit = c - '0';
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
    auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

std::filesystem::path suiteFile(std::string_view name)
{
    if (!PathSafety::isSingleComponent(name))
        throw std::invalid_argument("Invalid settings suite name: " + std::string(name));
    return AppPaths::configuration() / "vorlix" / (std::string(name) + ".json");
}

std::shared_ptr<UserDefaults> sharedStore(const std::filesystem::path& file, const std::function<std::shared_ptr<UserDefaults>()>& make)
{
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::weak_ptr<UserDefaults>> stores;
    std::lock_guard lock(mutex);
    if (auto existing = stores[file].lock())
        return existing;
    auto store = make();
    stores[file] = store;
    return store;
}

} // namespace

// MARK: - Value

UserDefaults::Value::Value(UserDefaults::Array value) : m_storage(std::make_shared<const UserDefaults::Array>(std::move(value))) {}

UserDefaults::Value::Value(UserDefaults::Dictionary value)
    : m_storage(std::make_shared<const UserDefaults::Dictionary>(std::move(value)))
{
}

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
    if (kind() != other.kind())
        return false;
    switch (kind()) {
    case Kind::Array:
        return *ifArray() == *other.ifArray();
    case Kind::Dictionary:
        return *ifDictionary() == *other.ifDictionary();
    case Kind::Double:
        // Bitwise for NaN's sake: writing the same NaN again is no change.
        return *ifDouble() == *other.ifDouble() || (std::isnan(*ifDouble()) && std::isnan(*other.ifDouble()));
    default:
        return m_storage == other.m_storage;
    }
}

// MARK: - Observation

UserDefaults::Observation::Observation(Observation&& other) noexcept
    : m_store(std::move(other.m_store))
    , m_id(std::exchange(other.m_id, 0))
{
}

UserDefaults::Observation& UserDefaults::Observation::operator=(Observation&& other) noexcept
{
    if (this != &other) {
        cancel();
        m_store = std::move(other.m_store);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void UserDefaults::Observation::cancel()
{
    if (auto store = m_store.lock(); store && m_id != 0)
        store->removeObserver(m_id);
    m_store.reset();
    m_id = 0;
}

// MARK: - Store

UserDefaults::UserDefaults(std::filesystem::path file)
    : m_file(std::move(file))
    , m_values(std::make_unique<Dictionary>())
{
}

UserDefaults::~UserDefaults() = default;

std::shared_ptr<UserDefaults> UserDefaults::standard()
{
    return suite(standardSuiteName);
}

std::shared_ptr<UserDefaults> UserDefaults::suite(std::string_view name)
{
    const auto file = suiteFile(name);
    return sharedStore(file, [&] {
        std::shared_ptr<UserDefaults> store(new UserDefaults(file));
        store->load();
        return store;
    });
}

std::shared_ptr<UserDefaults> UserDefaults::makeInMemory()
{
    return std::shared_ptr<UserDefaults>(new UserDefaults({}));
}

void UserDefaults::load()
{
    std::ifstream in(m_file, std::ios::binary);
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
        logger().error("Settings file {} is not readable; moved aside to {}", m_file.string(), aside.string());
        return;
    }
    *m_values = std::move(*values);
}

void UserDefaults::persist()
{
    if (m_file.empty())
        return;
    try {
        std::filesystem::create_directories(m_file.parent_path());
        AtomicFile::write(m_file, UserDefaultsCoding::encodeFile(*m_values), FileAccess::OwnerOnly);
    } catch (const std::exception& error) {
        // The value stays in memory for this run; the failure must not pass unnoticed.
        logger().error("Could not save settings: {}", error.what());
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
    return numberFrom<double>(object(key), [](double d) { return d; }, doubleFromText);
}

std::optional<std::string> UserDefaults::string(std::string_view key) const
{
    auto value = object(key);
    if (!value)
        return std::nullopt;
    if (auto* s = value->ifString())
        return *s;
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
    std::vector<Observer> matching;
    for (const auto& observer : m_observers) {
        if (observer.key == key)
            matching.push_back(observer);
    }
    return matching;
}

void UserDefaults::notify(const std::vector<Observer>& observers, const std::optional<Value>& value) const
{
    if (observers.empty())
        return;
    // A callback may let go of the last other reference to this store.
    const auto keepAlive = shared_from_this();
    for (const auto& observer : observers) {
        // An earlier observer may have cancelled this one (destroying what its callback uses).
        const bool active = [&] {
            std::lock_guard lock(m_mutex);
            return std::any_of(m_observers.begin(), m_observers.end(),
                [&](const Observer& current) { return current.id == observer.id; });
        }();
        if (active)
            (*observer.onChange)(value);
    }
}

void UserDefaults::set(std::string_view key, Value value)
{
    std::vector<Observer> toNotify;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_values->find(key);
        if (found != m_values->end() && found->second == value)
            return;
        if (found != m_values->end())
            found->second = value;
        else
            m_values->emplace(std::string(key), value);
        persist();
        toNotify = observersOf(key);
    }
    notify(toNotify, std::move(value));
}

void UserDefaults::remove(std::string_view key)
{
    std::vector<Observer> toNotify;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_values->find(key);
        if (found == m_values->end())
            return;
        m_values->erase(found);
        persist();
        toNotify = observersOf(key);
    }
    notify(toNotify, std::nullopt);
}

UserDefaults::Observation UserDefaults::observe(std::string_view key, std::function<void(const std::optional<Value>&)> onChange)
{
    std::lock_guard lock(m_mutex);
    const auto id = m_nextObserverID++;
    m_observers.push_back({ id, std::string(key), std::make_shared<std::function<void(const std::optional<Value>&)>>(std::move(onChange)) });
    return Observation(weak_from_this(), id);
}

void UserDefaults::removeObserver(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_observers, [id](const Observer& observer) { return observer.id == id; });
}

} // namespace vorlix
