/*
 * Models a press of a device control as a variant of small value types, so one action holds
 * exactly one control and code that carries it out can branch on the type. Toggles and presses are
 * empty structs told apart by type alone, while the Set structs and Rotate bring the value to
 * apply. Equality is defaulted at both levels: two actions are equal only when they hold the same
 * alternative and its fields match.
 */
#pragma once

#include "Simulator/Display/Appearance.h"
#include "Simulator/Display/ContentSizeCategory.h"
#include "Simulator/Display/DeviceOrientation.h"
#include "Simulator/Display/RotationDirection.h"

#include <variant>

namespace vorlix {

// One of the device controls a client presses on a preview slot, with its value where it has
// one. The slot's controller carries it out; nobody learns how it went.
struct SimulatorSlotAction {
    struct ToggleAppearance {
        bool operator==(const ToggleAppearance&) const = default;
    };
    struct SetAppearance {
        Appearance appearance = Appearance::light;
        bool operator==(const SetAppearance&) const = default;
    };
    // Names the orientation to end in, where Rotate gives only a direction to turn.
    struct SetOrientation {
        DeviceOrientation orientation = DeviceOrientation::portrait;
        bool operator==(const SetOrientation&) const = default;
    };
    struct Rotate {
        RotationDirection direction = RotationDirection::left;
        bool operator==(const Rotate&) const = default;
    };
    struct ToggleKeyboard {
        bool operator==(const ToggleKeyboard&) const = default;
    };
    struct SetContentSizeCategory {
        ContentSizeCategory category = ContentSizeCategory::large;
        bool operator==(const SetContentSizeCategory&) const = default;
    };
    struct ToggleIncreaseContrast {
        bool operator==(const ToggleIncreaseContrast&) const = default;
    };
    struct Lock {
        bool operator==(const Lock&) const = default;
    };
    struct ActivateSiri {
        bool operator==(const ActivateSiri&) const = default;
    };
    struct PressSideButton {
        bool operator==(const PressSideButton&) const = default;
    };
    struct PressActionButton {
        bool operator==(const PressActionButton&) const = default;
    };
    using Value = std::variant<ToggleAppearance, SetAppearance, SetOrientation, Rotate, ToggleKeyboard, SetContentSizeCategory,
        ToggleIncreaseContrast, Lock, ActivateSiri, PressSideButton, PressActionButton>;

    // A default-constructed action holds ToggleAppearance, the first alternative, so reordering
    // the variant changes what an unset action means.
    Value value;

    bool operator==(const SimulatorSlotAction&) const = default;
};

} // namespace vorlix
