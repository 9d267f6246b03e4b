/*
 * Checks typed settings kept in a key-value store. Each setting is a type that is never
 * instantiated: it names a key, a default and a pair of read and write functions, and the generic
 * functions take it as a template argument. A read that yields nothing leads to the default. The
 * tests use in-memory stores, so they start empty and leave the user's real settings alone.
 */
#include "Foundation/Settings/BringYourOwnKeySettings.h"
#include "Foundation/Settings/UserDefaultsProperty.h"

#include <gtest/gtest.h>

#include <array>

namespace vorlix {
namespace {

enum class Budget { one, two, unlimited };

// The parameter only picks the overload by enum type; its value is not used. The table gives the
// text under which each case is stored.
constexpr auto rawTexts(Budget)
{
    return std::to_array<RawText<Budget>>({ { Budget::one, "one" }, { Budget::two, "two" }, { Budget::unlimited, "unlimited" } });
}

// The gap between the raw values matters: 3 is a valid integer but no case, which the table below
// uses.
enum class Level : std::int64_t { low = 1, high = 5 };

// Lists the integers that count as cases, so that any other stored number can be rejected.
constexpr auto allCases(Level)
{
    return std::array { Level::low, Level::high };
}

// Passes itself to the shared helpers, which find the key through it. An empty result from read
// means that the default applies.
struct BudgetSetting {
    using Value = Budget;
    static constexpr std::string_view key = "app.vorlix.Test.Budget";
    static Value defaultValue() { return Budget::two; }
    static std::optional<Value> read(const UserDefaults& d) { return readRawString<BudgetSetting>(d); }
    static void write(const Value& v, UserDefaults& d) { writeRawString<BudgetSetting>(v, d); }
};

struct LevelSetting {
    using Value = Level;
    static constexpr std::string_view key = "app.vorlix.Test.Level";
    static Value defaultValue() { return Level::high; }
    static std::optional<Value> read(const UserDefaults& d) { return readRawInteger<LevelSetting>(d); }
    static void write(const Value& v, UserDefaults& d) { writeRawInteger<LevelSetting>(v, d); }
};

// The default of 7 differs from 0, so a result shows whether the default was used or the stored
// value was read as zero.
struct CountSetting {
    using Value = std::int64_t;
    static constexpr std::string_view key = "app.vorlix.Test.Count";
    static Value defaultValue() { return 7; }
    static std::optional<Value> read(const UserDefaults& d) { return readInteger<CountSetting>(d); }
    static void write(const Value& v, UserDefaults& d) { writeInteger<CountSetting>(v, d); }
};

struct NameSetting {
    using Value = std::string;
    static constexpr std::string_view key = "app.vorlix.Test.Name";
    static Value defaultValue() { return "default"; }
    static std::optional<Value> read(const UserDefaults& d) { return readString<NameSetting>(d); }
    static void write(const Value& v, UserDefaults& d) { writeString<NameSetting>(v, d); }
};

struct ClockSetting {
    using Value = double;
    static constexpr std::string_view key = "app.vorlix.Test.Clock";
    static Value defaultValue() { return 9.5; }
    static std::optional<Value> read(const UserDefaults& d) { return readDouble<ClockSetting>(d); }
    static void write(const Value& v, UserDefaults& d) { writeDouble<ClockSetting>(v, d); }
};

// Needs true as its default, because only then can a stored false be told from a missing value.
struct TrueByDefaultSetting {
    using Value = bool;
    static constexpr std::string_view key = "app.vorlix.Test.Switch";
    static Value defaultValue() { return true; }
    static std::optional<Value> read(const UserDefaults& d) { return readBool<TrueByDefaultSetting>(d); }
    static void write(const Value& v, UserDefaults& d) { writeBool<TrueByDefaultSetting>(v, d); }
};

// Has just a key, as the URL and data helpers are called directly and not through a value with a
// default.
struct URLSetting {
    static constexpr std::string_view key = "url";
};

struct DataSetting {
    static constexpr std::string_view key = "data";
};

// Fails the build, not the test run, if a setting type stops meeting the concept.
static_assert(UserDefaultsProperty<ClaudeCodeBringYourOwnKeySetting>);
static_assert(UserDefaultsProperty<BudgetSetting>);

TEST(UserDefaultsProperty, BringYourOwnKeySwitchesUseTheirKeysAndStartOff)
{
    auto store = UserDefaults::makeInMemory();
    EXPECT_FALSE(settingValue<ClaudeCodeBringYourOwnKeySetting>(*store));
    EXPECT_FALSE(settingValue<CodexBringYourOwnKeySetting>(*store));

    setSettingValue<ClaudeCodeBringYourOwnKeySetting>(*store, true);
    EXPECT_TRUE(store->boolValue("app.vorlix.ClaudeCodeBringYourOwnKey"));
    EXPECT_FALSE(store->hasValue("app.vorlix.CodexBringYourOwnKey"));
    // Stored as text instead of a boolean, and still read as switched on.
    store->set("app.vorlix.CodexBringYourOwnKey", UserDefaults::Value("YES"));
    EXPECT_TRUE(settingValue<CodexBringYourOwnKeySetting>(*store));
}

TEST(UserDefaultsProperty, FallsBackToTheDefaultOnlyWhenNothingUsableIsStored)
{
    auto store = UserDefaults::makeInMemory();
    EXPECT_TRUE(settingValue<TrueByDefaultSetting>(*store));
    // A stored false has to win over the default; only removing the key brings true back.
    setSettingValue<TrueByDefaultSetting>(*store, false);
    EXPECT_FALSE(settingValue<TrueByDefaultSetting>(*store));
    store->remove(TrueByDefaultSetting::key);
    EXPECT_TRUE(settingValue<TrueByDefaultSetting>(*store));

    struct Case {
        const char* what;
        std::optional<UserDefaults::Value> stored;
        Budget budget;
        Level level;
        std::int64_t count;
        std::string name;
        double clock;
    };
    // The same stored value is read as five types. Text that is no number, like "unlimited", reads
    // as 0 for the count and clock, not as their defaults. For the level, 0 is no case, so its
    // default applies. The double 5.5 is cut to 5 for the count, and bytes give the name its
    // default.
    const Case cases[] = {
        { "nothing", std::nullopt, Budget::two, Level::high, 7, "default", 9.5 },
        { "matching text", UserDefaults::Value("unlimited"), Budget::unlimited, Level::high, 0, "unlimited", 0 },
        { "number text", UserDefaults::Value("12"), Budget::two, Level::high, 12, "12", 12 },
        { "integer", UserDefaults::Value(1), Budget::two, Level::low, 1, "1", 1 },
        { "unknown raw integer", UserDefaults::Value(3), Budget::two, Level::high, 3, "3", 3 },
        { "double", UserDefaults::Value(5.5), Budget::two, Level::high, 5, "5.5", 5.5 },
        { "zero", UserDefaults::Value(0), Budget::two, Level::high, 0, "0", 0 },
        { "bytes", UserDefaults::Value(Data { 1 }), Budget::two, Level::high, 0, "default", 0 },
    };
    for (const auto& c : cases) {
        // The store is shared by all rows, so the row without a value must remove what an earlier
        // one left.
        for (auto key : { BudgetSetting::key, LevelSetting::key, CountSetting::key, NameSetting::key, ClockSetting::key }) {
            if (c.stored)
                store->set(key, *c.stored);
            else
                store->remove(key);
        }
        EXPECT_EQ(settingValue<BudgetSetting>(*store), c.budget) << c.what;
        EXPECT_EQ(settingValue<LevelSetting>(*store), c.level) << c.what;
        EXPECT_EQ(settingValue<CountSetting>(*store), c.count) << c.what;
        EXPECT_EQ(settingValue<NameSetting>(*store), c.name) << c.what;
        EXPECT_EQ(settingValue<ClockSetting>(*store), c.clock) << c.what;
    }
}

TEST(UserDefaultsProperty, WritesTypedValuesAndChangesInPlace)
{
    auto store = UserDefaults::makeInMemory();
    setSettingValue<BudgetSetting>(*store, Budget::one);
    setSettingValue<LevelSetting>(*store, Level::low);
    EXPECT_EQ(store->object(BudgetSetting::key), UserDefaults::Value("one"));
    EXPECT_EQ(store->object(LevelSetting::key), UserDefaults::Value(1));

    // Nothing is stored yet, so the change starts from the default 7 and the result 8 is written.
    modifySettingValue<CountSetting>(*store, [](std::int64_t& count) { count += 1; });
    EXPECT_EQ(store->object(CountSetting::key), UserDefaults::Value(8));
    modifySettingValue<NameSetting>(*store, [](std::string& name) { name += "!"; });
    EXPECT_EQ(settingValue<NameSetting>(*store), "default!");

    writeURL<URLSetting>(QUrl("https://example.com/x"), *store);
    EXPECT_EQ(readURL<URLSetting>(*store), QUrl("https://example.com/x"));
    // Text that is a plain path, without a scheme, reads back as a file URL.
    store->set("url", UserDefaults::Value("/srv/folder"));
    EXPECT_EQ(readURL<URLSetting>(*store), QUrl::fromLocalFile("/srv/folder"));

    // These helpers know no default, so a missing key gives an empty result.
    EXPECT_FALSE(readData<DataSetting>(*store));
    writeData<DataSetting>(Data { 1, 2 }, *store);
    EXPECT_EQ(readData<DataSetting>(*store), (Data { 1, 2 }));
}

} // namespace
} // namespace vorlix
