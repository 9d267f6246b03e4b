/*
 * Multiplies the page count and page size from sysconf into bytes and sorts them into a memory
 * class, unless a live override supplies the class.
 */
#include "Foundation/Platforms/ProcessInfo.h"

#include <unistd.h>

namespace vorlix {

std::uint64_t ProcessInfo::physicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure, which the unsigned casts would turn into a huge size; the 0
    // returned instead classes as low.
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

ProcessInfo::PhysicalMemoryCategory ProcessInfo::physicalMemoryCategory()
{
    if (auto bound = PhysicalMemoryCategoryOverride::current())
        return *bound;
    return physicalMemoryCategory(physicalMemory());
}

ProcessInfo::PhysicalMemoryCategory ProcessInfo::physicalMemoryCategory(std::uint64_t bytes)
{
    const double gibibytes = static_cast<double>(bytes) / static_cast<double>(1ull << 30);
    if (gibibytes < 8.5)
        return PhysicalMemoryCategory::low;
    if (gibibytes < 31.5)
        return PhysicalMemoryCategory::standard;
    return PhysicalMemoryCategory::high;
}

} // namespace vorlix
