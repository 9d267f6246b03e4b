#include "Base/Files/AppPaths.h"
#include "Base/Logging/Logger.h"
#include "Base/Settings/UserDefaults.h"
#include "Base/Settings/UserDefaultsCoding.h"
#include "Support/TemporaryHome.h"
#include "Support/Files.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

namespace vorlix {
namespace {

using Value = UserDefaults::Value;

Data bytes(std::string_view text)
{
    return Data(text.begin(), text.end());
}

void writeFile(const std::filesystem::path& path, std::string_view contents)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

using test::readFile;

// What the file of a suite holds right now; empty when it is missing or unreadable.
UserDefaults::Dictionary onDisk(const std::filesystem::path& file)
{
    return UserDefaultsCoding::decodeFile(readFile(file)).value_or(UserDefaults::Dictionary {});
}

// Runs the event loop until `done` holds or a generous bound passes.
bool processEventsUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(10'000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

TEST(UserDefaults, KeepsEveryTypeThroughTheFile)
{
    const UserDefaults::Dictionary nested {
        { "$data", Value("a key that looks like a tag") },
        { "list", Value(UserDefaults::Array { Value(1), Value(1.0), Value("1") }) },
    };
    const UserDefaults::Dictionary written {
        { "bool", Value(false) },
        { "integer", Value(std::numeric_limits<std::int64_t>::min()) },
        { "largeInteger", Value(std::numeric_limits<std::int64_t>::max()) },
        { "wholeDouble", Value(2.0) },
        { "double", Value(0.1) },
        { "infinity", Value(-std::numeric_limits<double>::infinity()) },
        { "string", Value("YES, \"quoted\" / ünïcode") },
        { "emptyString", Value("") },
        { "data", Value(bytes(std::string_view("\0\xff bytes", 8))) },
        { "emptyData", Value(Data {}) },
        { "date", Value(Date { 735000000.25 }) },
        { "url", Value(QUrl("https://example.com/a%20b?q=1")) },
        { "fileURL", Value(QUrl::fromLocalFile("/tmp/some file")) },
        { "array", Value(UserDefaults::Array { Value(UserDefaults::Dictionary {}), Value(UserDefaults::Array {}) }) },
        { "dictionary", Value(nested) },
    };

    std::filesystem::path file;
    {
        auto store = UserDefaults::suite("round-trip");
        for (const auto& [key, value] : written)
            store->set(key, value);
        store->set("nan", Value(std::nan("")));
        file = store->file();
    }
    EXPECT_EQ(file, AppPaths::configuration() / "vorlix/round-trip.json");
    struct stat info { };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto reopened = UserDefaults::suite("round-trip");
    auto read = reopened->dictionaryRepresentation();
    ASSERT_TRUE(read.count("nan"));
    EXPECT_TRUE(std::isnan(*read.at("nan").ifDouble()));
    read.erase("nan");
    EXPECT_EQ(read, written);
    EXPECT_EQ(read.at("integer").kind(), Value::Kind::Integer);
    EXPECT_EQ(read.at("wholeDouble").kind(), Value::Kind::Double);
}

TEST(UserDefaults, ConvertsOnTypedReadsLikeThePlatform)
{
    auto store = UserDefaults::makeInMemory();
    struct Case {
        const char* name;
        std::optional<Value> stored;
        bool asBool;
        std::int64_t asInteger;
        double asDouble;
        std::optional<std::string> asString;
    };
    const Case cases[] = {
        { "missing", std::nullopt, false, 0, 0, std::nullopt },
        { "true", Value(true), true, 1, 1, "1" },
        { "false", Value(false), false, 0, 0, "0" },
        { "integer", Value(12), true, 12, 12, "12" },
        { "zero", Value(0), false, 0, 0, "0" },
        { "negative", Value(-3), true, -3, -3, "-3" },
        { "double", Value(2.75), true, 2, 2.75, "2.75" },
        { "negative double", Value(-2.75), true, -2, -2.75, "-2.75" },
        { "whole double", Value(3.0), true, 3, 3, "3" },
        { "small double", Value(0.25), true, 0, 0.25, "0.25" },
        { "huge double", Value(1e30), true, std::numeric_limits<std::int64_t>::max(), 1e30, "1e+30" },
        { "nan", Value(std::nan("")), true, 0, std::nan(""), "nan" },
        { "YES", Value("YES"), true, 0, 0, "YES" },
        { "yes", Value("yes"), false, 0, 0, "yes" },
        { "one", Value("1"), true, 1, 1, "1" },
        { "true text", Value("true"), false, 0, 0, "true" },
        { "NO", Value("NO"), false, 0, 0, "NO" },
        { "number text", Value("12"), false, 12, 12, "12" },
        { "padded number text", Value("  -42abc"), false, -42, -42, "  -42abc" },
        { "decimal text", Value("1.5"), false, 1, 1.5, "1.5" },
        { "plus text", Value("+7"), false, 7, 7, "+7" },
        { "overflowing text", Value("99999999999999999999"), false, std::numeric_limits<std::int64_t>::max(), 1e20,
            "99999999999999999999" },
        { "text", Value("abc"), false, 0, 0, "abc" },
        { "doubled sign", Value("--5"), false, 0, 0, "--5" },
        { "mixed signs", Value("+-5"), false, 0, 0, "+-5" },
        { "underflowing text", Value("1e-400"), false, 1, 0, "1e-400" },
        { "overflowing exponent", Value("-1e400"), false, -1, -HUGE_VAL, "-1e400" },
        { "data", Value(bytes("1")), false, 0, 0, std::nullopt },
        { "array", Value(UserDefaults::Array { Value(1) }), false, 0, 0, std::nullopt },
        { "date", Value(Date { 5 }), false, 0, 0, std::nullopt },
    };
    for (const auto& c : cases) {
        if (c.stored)
            store->set(c.name, *c.stored);
        EXPECT_EQ(store->hasValue(c.name), c.stored.has_value()) << c.name;
        EXPECT_EQ(store->boolValue(c.name), c.asBool) << c.name;
        EXPECT_EQ(store->integer(c.name), c.asInteger) << c.name;
        if (std::isnan(c.asDouble))
            EXPECT_TRUE(std::isnan(store->doubleValue(c.name))) << c.name;
        else
            EXPECT_EQ(store->doubleValue(c.name), c.asDouble) << c.name;
        EXPECT_EQ(store->string(c.name), c.asString) << c.name;
    }
}

TEST(UserDefaults, ReadsOnlyMatchingTypesAsBytesDatesCollectionsAndURLs)
{
    auto store = UserDefaults::makeInMemory();
    store->set("data", Value(bytes("xyz")));
    store->set("text", Value("~/Documents/notes"));
    store->set("absolute", Value("/srv/file"));
    store->set("url", Value(QUrl("https://example.com")));
    store->set("date", Value(Date { 42 }));
    store->set("array", Value(UserDefaults::Array { Value(1) }));
    store->set("dictionary", Value(UserDefaults::Dictionary { { "k", Value(true) } }));

    EXPECT_EQ(store->data("data"), bytes("xyz"));
    EXPECT_FALSE(store->data("text"));
    EXPECT_EQ(store->date("date"), Date { 42 });
    EXPECT_FALSE(store->date("data"));
    EXPECT_EQ(store->array("array")->size(), 1u);
    EXPECT_FALSE(store->array("dictionary"));
    EXPECT_TRUE(*store->dictionary("dictionary")->at("k").ifBool());
    EXPECT_FALSE(store->dictionary("array"));

    EXPECT_EQ(store->url("url"), QUrl("https://example.com"));
    EXPECT_EQ(store->url("text"), QUrl::fromLocalFile(QString::fromStdString((AppPaths::home() / "Documents/notes").string())));
    EXPECT_EQ(store->url("absolute"), QUrl::fromLocalFile("/srv/file"));
    EXPECT_FALSE(store->url("data"));
    EXPECT_FALSE(store->url("missing"));
}

TEST(UserDefaults, NotifiesObserversOfTheirKeyOnlyOnRealChanges)
{
    auto store = UserDefaults::makeInMemory();
    std::vector<std::optional<Value>> seen;
    auto observation = store->observe("watched", [&](const std::optional<Value>& value) { seen.push_back(value); });
    int otherCalls = 0;
    auto other = store->observe("other", [&](const std::optional<Value>&) { ++otherCalls; });

    store->set("watched", Value(1));
    store->set("watched", Value(1)); // same value: nothing
    store->set("watched", Value(1.0)); // a double is a different value
    store->set("unrelated", Value(true));
    store->remove("watched");
    store->remove("watched"); // already gone: nothing
    store->set("watched", Value(std::nan("")));
    store->set("watched", Value(std::nan("")));

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], Value(1));
    EXPECT_EQ(seen[1], Value(1.0));
    EXPECT_EQ(seen[2], std::nullopt);
    EXPECT_EQ(otherCalls, 0);

    observation.cancel();
    store->set("watched", Value("after"));
    EXPECT_EQ(seen.size(), 4u);
}

TEST(UserDefaults, ObserverCancelledByAnEarlierOneIsNotCalled)
{
    auto store = UserDefaults::makeInMemory();
    std::vector<std::string> calls;
    std::optional<UserDefaults::Observation> second;
    auto first = store->observe("key", [&](const std::optional<Value>&) {
        calls.push_back("first");
        second.reset(); // its owner goes, and with it what its callback would touch
    });
    second = store->observe("key", [&](const std::optional<Value>&) { calls.push_back("second"); });

    store->set("key", Value(1));
    EXPECT_EQ(calls, std::vector<std::string> { "first" });
}

TEST(UserDefaults, ObserverMayWriteTheStoreAndOutliveIt)
{
    auto store = UserDefaults::makeInMemory();
    auto observation
        = store->observe("source", [&](const std::optional<Value>& value) { store->set("copy", value.value_or(Value("none"))); });
    store->set("source", Value("x"));
    EXPECT_EQ(store->string("copy"), "x");

    store.reset();
    observation.cancel(); // the store is gone; nothing to do, nothing to crash
}

TEST(UserDefaults, SharesOneStorePerSuiteAndRefusesNamesThatAreNotFileNames)
{
    auto first = UserDefaults::standard();
    auto second = UserDefaults::suite(UserDefaults::standardSuiteName);
    EXPECT_EQ(first, second);
    first->set("key", Value(3));
    EXPECT_EQ(second->integer("key"), 3);
    EXPECT_NE(UserDefaults::suite("com.apple.dt.Xcode"), first);

    for (std::string_view name : { "", ".", "..", "../escape", "a/b" })
        EXPECT_THROW(UserDefaults::suite(name), std::invalid_argument) << name;

    auto memory = UserDefaults::makeInMemory();
    memory->set("key", Value(1));
    EXPECT_TRUE(memory->file().empty());
    EXPECT_NE(UserDefaults::makeInMemory(), memory);
}

TEST(UserDefaults, ReadsHandWrittenFilesAndSetsAsideUnreadableOnes)
{
    const auto folder = AppPaths::configuration() / "vorlix";
    writeFile(folder / "hand.json",
        R"({"plain": {"a": 1, "b": [true, null]}, "skipped": null, "big": 18446744073709551615,
            "notBase64": {"$data": "***"}, "date": {"$date": 10}})");
    auto hand = UserDefaults::suite("hand");
    auto plain = hand->dictionary("plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->at("a"), Value(1));
    EXPECT_EQ(*plain->at("b").ifArray(), UserDefaults::Array { Value(true) });
    EXPECT_FALSE(hand->hasValue("skipped"));
    EXPECT_EQ(hand->object("big")->kind(), Value::Kind::Double);
    // A tag with an unusable payload is an ordinary dictionary, not lost data.
    EXPECT_EQ(hand->dictionary("notBase64")->at("$data"), Value("***"));
    EXPECT_EQ(hand->date("date"), Date { 10 });

    writeFile(folder / "broken.json", "{\"truncated\": ");
    auto broken = UserDefaults::suite("broken");
    EXPECT_TRUE(broken->dictionaryRepresentation().empty());
    broken->set("fresh", Value(true));
    std::ifstream aside(folder / "broken.json.unreadable");
    std::string kept((std::istreambuf_iterator<char>(aside)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "{\"truncated\": ");
}

TEST(UserDefaults, WritesChangesBehindTheCallerAndAllOfThemOnFlush)
{
    auto store = UserDefaults::suite("deferred");
    store->set("first", Value(1));
    EXPECT_EQ(store->integer("first"), 1); // reads never wait for the file
    // The writer gets to it on its own, with no flush.
    EXPECT_TRUE(processEventsUntil([&] { return onDisk(store->file()).count("first") == 1; }));

    for (int i = 0; i < 200; ++i)
        store->set("counter", Value(i));
    store->remove("first");
    store->flush();
    EXPECT_EQ(onDisk(store->file()), (UserDefaults::Dictionary { { "counter", Value(199) } }));
}

TEST(UserDefaults, LosesNoChangeMadeWhileAWriteIsUnderWay)
{
    auto store = UserDefaults::suite("busy");
    constexpr int writers = 4;
    constexpr int changesEach = 300;
    std::vector<std::thread> threads;
    std::atomic<int> finished = 0;
    for (int t = 0; t < writers; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < changesEach; ++i)
                store->set("writer" + std::to_string(t), Value(i));
            ++finished;
        });
    }
    // Flushes from this thread race the background writer and the changes.
    while (finished < writers)
        store->flush();
    for (auto& thread : threads)
        thread.join();
    store->flush();
    const auto written = onDisk(store->file());
    ASSERT_EQ(written.size(), std::size_t(writers));
    for (int t = 0; t < writers; ++t)
        EXPECT_EQ(written.at("writer" + std::to_string(t)), Value(changesEach - 1));

    // A store that is let go writes what is pending, and a new one for the suite reads it.
    store->set("last", Value("before release"));
    store.reset();
    EXPECT_EQ(UserDefaults::suite("busy")->string("last"), "before release");
}

TEST(UserDefaults, FlushesEverySuiteWhenTheApplicationQuits)
{
    auto store = UserDefaults::suite("at-quit");
    store->set("key", Value("value"));
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_EQ(onDisk(store->file()).count("key"), 1u);
}

TEST(UserDefaults, RunsObserversOnTheMainThreadInTheOrderOfChanges)
{
    auto store = UserDefaults::makeInMemory();
    std::vector<std::int64_t> seen;
    bool allOnMainThread = true;
    auto observation = store->observe("key", [&](const std::optional<Value>& value) {
        allOnMainThread = allOnMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        seen.push_back(value && value->ifInteger() ? *value->ifInteger() : -1);
    });

    std::thread([&] {
        store->set("key", Value(1));
        store->set("key", Value(2));
    }).join();
    EXPECT_TRUE(seen.empty()); // handed to the main thread, not run on the changing one
    // A change made here must not overtake those still on their way.
    store->set("key", Value(3));
    EXPECT_EQ(seen, (std::vector<std::int64_t> { 1, 2, 3 }));

    std::thread([&] { store->remove("key"); }).join();
    EXPECT_TRUE(processEventsUntil([&] { return seen.size() == 4; }));
    EXPECT_EQ(seen.back(), -1);
    EXPECT_TRUE(allOnMainThread);
}

TEST(UserDefaults, AnObserverThatThrowsIsLoggedAndTheOthersStillRun)
{
    auto store = UserDefaults::makeInMemory();
    int laterCalls = 0;
    auto failing = store->observe("key", [](const std::optional<Value>&) { throw std::runtime_error("observer broke"); });
    auto later = store->observe("key", [&](const std::optional<Value>&) { ++laterCalls; });

    Logger::Capture log;
    EXPECT_NO_THROW(store->set("key", Value(1)));
    EXPECT_EQ(laterCalls, 1);
    EXPECT_EQ(store->integer("key"), 1);
    EXPECT_TRUE(log.contains("observer broke"));
}

TEST(UserDefaults, SetsAsideAFileNestedTooDeeplyInsteadOfCrashing)
{
    const auto folder = AppPaths::configuration() / "vorlix";
    struct Case {
        const char* suite;
        int depth;
        bool readable;
    };
    const Case cases[] = {
        { "shallow-enough", 500, true },
        { "too-deep", 20'000, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suite);
        const std::string nested
            = R"({"kept": true, "deep": )" + std::string(std::size_t(c.depth), '[') + std::string(std::size_t(c.depth), ']') + "}";
        writeFile(folder / (std::string(c.suite) + ".json"), nested);
        auto store = UserDefaults::suite(c.suite);
        EXPECT_EQ(store->boolValue("kept"), c.readable);
        EXPECT_EQ(std::filesystem::exists(folder / (std::string(c.suite) + ".json.unreadable")), !c.readable);
    }
}

TEST(UserDefaults, KeepsTheSettingsFolderPrivateAndRefusesALinkInItsPlace)
{
    const auto folder = AppPaths::configuration() / "vorlix";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    auto store = UserDefaults::suite("private");
    store->set("key", Value(1));
    store->flush();
    struct stat info { };
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(onDisk(store->file()).count("key"), 1u);
    store.reset();

    // A link put in the folder's place must not lead the settings elsewhere.
    const auto elsewhere = test::temporaryRoot() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory_symlink(elsewhere, folder);
    Logger::Capture log;
    auto redirected = UserDefaults::suite("private");
    redirected->set("key", Value(2));
    redirected->flush();
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    EXPECT_TRUE(log.contains("Could not save settings"));
    EXPECT_EQ(redirected->integer("key"), 2); // kept in memory for this run

    // Once the obstacle is gone, the next flush writes what the failed write could not.
    std::filesystem::remove(folder);
    redirected->flush();
    EXPECT_EQ(onDisk(redirected->file()).at("key"), Value(2));
}

} // namespace
} // namespace vorlix
