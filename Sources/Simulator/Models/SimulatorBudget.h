#pragma once

#include "Foundation/Settings/UserDefaultsProperty.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// How many preview simulators may run at once: a fixed count, the recommendation for this
// machine's memory, or no limit. Stored as its raw text ("fixed:3", "recommended", "unlimited").
class SimulatorBudget {
public:
    enum class Mode { recommended, unlimited, fixed };

    static SimulatorBudget fixed(std::int64_t count) { return SimulatorBudget(Mode::fixed, count); }
    static SimulatorBudget recommended() { return SimulatorBudget(Mode::recommended, 0); }
    static SimulatorBudget unlimited() { return SimulatorBudget(Mode::unlimited, 0); }

    // "recommended", "unlimited", or "fixed:" and a whole decimal count above 0 (sign allowed).
    static std::optional<SimulatorBudget> fromRawValue(std::string_view text);
    std::string rawValue() const;

    // Editing accessors: writing `fixed` keeps a fixed budget and turns any other into fixed 1;
    // the count of a budget that is not fixed reads as 1; writing a count makes it fixed.
    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    std::int64_t fixedCount() const { return m_mode == Mode::fixed ? m_count : 1; }
    void setFixedCount(std::int64_t count) { *this = fixed(count); }

    // Unlimited while the recommendation for this machine is a fixed count.
    bool exceedsRecommendation() const;
    // The settings window's choice: a budget equal to what "recommended" gives here shows as
    // recommended, and so does any count but 1 (which that window cannot set).
    SimulatorBudget pickerSelection() const;
    void setPickerSelection(const SimulatorBudget& selection) { *this = selection; }

    // Equal when the stored texts are.
    bool operator==(const SimulatorBudget& other) const { return rawValue() == other.rawValue(); }

    // The stored setting, read afresh on every use.
    struct Setting {
        using Value = SimulatorBudget;
        static constexpr std::string_view key = "app.vorlix.EmbeddedSimulator.LimitPreference";
        static Value defaultValue() { return recommended(); }
        static std::optional<Value> read(const UserDefaults& store);
        static void write(const Value& value, UserDefaults& store);

        // Always fixed at least 1, or unlimited; recommended by this machine's memory class.
        static SimulatorBudget resolved(const SimulatorBudget& budget);
    };

private:
    SimulatorBudget(Mode mode, std::int64_t count) : m_mode(mode), m_count(count) { }
    Mode m_mode;
    std::int64_t m_count;
};

// Embedded simulators in Xcode's own device set instead of the application's.
struct UseXcodeDeviceSetPreference {
    using Value = bool;
    static constexpr std::string_view key = "app.vorlix.EmbeddedSimulator.UseXcodeDeviceSet";
    static Value defaultValue() { return false; }
    static std::optional<Value> read(const UserDefaults& store) { return readBool<UseXcodeDeviceSetPreference>(store); }
    static void write(const Value& value, UserDefaults& store) { writeBool<UseXcodeDeviceSetPreference>(value, store); }
};

} // namespace vorlix

template<>
struct std::hash<vorlix::SimulatorBudget> {
    std::size_t operator()(const vorlix::SimulatorBudget& budget) const noexcept { return std::hash<std::string>()(budget.rawValue()); }
};
