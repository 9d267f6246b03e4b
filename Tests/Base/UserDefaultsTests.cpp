#include "Base/Files/AppPaths.h"
#include "Base/Settings/UserDefaults.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sys/stat.h>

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
    struct stat info {};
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
        { "overflowing text", Value("99999999999999999999"), false, std::numeric_limits<std::int64_t>::max(), 1e20, "99999999999999999999" },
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
    store->set("watched", Value(1));     // same value: nothing
    store->set("watched", Value(1.0));   // a double is a different value
    store->set("unrelated", Value(true));
    store->remove("watched");
    store->remove("watched");            // already gone: nothing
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
    auto observation = store->observe("source", [&](const std::optional<Value>& value) {
        store->set("copy", value.value_or(Value("none")));
    });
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

} // namespace
} // namespace vorlix
