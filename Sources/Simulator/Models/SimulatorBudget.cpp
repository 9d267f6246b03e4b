/*
 * Converts a simulator budget between its stored text, its editable form and the limit that
 * applies on this machine. Stored text is parsed on read and regenerated on write, while
 * Setting::resolved replaces a recommendation with a concrete budget based on physical memory. The
 * comparisons for the settings window go through that same resolution, so their answers depend on
 * the machine as well as on the budget.
 */
#include "Simulator/Models/SimulatorBudget.h"

#include "Foundation/Platforms/ProcessInfo.h"

#include <charconv>

namespace vorlix {

namespace {

constexpr std::string_view fixedPrefix = "fixed:";

SimulatorBudget recommendedForThisMachine()
{
    switch (ProcessInfo::physicalMemoryCategory()) {
    case ProcessInfo::PhysicalMemoryCategory::low: return SimulatorBudget::fixed(1);
    case ProcessInfo::PhysicalMemoryCategory::standard: return SimulatorBudget::fixed(3);
    case ProcessInfo::PhysicalMemoryCategory::high: return SimulatorBudget::unlimited();
    }
    return SimulatorBudget::fixed(1);
}

} // namespace

std::optional<SimulatorBudget> SimulatorBudget::fromRawValue(std::string_view text)
{
    if (text == "recommended")
        return recommended();
    if (text == "unlimited")
        return unlimited();
    if (!text.starts_with(fixedPrefix))
        return std::nullopt;
    std::string_view rest = text.substr(fixedPrefix.size());
    // from_chars takes a minus but no plus, so "fixed:+3" needs this step to read as 3.
    if (rest.starts_with('+'))
        rest.remove_prefix(1);
    std::int64_t count = 0;
    const char* last = rest.data() + rest.size();
    const auto [end, error] = std::from_chars(rest.data(), last, count);
    // Rejects an empty count, trailing text, a number too large for 64 bits, and zero or less:
    // "fixed:3x" and "fixed:0" both give no budget.
    if (rest.empty() || error != std::errc() || end != last || count <= 0)
        return std::nullopt;
    return fixed(count);
}

std::string SimulatorBudget::rawValue() const
{
    switch (m_mode) {
    case Mode::recommended: return "recommended";
    case Mode::unlimited: return "unlimited";
    case Mode::fixed: return std::string(fixedPrefix) + std::to_string(m_count);
    }
    return "recommended";
}

void SimulatorBudget::setMode(Mode mode)
{
    switch (mode) {
    case Mode::recommended: *this = recommended(); break;
    case Mode::unlimited: *this = unlimited(); break;
    case Mode::fixed:
        // Choosing fixed again must not reset the count: fixed 3 stays fixed 3.
        if (m_mode != Mode::fixed)
            *this = fixed(1);
        break;
    }
}

bool SimulatorBudget::exceedsRecommendation() const
{
    if (Setting::resolved(*this).mode() != Mode::unlimited)
        return false;
    return Setting::resolved(recommended()).mode() != Mode::unlimited;
}

SimulatorBudget SimulatorBudget::pickerSelection() const
{
    const SimulatorBudget recommendation = Setting::resolved(recommended());
    switch (m_mode) {
    case Mode::recommended: return recommended();
    case Mode::unlimited: return recommendation.mode() == Mode::unlimited ? recommended() : unlimited();
    case Mode::fixed:
        // Where 3 is recommended, fixed 3 shows as recommended and fixed 1 stays fixed 1; where 1
        // is recommended, both show as recommended.
        if (m_count != 1)
            return recommended();
        return recommendation == fixed(1) ? recommended() : fixed(1);
    }
    return recommended();
}

std::optional<SimulatorBudget> SimulatorBudget::Setting::read(const UserDefaults& store)
{
    const auto text = readString<Setting>(store);
    if (!text)
        return std::nullopt;
    return fromRawValue(*text);
}

void SimulatorBudget::Setting::write(const Value& value, UserDefaults& store)
{
    writeString<Setting>(value.rawValue(), store);
}

SimulatorBudget SimulatorBudget::Setting::resolved(const SimulatorBudget& budget)
{
    switch (budget.m_mode) {
    // The fixed() factory accepts any count, so the lower bound is applied here: 0 or -2 resolves
    // to 1.
    case Mode::fixed: return fixed(budget.m_count >= 2 ? budget.m_count : 1);
    case Mode::unlimited: return unlimited();
    case Mode::recommended: return recommendedForThisMachine();
    }
    return fixed(1);
}

} // namespace vorlix
