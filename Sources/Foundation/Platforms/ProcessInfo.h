#pragma once

#include "Base/Core/ScopedOverride.h"

#include <cstdint>
#include <optional>

namespace vorlix {

// Facts about the machine this process runs on.
class ProcessInfo {
public:
    // The machine's memory size in three classes, used to decide how many simulators may run.
    enum class PhysicalMemoryCategory { low, standard, high };

    // Binds a category that physicalMemoryCategory() reports instead of the real one while the
    // binding lives (bindings nest; the innermost wins). The binding is process-wide rather
    // than tied to one task, so it is meant for tests and for diagnostics switches that apply
    // to everything.
    using PhysicalMemoryCategoryOverride = ScopedOverride<PhysicalMemoryCategory, ProcessInfo>;

    static std::uint64_t physicalMemory();
    static PhysicalMemoryCategory physicalMemoryCategory();
    // The class of a memory size: low below 8.5 GiB, standard below 31.5 GiB, high above.
    static PhysicalMemoryCategory physicalMemoryCategory(std::uint64_t bytes);
};

} // namespace vorlix
