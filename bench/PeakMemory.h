#pragma once

// Counts the bytes this benchmark executable holds on the heap, the peak since the last reset
// and every byte ever allocated, by replacing the global allocation functions. Include it from
// one file only.

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {
std::atomic<std::size_t> liveBytes { 0 };
std::atomic<std::size_t> peakBytes { 0 };
std::atomic<std::size_t> allocatedBytes { 0 };
} // namespace

void* operator new(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    const auto usable = malloc_usable_size(p);
    allocatedBytes += usable;
    auto now = liveBytes += usable;
    auto peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) { }
    return p;
}
void operator delete(void* p) noexcept
{
    if (p)
        liveBytes -= malloc_usable_size(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    operator delete(p);
}
