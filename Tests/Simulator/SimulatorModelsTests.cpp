/*
 * Pins the text forms, number mappings, ordering and limits of the simulator's value types,
 * without any device. Most tests run a table of inputs and expected results, and name the failing
 * row in the message. Encoded JSON is compared as exact text, so key order and left-out fields
 * count, and is then decoded back to an equal value. Budget settings go through an in-memory
 * store, and results that depend on the machine's memory are checked under an override.
 */
#include "Foundation/Platforms/ProcessInfo.h"
#include "Simulator/Models/Device.h"
#include "Simulator/Models/DeviceModel.h"
#include "Simulator/Models/DeviceModelCandidate.h"
#include "Simulator/Models/DeviceRequest.h"
#include "Simulator/Models/LogMetadata.h"
#include "Simulator/Models/SimulatorBudget.h"
#include "Simulator/Models/StatusBarOverrides.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorlix {
namespace {

using F = Device::Family;
using S = Device::State;
using Memory = ProcessInfo::PhysicalMemoryCategory;

TEST(Device, FamiliesStatesAndIdentifiers)
{
    // Letter case is ignored, and a name that mentions two families gets the one that comes first
    // in it: "iPad watch" is an iPad.
    const std::pair<const char*, F> names[] = { { "iPhone", F::iphone }, { "IPAD PRO", F::ipad }, { "Apple Watch", F::watch },
        { "Simulator", F::unknown }, { "", F::unknown }, { "iPhone on iPad", F::iphone }, { "iPad watch", F::ipad } };
    for (const auto& [name, family] : names)
        EXPECT_EQ(familyFromModelName(name), family) << name;
    // The numbers 0 to 4 map straight onto the enumerators, so inserting or reordering a state
    // changes what a device's number means.
    for (std::uint64_t raw = 0; raw <= 4; ++raw)
        EXPECT_EQ(stateFromSimDeviceState(raw), static_cast<S>(raw));
    EXPECT_EQ(stateFromSimDeviceState(5), S::unknown);
    // The largest value checks that the number is not narrowed before the range test, where it
    // could turn into -1 or a small valid number.
    EXPECT_EQ(stateFromSimDeviceState(std::numeric_limits<std::uint64_t>::max()), S::unknown);
    EXPECT_EQ(fromRawValue<S>("shuttingDown"), S::shuttingDown);
    // Raw values match letter for letter, unlike the model names above: "iPhone" names a family
    // there but is no raw value here.
    EXPECT_FALSE(fromRawValue<S>("Booted"));
    EXPECT_FALSE(fromRawValue<F>("iPhone"));
    EXPECT_EQ(displayName(F::watch), "Apple Watch");
    EXPECT_EQ(slashedSymbolName(F::ipad), "ipad.gen2.landscape.slash");
    EXPECT_EQ(symbolName(F::unknown), slashedSymbolName(F::unknown));
    // any and unknown share one rank, and both functions' callers get zero only for such ties;
    // watch comes before them.
    EXPECT_TRUE(compareFamilies(F::any, F::unknown) == 0);
    EXPECT_TRUE(compareFamilies(F::watch, F::any) < 0);

    const auto uuid = *UUID::fromString("0f6b2a3c-1d2e-4f50-8a9b-0c1d2e3f4a5b");
    const Device::ID id { uuid };
    // Parsed from lower case but printed in upper case, so texts are comparable only after going
    // through the type.
    EXPECT_EQ(id.description(), "0F6B2A3C-1D2E-4F50-8A9B-0C1D2E3F4A5B");
    EXPECT_EQ(JSONEncoder().encode(id), R"({"rawValue":"0F6B2A3C-1D2E-4F50-8A9B-0C1D2E3F4A5B"})");
    EXPECT_EQ(JSONDecoder().decode<Device::ID>(JSONEncoder().encode(id)), id);
    // Equal identifiers must hash equally, or lookups in unordered containers would miss them.
    EXPECT_EQ(std::hash<Device::ID>()(id), std::hash<Device::ID>()(Device::ID { uuid }));
    // The identifier is stored as an object with a rawValue key, so the bare string is refused.
    EXPECT_THROW(JSONDecoder().decode<Device::ID>(R"("0F6B2A3C-1D2E-4F50-8A9B-0C1D2E3F4A5B")"), DecodingError);
}

TEST(StatusBarOverrides, ClampsCountsAndKeepsAbsence)
{
    // Only the lower end is limited: -2 becomes 0, while 7 bars and a level of 150 pass through
    // unchanged.
    const auto clamped = StatusBarOverrides::make({ .wiFiBars = -2, .cellularBars = 7, .batteryLevel = 150 });
    EXPECT_EQ(clamped.wiFiBarsRawValue, 0);
    EXPECT_EQ(clamped.cellularBarsRawValue, 7);
    EXPECT_EQ(clamped.batteryLevelRawValue, 150);
    EXPECT_FALSE(clamped.timeString);
    EXPECT_EQ(StatusBarOverrides::make({}), StatusBarOverrides {});
    // An explicit false is not the same as an absent value; one sets the override and the other
    // leaves it alone.
    EXPECT_NE(StatusBarOverrides::make({ .showNotCharging = false }), StatusBarOverrides {});

    const auto standard = StatusBarOverrides::standard("9:41");
    EXPECT_EQ(standard.dataNetworkTypeRawValue, 11);
    EXPECT_EQ(standard.timeString, "9:41");
    EXPECT_EQ(standard.wiFiModeRawValue, 3);
    EXPECT_EQ(standard.wiFiBarsRawValue, 3);
    EXPECT_EQ(standard.cellularModeRawValue, 3);
    EXPECT_EQ(standard.operatorName, "Carrier");
    EXPECT_EQ(standard.cellularBarsRawValue, 4);
    EXPECT_EQ(standard.batteryStateRawValue, 0);
    EXPECT_EQ(standard.batteryLevelRawValue, 100);
    EXPECT_EQ(standard.showNotCharging, false);
    EXPECT_EQ(StatusBarOverrides::batteryState(2), StatusBarOverrides::BatteryState::charged);
    // Raw numbers without a matching enumerator give no value instead of the nearest one, so 3
    // fails right after the valid 2.
    EXPECT_FALSE(StatusBarOverrides::batteryState(3));
    EXPECT_FALSE(StatusBarOverrides::dataNetworkType(3));
    EXPECT_EQ(std::hash<StatusBarOverrides>()(standard), std::hash<StatusBarOverrides>()(StatusBarOverrides::standard("9:41")));
}

TEST(SimulatorBudget, StoredTexts)
{
    // The second column is the text written back, or nothing if reading fails. "fixed:+5" is
    // accepted and comes back as "fixed:5", while zero, negative counts, spaces, capitals and
    // trailing letters are refused. The last row has twenty digits and does not fit 64 bits, so it
    // must fail rather than wrap.
    const std::pair<const char*, std::optional<std::string>> texts[] = {
        { "fixed:5", "fixed:5" },
        { "fixed:+5", "fixed:5" },
        { "recommended", "recommended" },
        { "unlimited", "unlimited" },
        { "fixed:0", std::nullopt },
        { "fixed:-2", std::nullopt },
        { "fixed:", std::nullopt },
        { "fixed: 3", std::nullopt },
        { "Fixed:3", std::nullopt },
        { "recommended ", std::nullopt },
        { "fixed:3x", std::nullopt },
        { "fixed:99999999999999999999", std::nullopt },
    };
    for (const auto& [text, stored] : texts) {
        const auto budget = SimulatorBudget::fromRawValue(text);
        EXPECT_EQ(budget ? std::optional(budget->rawValue()) : std::nullopt, stored) << text;
    }

    auto store = UserDefaults::makeInMemory();
    EXPECT_EQ(settingValue<SimulatorBudget::Setting>(*store), SimulatorBudget::recommended());
    // Stores a text that cannot be read. Reading then falls back to the recommended budget without
    // rewriting the store; only setting a value replaces the text.
    store->set(SimulatorBudget::Setting::key, UserDefaults::Value("fixed:0"));
    EXPECT_EQ(settingValue<SimulatorBudget::Setting>(*store), SimulatorBudget::recommended());
    EXPECT_EQ(store->string(SimulatorBudget::Setting::key), "fixed:0") << "an unreadable text stays until a value is picked";
    setSettingValue<SimulatorBudget::Setting>(*store, SimulatorBudget::fixed(2));
    EXPECT_EQ(store->string(SimulatorBudget::Setting::key), "fixed:2");
    EXPECT_EQ(settingValue<SimulatorBudget::Setting>(*store), SimulatorBudget::fixed(2));

    EXPECT_FALSE(UseXcodeDeviceSetPreference::read(*store));
    EXPECT_FALSE(settingValue<UseXcodeDeviceSetPreference>(*store));
    setSettingValue<UseXcodeDeviceSetPreference>(*store, true);
    EXPECT_TRUE(settingValue<UseXcodeDeviceSetPreference>(*store));
}

TEST(SimulatorBudget, ResolvesByMemoryClass)
{
    constexpr std::uint64_t gib = 1ull << 30;
    // The limits lie at 8.5 and 31.5 GiB and belong to the upper class: one byte below 8.5 GiB is
    // low, exactly 8.5 GiB is standard.
    EXPECT_EQ(ProcessInfo::physicalMemoryCategory(8 * gib + gib / 2 - 1), Memory::low);
    EXPECT_EQ(ProcessInfo::physicalMemoryCategory(8 * gib + gib / 2), Memory::standard);
    EXPECT_EQ(ProcessInfo::physicalMemoryCategory(31 * gib + gib / 2 - 1), Memory::standard);
    EXPECT_EQ(ProcessInfo::physicalMemoryCategory(31 * gib + gib / 2), Memory::high);

    using B = SimulatorBudget;
    // One memory class with what the recommendation resolves to, what the picker shows for two
    // stored budgets, and whether unlimited goes beyond the recommendation.
    struct Row {
        Memory memory;
        B recommendedTo;
        B unlimitedShows;
        B fixedOneShows;
        bool unlimitedExceeds;
    };
    // A budget equal to the recommendation shows as recommended. With low memory that is fixed(1),
    // with high memory it is unlimited, and with standard memory neither matches, so both show as
    // themselves.
    const Row rows[] = {
        { Memory::low, B::fixed(1), B::unlimited(), B::recommended(), true },
        { Memory::standard, B::fixed(3), B::unlimited(), B::fixed(1), true },
        { Memory::high, B::unlimited(), B::recommended(), B::fixed(1), false },
    };
    for (const Row& row : rows) {
        // Lives for one pass of the loop, so each row is judged under its own memory class.
        ProcessInfo::PhysicalMemoryCategoryOverride memory(row.memory);
        const int memoryClass = static_cast<int>(row.memory);
        EXPECT_EQ(B::Setting::resolved(B::recommended()), row.recommendedTo) << memoryClass;
        EXPECT_EQ(B::recommended().pickerSelection(), B::recommended()) << memoryClass;
        EXPECT_EQ(B::unlimited().pickerSelection(), row.unlimitedShows) << memoryClass;
        EXPECT_EQ(B::fixed(1).pickerSelection(), row.fixedOneShows) << memoryClass;
        // Holds in all three classes, not only in standard, where 3 is the recommendation: with
        // low memory fixed(3) also shows as recommended.
        EXPECT_EQ(B::fixed(3).pickerSelection(), B::recommended()) << memoryClass;
        EXPECT_EQ(B::unlimited().exceedsRecommendation(), row.unlimitedExceeds) << memoryClass;
        // A fixed count never triggers this here, not even 4 against the recommended 1 with low
        // memory.
        EXPECT_FALSE(B::fixed(4).exceedsRecommendation()) << memoryClass;
        EXPECT_FALSE(B::recommended().exceedsRecommendation()) << memoryClass;
    }
    // Resolving raises counts below one to 1, so 0 and -3 both give one simulator, while 7 is
    // kept. No override is active, as fixed counts do not depend on memory.
    EXPECT_EQ(B::Setting::resolved(B::fixed(0)), B::fixed(1));
    EXPECT_EQ(B::Setting::resolved(B::fixed(-3)), B::fixed(1));
    EXPECT_EQ(B::Setting::resolved(B::fixed(7)), B::fixed(7));

    B budget = B::unlimited();
    // Coming from unlimited there is no count to keep, so fixed mode starts at 1. Choosing it
    // again below leaves the count of 4 as it is.
    budget.setMode(B::Mode::fixed);
    EXPECT_EQ(budget, B::fixed(1));
    budget.setFixedCount(4);
    budget.setMode(B::Mode::fixed);
    EXPECT_EQ(budget, B::fixed(4));
    EXPECT_EQ(B::recommended().fixedCount(), 1);
}

// Rows that leave out the version all get 18.2.0, so they tie on it and a later criterion decides
// between them.
DeviceModelCandidate candidate(std::string name, F family, std::optional<SemanticVersion> version = SemanticVersion { 18, 2, 0 },
    std::optional<std::string> model = std::nullopt, bool booted = false)
{
    // Filled by position, in the order of the struct's members: the model goes third here although
    // it is a later parameter. A change in the member order has to be repeated here.
    return DeviceModelCandidate { std::move(name), family, std::move(model), std::nullopt, version, booted };
}

TEST(DeviceModelCandidate, RanksAndKeepsOnePerModel)
{
    // Each row's first candidate ranks before its second, and not the other way round.
    const std::pair<DeviceModelCandidate, DeviceModelCandidate> before[] = {
        { candidate("iPhone 16", F::iphone, SemanticVersion { 17, 5, 0 }), candidate("iPad Pro", F::ipad) },
        { candidate("iPhone 16", F::iphone), candidate("iPhone 16", F::iphone, SemanticVersion { 17, 5, 0 }) },
        { candidate("iPhone 16", F::iphone, SemanticVersion { 17, 5, 0 }), candidate("iPhone 16", F::iphone, std::nullopt) },
        { candidate("iPhone 16 Pro Max", F::iphone), candidate("iPhone 16 Pro", F::iphone) },
        { candidate("iPhone 16 Pro", F::iphone), candidate("iPhone 16 Plus", F::iphone) },
        { candidate("iPhone 16 Plus", F::iphone), candidate("iPhone 16", F::iphone) },
        { candidate("iPhone 16", F::iphone), candidate("iPhone SE", F::iphone) },
        { candidate("Apple Watch Ultra 2", F::watch), candidate("Apple Watch Series 10", F::watch) },
        { candidate("iPad Pro 11-inch (M4)", F::ipad), candidate("iPad Pro 13-inch (M4)", F::ipad) },
        { candidate("iPad Pro 13-inch (M4)", F::ipad), candidate("iPad Pro (M4)", F::ipad) },
        { candidate("iPhone 16", F::iphone, SemanticVersion { 18, 2, 0 }, "iPhone-16"), candidate("iPhone 15", F::iphone, SemanticVersion { 18, 2, 0 }, "iPhone-15") },
        { candidate("iPhone 16", F::iphone, SemanticVersion { 18, 2, 0 }, std::nullopt, true), candidate("iPhone 16", F::iphone) },
        { candidate("alpha phone", F::iphone), candidate("Beta phone", F::iphone) },
    };
    // The rows isolate one criterion each. Family outweighs version, so an iPhone on 17.5 precedes
    // an iPad on 18.2; a newer runtime precedes an older one, and a missing version comes last.
    // Being booted only decides between otherwise equal candidates. Both directions are checked
    // because sorting needs an order in which two values never precede each other.
    for (const auto& [first, second] : before) {
        EXPECT_TRUE(first < second) << first.name << " before " << second.name;
        EXPECT_FALSE(second < first) << first.name << " before " << second.name;
    }
    // Runs of digits compare as numbers: by characters, "10" would come before "9".
    EXPECT_TRUE(localizedNameCompare("Phone 9", "Phone 10") < 0);
    EXPECT_TRUE(localizedNameCompare("phone", "PHONE") == 0);
    // any and unknown tie whatever follows.
    EXPECT_FALSE(candidate("b", F::any) < candidate("a", F::unknown, SemanticVersion { 1, 0, 0 }));
    // Together with the line above, this makes the two equivalent, although their names and
    // versions differ.
    EXPECT_FALSE(candidate("a", F::unknown, SemanticVersion { 1, 0, 0 }) < candidate("b", F::any));

    // The size is held in tenths as a whole number, so 12.9 inches becomes 129 and compares
    // exactly.
    EXPECT_EQ(DisplaySize::fromModelName("iPad Pro (12.9-inch)")->tenths, 129);
    EXPECT_FALSE(DisplaySize::fromModelName("iPad Pro"));
    // The digits of the screen size, 12-9, are left out of the version, so only the 6 of "6th"
    // remains.
    EXPECT_EQ(DeviceModelCandidate::ModelVersion::make("com.apple.iPad-Pro-12-9-inch-6th", "iPad Pro 12.9-inch", F::ipad).components,
        (std::vector<std::int64_t> { 6 }));

    // The two iphone-16 entries share a model, and the one on 18.2 replaces the one on 17.5, so
    // "iPhone 16 old" disappears. The watches have no model identifier and are merged by their
    // name, keeping 18.2 over 11.2. Five candidates become three, ordered by family whatever the
    // input order.
    const auto ranked = DeviceModelCandidate::rankedUnique(std::vector {
        candidate("iPad (A16)", F::ipad, SemanticVersion { 18, 2, 0 }, "ipad-a16"),
        candidate("iPhone 16 old", F::iphone, SemanticVersion { 17, 5, 0 }, "iphone-16"),
        candidate("iPhone 16", F::iphone, SemanticVersion { 18, 2, 0 }, "iphone-16"),
        candidate("Watch", F::watch),
        candidate("Watch", F::watch, SemanticVersion { 11, 2, 0 }),
    });
    std::vector<std::string> names;
    for (const auto& c : ranked)
        names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string> { "iPhone 16", "iPad (A16)", "Watch" }));
    EXPECT_EQ(ranked.back().runtimeVersion, (SemanticVersion { 18, 2, 0 }));
    EXPECT_TRUE(DeviceModelCandidate::rankedUnique({}).empty());

    const auto c = candidate("iPhone 16", F::iphone, SemanticVersion { 18, 2, 0 }, "iphone-16");
    // The member without a value is missing from the text altogether rather than written as null.
    EXPECT_EQ(JSONEncoder().encode(c), R"({"name":"iPhone 16","family":"iphone","modelIdentifier":"iphone-16","runtimeVersion":{"major":18,"minor":2,"patch":0},"isBooted":false})");
    EXPECT_EQ(JSONDecoder().decode<DeviceModelCandidate>(JSONEncoder().encode(c)), c);
    const DeviceModel model { Device::ID { *UUID::fromString("0f6b2a3c-1d2e-4f50-8a9b-0c1d2e3f4a5b") }, "iPhone 16", F::iphone };
    EXPECT_EQ(JSONEncoder().encode(model), R"({"id":{"rawValue":"0F6B2A3C-1D2E-4F50-8A9B-0C1D2E3F4A5B"},"name":"iPhone 16","family":"iphone"})");
    EXPECT_EQ(JSONDecoder().decode<DeviceModel>(JSONEncoder().encode(model)), model);
}

TEST(DeviceRequest, DescriptionsAndEquality)
{
    using R = DeviceRequest;
    using P = R::RuntimePreference;
    // Conditions that restrict nothing are left out, and if none remain the text is "any
    // simulator". A zero patch is dropped, so 18.0.0 prints as 18.0 while 17.5.1 stays whole.
    // Quotes inside a name are not escaped, so the text is for reading and cannot be parsed back
    // reliably.
    const std::pair<R, const char*> rows[] = {
        { R { std::nullopt, F::any, P::any(), true }, "any simulator" },
        { R { R::NameMatch::contains("Pro"), F::iphone, P::minimum({ 18, 0, 0 }), false }, R"(name contains "Pro", family iphone, runtime >= 18.0)" },
        { R { R::NameMatch::exact("My \"Phone\""), F::any, P::any(), false }, R"(name "My "Phone"")" },
        { R { std::nullopt, F::unknown, P::exact({ 17, 5, 1 }), false }, "family unknown, runtime 17.5.1" },
    };
    for (const auto& [request, text] : rows)
        EXPECT_EQ(request.description(), text);
    // The final flag counts for equality, so two requests that differ only in it are different.
    EXPECT_NE((R { std::nullopt, F::any, P::any(), true }), (R { std::nullopt, F::any, P::any(), false }));
    // The same search text is not enough either: an exact match and a contains match stay
    // distinct.
    EXPECT_NE((R { R::NameMatch::exact("a"), F::any, P::any(), false }), (R { R::NameMatch::contains("a"), F::any, P::any(), false }));
    EXPECT_EQ(fromRawValue<DeviceState>("shuttingDown"), DeviceState::shuttingDown);
    EXPECT_FALSE(fromRawValue<DeviceState>("Booted"));
}

TEST(LogMetadata, DictionaryAndOrderedFields)
{
    EXPECT_TRUE(LogMetadata {}.dictionaryRepresentation().empty());
    EXPECT_TRUE(LogMetadata {}.orderedFields().empty());

    const auto uuid = *UUID::fromString("0f6b2a3c-1d2e-4f50-8a9b-0c1d2e3f4a5b");
    // The fields are filled in a different order from the expected list, which shows that the
    // output order is fixed: name is set first but comes out third.
    LogMetadata record;
    record.name = "iPhone 16";
    record.deviceID = Device::ID { uuid };
    record.request = "any simulator";
    record.runtimeVersion = SemanticVersion { 18, 0, 0 };
    record.state = S::booted;
    record.pid = 42;
    record.bundleID = "app.example";
    record.errorDescription = "boom";
    const std::vector<std::pair<std::string, std::string>> expected = {
        { "request", "any simulator" },
        { "deviceID", "0F6B2A3C-1D2E-4F50-8A9B-0C1D2E3F4A5B" },
        { "name", "iPhone 16" },
        { "bundleID", "app.example" },
        { "pid", "42" },
        { "runtimeVersion", "18.0" },
        { "state", "booted" },
        { "error", "boom" },
    };
    EXPECT_EQ(record.orderedFields(), expected);
    const auto dictionary = record.dictionaryRepresentation();
    // The dictionary keeps the typed UUID, whereas the ordered fields hold its text. The cast
    // throws if the stored type ever changes.
    EXPECT_EQ(std::any_cast<UUID>(dictionary.at("deviceID")), uuid);
    EXPECT_TRUE(dictionary.contains("error"));
    EXPECT_EQ(LogMetadata::fromDictionary(dictionary), record);

    // Entries of the wrong type or with unknown keys are skipped without an exception, so the text
    // "42" gives no pid and the number 3 gives no name.
    const LogMetadata::Dictionary odd = {
        { "deviceID", std::string("not a uuid") },
        { "state", std::string("Booted") },
        { "family", std::int64_t(1) },
        { "pid", std::string("42") },
        { "name", std::int64_t(3) },
        { "unrelated", std::string("x") },
    };
    const auto read = LogMetadata::fromDictionary(odd);
    EXPECT_FALSE(read.deviceID);
    // A state text that is not recognised reads as unknown rather than absent, unlike the family
    // above, whose value is not a text at all.
    EXPECT_EQ(read.state, S::unknown);
    EXPECT_FALSE(read.family);
    EXPECT_FALSE(read.pid);
    EXPECT_FALSE(read.name);
    // The identifier is also accepted as text, so both the typed form and a plain string can be
    // read back.
    EXPECT_EQ(LogMetadata::fromDictionary({ { "deviceID", std::string("0F6B2A3C-1D2E-4F50-8A9B-0C1D2E3F4A5B") } }).deviceID, Device::ID { uuid });
}

} // namespace
} // namespace vorlix
