#pragma once

#include "BuildPipeline/Preview/DeviceDescriptor.h"
#include "BuildPipeline/Run/RunStatus.h"
#include "Simulator/Display/ContentSizeCategory.h"
#include "Simulator/Display/DeviceOrientation.h"

#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// One change to one preview slot. JSON: {"type": case name, payload keys…}; an unknown type
// fails, keys of other cases are ignored.
struct PreviewSlotEvent {
    struct StatusChanged {
        RunStatus status;
    };
    struct DeviceAcquired {
        DeviceDescriptor descriptor;
        bool isNew = false;
    };
    struct DeviceReleased { };
    struct LogsAppended {
        std::vector<std::string> lines;
    };
    struct LogsCleared { };
    struct WaitingForBootChanged {
        bool value = false;
    };
    struct BootDelayChanged {
        bool value = false;
    };
    struct OrientationChanged {
        DeviceOrientation orientation;
    };
    struct ContentSizeCategoryChanged {
        ContentSizeCategory category;
    };
    struct RenderedFirstFrame { };

    using Value = std::variant<StatusChanged, DeviceAcquired, DeviceReleased, LogsAppended, LogsCleared, WaitingForBootChanged,
        BootDelayChanged, OrientationChanged, ContentSizeCategoryChanged, RenderedFirstFrame>;
    Value value;

    template<class Case>
    const Case* as() const
    {
        return std::get_if<Case>(&value);
    }
    // The "type" text of the case.
    std::string_view typeName() const;
};

template<>
struct JSONCodec<PreviewSlotEvent> {
    static constexpr std::string_view typeName = "PreviewSlotEvent";
    static JSON encode(const PreviewSlotEvent& event, const Encoding& e);
    static PreviewSlotEvent decode(const Decoding& d);
};

} // namespace vorlix
